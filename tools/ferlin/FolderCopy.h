#pragma once
#include <QString>

// Copies the folder source into destination (created one level deep when missing), recursing
// into sub-folders; with overwrite an existing file of the same name is replaced. Stops at the
// first failure and returns false; what was copied before stays.
bool copyFolder(const QString &source, const QString &destination, bool overwrite);

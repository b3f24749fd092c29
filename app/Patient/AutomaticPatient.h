#pragma once
// The answer to an ask for the automatic patient of images that came without one: the new
// patient's id (empty when none was made) and whether the user was told why not. It comes later,
// on the GUI thread, once the data server answered; an asker gone meanwhile must ignore it.
#include <QString>
#include <functional>

using AutomaticPatientAnswer = std::function<void(const QString &id, bool toldWhy)>;

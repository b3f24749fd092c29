#pragma once
// "Bind.txt": product labels and their SDK work folders, one line each, fields split at ','.
#include <string>
#include <vector>

namespace exposuretool {

using BindList = std::vector<std::vector<std::string>>;

// The non-empty fields of every line that has any; empty when the file is missing.
BindList ReadBindFile(const std::string &path);

enum class BindResult { NoMatch, Invalid, Found };

// The work folder for a product label: the first line whose first field is the label; a line
// of fewer than three fields is Invalid. With NoMatch or Invalid the folder is the current one.
// An absolute last field is kept as stored; a relative one is joined to the current folder.
BindResult ResolveWorkDir(const BindList &list, const std::string &label, const std::string &currentDir,
                          std::string &workDir);

}  // namespace exposuretool

#pragma once
#include <string>

namespace exposuretool {

// Full path of a library loaded by name ("Tobrin.DLL" -> ".../Tobrin.so"): the module path
// first, then the program's own folder; empty when neither holds it.
std::string ModuleFile(const std::string &windowsName);

}  // namespace exposuretool

/*
 * Builds the file paths of library and program plugins from a plugin name; neither builder checks
 * the name, so it must first pass isPlainPluginName.
 */
#include "quillon/plugins/PluginFiles.h"

#include "quillon/platform/Paths.h"

namespace quillon::plugins {

bool isPlainPluginName(const std::string &name)
{
    // Both kinds of slash are refused on every platform, so "sub/Parvex" and "sub\Parvex" fail
    // alike.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

std::string libraryPluginFile(const std::string &pluginFolder, const std::string &name)
{
    return pluginFolder + "/" + platform::runtimeLibraryName(name + ".dll");
}

std::string programPluginFile(const std::string &pluginRoot, const std::string &name)
{
    return pluginRoot + "/" + name + "/" + platform::programName(name + ".exe");
}

}  // namespace quillon::plugins

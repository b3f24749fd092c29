#pragma once
// File names inside the plug-in folder tree, built in one place:
// a library plug-in is <folder>/<NAME>.so, a program plug-in is <root>/<NAME>/<NAME>.
#include "quillon/plugins/PluginSdkExport.h"

#include <string>

namespace quillon::plugins {

// True for a name that stays inside its folder when it becomes a file name: not empty,
// not "." or "..", no '/' or '\\'.
QUILLON_PLUGIN_SDK_EXPORT bool isPlainPluginName(const std::string &name);
QUILLON_PLUGIN_SDK_EXPORT std::string libraryPluginFile(const std::string &pluginFolder, const std::string &name);
QUILLON_PLUGIN_SDK_EXPORT std::string programPluginFile(const std::string &pluginRoot, const std::string &name);

}  // namespace quillon::plugins

#pragma once
// Finds the plug-ins below one plug-in root folder and loads the library plug-ins.
#include "quillon/plugins/PluginJsonConfig.h"
#include "quillon/plugins/QuillonPluginInterface.h"

#if defined(QUILLON_PLUGIN_LOADER_BUILD)
#define QUILLON_PLUGIN_LOADER_EXPORT __attribute__((visibility("default")))
#else
#define QUILLON_PLUGIN_LOADER_EXPORT
#endif

struct QUILLON_PLUGIN_LOADER_EXPORT QuillonPluginLoader
{
    virtual ~QuillonPluginLoader() = default;
    // Scans the root folder; false only when the root does not exist.
    virtual bool loadPlugins() = 0;
    // The library plug-in filed under name (UTF-8), or null.
    virtual QuillonPluginInterface *getPlugin(const char *name) = 0;
    // The description of the library or program plug-in filed under name.
    virtual bool getPluginConfig(const char *name, PluginJsonConfig &config) = 0;
};

// A loader for the plug-in root pluginDir (UTF-8); null for a null or empty path.
QUILLON_PLUGIN_LOADER_EXPORT QuillonPluginLoader *createQuillonPluginLoader(const char *pluginDir);
// Deletes *loader and sets it to null.
QUILLON_PLUGIN_LOADER_EXPORT void destroyQuillonPluginLoader(QuillonPluginLoader **loader);

// Reads a "plugin.json" file; false when it is missing, not a non-empty JSON object,
// or its "type" is not one of "Widget", "Execute", "Library".
QUILLON_PLUGIN_LOADER_EXPORT bool readPluginJsonConfig(const char *path, PluginJsonConfig &config);

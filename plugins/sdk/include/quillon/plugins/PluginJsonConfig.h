/*
 * Carries a plug-in's name, version, description and type from the JSON reader to the loader,
 * which hands them on to a library plug-in. It is a value type that can be copied and moved.
 */
#pragma once
// In-memory form of a plug-in's "plugin.json".
#include "quillon/plugins/PluginSdkExport.h"

#include <cstdint>
#include <string>

class QUILLON_PLUGIN_SDK_EXPORT PluginJsonConfig
{
public:
    // The loader only files the description of an ExecutePlugin and loads the other two as
    // libraries.
    enum PluginType : std::int32_t {
        WidgetPlugin = 0,
        ExecutePlugin = 1,
        LibraryPlugin = 2,
    };

    PluginJsonConfig();
    PluginJsonConfig(const PluginJsonConfig &other);
    PluginJsonConfig(PluginJsonConfig &&other) noexcept;
    PluginJsonConfig &operator=(const PluginJsonConfig &other);
    PluginJsonConfig &operator=(PluginJsonConfig &&other) noexcept;
    ~PluginJsonConfig();

    std::string getPluginName() const;
    std::string getVersion() const;
    std::string getDescription() const;
    PluginType getPluginType() const;

    void setPluginName(const std::string &name);
    void setVersion(const std::string &version);
    void setDescription(const std::string &description);
    void setPluginType(PluginType type);

private:
    std::string name;
    std::string version;
    std::string description;
    // Holds unless a constructor or setter chooses another type.
    PluginType type = LibraryPlugin;
};

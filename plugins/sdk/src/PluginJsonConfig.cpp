/*
 * Holds a plugin's name, version, description and type as plain values, with copies left to the
 * compiler. Both moves are written out so that the source ends with empty strings but keeps its
 * type.
 */
#include "quillon/plugins/PluginJsonConfig.h"

#include <utility>

PluginJsonConfig::PluginJsonConfig() = default;
PluginJsonConfig::PluginJsonConfig(const PluginJsonConfig &other) = default;

PluginJsonConfig::PluginJsonConfig(PluginJsonConfig &&other) noexcept
    : name(std::move(other.name)),
      version(std::move(other.version)),
      description(std::move(other.description)),
      type(other.type)
{
    // A moved-from std::string holds an unspecified value, so clearing is what makes the source's
    // emptiness certain.
    other.name.clear();
    other.version.clear();
    other.description.clear();
}

PluginJsonConfig &PluginJsonConfig::operator=(const PluginJsonConfig &other) = default;

PluginJsonConfig &PluginJsonConfig::operator=(PluginJsonConfig &&other) noexcept
{
    // Moving an object onto itself would otherwise reach the clear calls and lose all three
    // strings.
    if (this != &other) {
        name = std::move(other.name);
        version = std::move(other.version);
        description = std::move(other.description);
        type = other.type;
        other.name.clear();
        other.version.clear();
        other.description.clear();
    }
    return *this;
}

PluginJsonConfig::~PluginJsonConfig() = default;

std::string PluginJsonConfig::getPluginName() const { return name; }
std::string PluginJsonConfig::getVersion() const { return version; }
std::string PluginJsonConfig::getDescription() const { return description; }
PluginJsonConfig::PluginType PluginJsonConfig::getPluginType() const { return type; }

void PluginJsonConfig::setPluginName(const std::string &value)
{
    // Passing the field itself changes nothing.
    if (&value != &name)
        name = value;
}

void PluginJsonConfig::setVersion(const std::string &value)
{
    if (&value != &version)
        version = value;
}

void PluginJsonConfig::setDescription(const std::string &value)
{
    if (&value != &description)
        description = value;
}

void PluginJsonConfig::setPluginType(PluginType value) { type = value; }

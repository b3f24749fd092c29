#pragma once
// Library plug-in that runs program plug-ins from the plug-in root.
#include "quillon/plugins/QuillonPluginInterface.h"

#include <QObject>

class Parvex : public QObject, public QuillonPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QuillonPluginInterface_iid)
    Q_INTERFACES(QuillonPluginInterface)

public:
    // How long execute waits for the program.
    static constexpr int WaitMs = 30000;

    void setConfig(const PluginJsonConfig &config) override;
    bool getConfig(PluginJsonConfig &config) override;
    // args[0] is the program plug-in's name, the rest its arguments. True when the
    // program started and ended normally within WaitMs; a program still running then
    // is left running.
    bool execute(const std::vector<std::string> &args) override;

private:
    PluginJsonConfig m_config;
};

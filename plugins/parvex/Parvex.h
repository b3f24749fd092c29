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
    // args[0] is the program plug-in's name, the rest its arguments. Runs the program and
    // waits for it; a program still running after the wait is killed. False only when
    // there is no name or no program file.
    bool execute(const std::vector<std::string> &args) override;

    // WaitMs, or less under QUILLON_EXECUTOR_WAIT_MS.
    static int waitMs();

private:
    PluginJsonConfig m_config;
};

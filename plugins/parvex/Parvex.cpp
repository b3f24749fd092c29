#include "Parvex.h"

#include "quillon/platform/Processes.h"
#include "quillon/plugins/MainFrameData.h"
#include "quillon/plugins/PluginFiles.h"

#include <QDebug>
#include <QFileInfo>

using namespace quillon;

void Parvex::setConfig(const PluginJsonConfig &config)
{
    m_config = config;
}

bool Parvex::getConfig(PluginJsonConfig &config)
{
    config = m_config;
    return true;
}

bool Parvex::execute(const std::vector<std::string> &args)
{
    if (args.empty())
        return false;
    bool ok = false;
    const std::string root = MainFrameData::getInstance()->getNormalData("pluginsDir", ok);
    const std::string program = plugins::programPluginFile(root, args.front());
    qDebug().noquote() << "BBBBBBBBB exe path = " + QString::fromStdString(program);
    const QFileInfo programFile(QString::fromStdString(program));
    if (!programFile.isFile())
        return false;

    const std::vector<std::string> programArgs(args.begin() + 1, args.end());
    const int pid = platform::startChild(program, programArgs, programFile.absolutePath().toStdString());
    if (pid < 0)
        return false;
    int exitCode = 0;
    switch (platform::waitChild(pid, WaitMs, &exitCode)) {
    case platform::ChildState::Exited:
        return true;
    case platform::ChildState::Running:
        platform::releaseChild(pid);
        return false;
    case platform::ChildState::Crashed:
    case platform::ChildState::Unknown:
        break;
    }
    return false;
}

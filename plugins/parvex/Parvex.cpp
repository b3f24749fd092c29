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

int Parvex::waitMs()
{
    // A test run may shorten the wait (never lengthen it) so that an unanswered program
    // does not hold the start-up for the whole of it.
    bool ok = false;
    const int shorter = qEnvironmentVariableIntValue("QUILLON_EXECUTOR_WAIT_MS", &ok);
    return ok && shorter >= 0 && shorter < WaitMs ? shorter : WaitMs;
}

bool Parvex::execute(const std::vector<std::string> &args)
{
    if (args.empty() || !plugins::isPlainPluginName(args.front()))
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
        return true;
    if (platform::waitChild(pid, waitMs()) == platform::ChildState::Running)
        platform::killChild(pid);  // our own child, ended by its id
    return true;
}

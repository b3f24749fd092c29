#include "Diagnose/AiHandOver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <quillon/platform/Paths.h>
#include <quillon/platform/Processes.h>
#include <quillon/platform/ShorterWait.h>
#include <quillon/platform/TopLevelWindows.h>

#include "HVKWidget/ImageExport.h"
#include "Landing/ShellMessage.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/PictureWrite.h"
#include "Tools/SafeWrite.h"
#include "Tools/QTools.h"
#include "processing/imagepro.h"

namespace {
const char *const kTag = "AiHandOver";

QString tr(const char *text)
{
    return QCoreApplication::translate("AiHandOver", text);
}

bool handOverPending = false;

bool clientRuns(const QString &exeName, const QString &folder)
{
    return !quillon::platform::findUserProcesses(exeName.toStdString(), folder.toStdString()).empty();
}
}  // namespace

QString AiHandOver::picturePath()
{
    return QTools::getDataRoot() + QStringLiteral("/TempFile/diagnosisimg.png");
}

QString AiHandOver::clientFolder()
{
    return QTools::getDataRoot() + QStringLiteral("/AIrelease");
}

QStringList AiHandOver::arguments(const Patient &patient, const QString &picture, const QString &languageSetting)
{
    const QString sex = patient.sex == QLatin1String("0")   ? QStringLiteral("male")
                        : patient.sex == QLatin1String("1") ? QStringLiteral("female")
                                                            : QString();
    const bool chinese = languageSetting == QLatin1String("CH");
    const QString name = ImageExport::personName(languageSetting, patient.name, patient.surname);
    return {picture, sex, name, patient.age, chinese ? QStringLiteral("zh_cn") : QStringLiteral("en_us")};
}

cv::Mat AiHandOver::threeChannels(const cv::Mat &picture)
{
    cv::Mat out;
    if (picture.channels() == 1) {
        cv::cvtColor(picture, out, cv::COLOR_GRAY2BGR);
    } else if (picture.channels() == 4) {
        cv::cvtColor(picture, out, cv::COLOR_BGRA2RGB);
    } else {
        std::vector<cv::Mat> planes;
        cv::split(picture, planes);
        if (planes.size() >= 3)
            std::swap(planes[0], planes[2]);
        cv::merge(planes, out);
    }
    return out;
}

AiHandOver::Outcome AiHandOver::startAiClient(QWidget *parent, const Patient &patient, const QString &imageId,
                                              QProcess *process, std::function<void(Outcome)> told)
{
    Image image;
    if (!patient.GetImage(imageId, image)) {
        ShellMessage::warning(parent, tr("Warning"), tr("Failed to get the image!"));
        return Outcome::NoImage;
    }
    cv::Mat picture;
    try {
        Pro_ProcessingOrg(image.GetOriginalMat(), picture, image.GetCurrentStatus(), PROCC_FULL, 0,
                          image.GetProcessingSource());
    } catch (const std::exception &e) {
        MyLogger::log_qCritical(kTag, "the picture could not be processed: ", QString::fromStdString(e.what()));
        picture.release();
    }
    if (picture.empty()) {
        ShellMessage::warning(parent, tr("Warning"), tr("The image is empty!"));
        return Outcome::EmptyPicture;
    }
    const QString program = clientFolder() + QStringLiteral("/Brevant");
    const QString exeName = QString::fromStdString(quillon::platform::programName("Brevant.exe"));
    // A running client may be reading the picture: it is not rewritten under it.
    if (clientRuns(exeName, clientFolder())) {
        MyLogger::log_qInfo(kTag, "the client runs already: ", exeName);
        bringProcessToFront(parent, QStringLiteral("Brevant"));
        return Outcome::AlreadyRunning;
    }
    if (handOverPending) {
        MyLogger::log_qInfo(kTag, "the picture of the last hand-over is still being written", imageId);
        return Outcome::Writing;
    }
    const QString path = picturePath();
    const QStringList args = arguments(patient, path, SettingStore().GetLanguageSetting());
    MyLogger::log_qInfo(kTag, "args = ", args.join(QLatin1Char(' ')));
    // Whole or not there: the client never opens a picture cut short by a full disk. The picture
    // is made and written on the writer's thread; the client starts once it is down.
    handOverPending = true;
    const QPointer<QWidget> window(parent);
    const bool hadWindow = parent != nullptr;
    const QPointer<QProcess> client(process);
    // Answered also when the page and its client went meanwhile: the next hand-over is not refused.
    PictureWrite::run(
        nullptr,
        [path, picture](QString *reason) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            std::vector<uchar> png;
            try {
                if (!cv::imencode(".png", threeChannels(picture), png))
                    return false;
            } catch (const cv::Exception &e) {
                *reason = QString::fromUtf8(e.what());
                return false;
            }
            return SafeWrite::bytes(path, QByteArray(reinterpret_cast<const char *>(png.data()), int(png.size())),
                                    reason);
        },
        [window, hadWindow, client, exeName, program, args, told = std::move(told)](bool written,
                                                                                   const QString &reason) {
            handOverPending = false;
            QWidget *parent = window.data();
            QProcess *process = client.data();
            Outcome outcome;
            if (!process) {
                MyLogger::log_qInfo(kTag, "the client's process went before the picture was down", reason);
                return;
            }
            if (hadWindow && !parent) {
                // The page went while the picture was written: the picture stays, no client starts.
                MyLogger::log_qInfo(kTag, "the page went before the picture was down", reason);
                outcome = Outcome::PageGone;
            } else if (!written) {
                MyLogger::log_qWarning(kTag, "writing the picture failed: ", reason);
                ShellMessage::warning(parent, tr("Error"), tr("Failed to save the image.") + QStringLiteral("\n") + reason);
                outcome = Outcome::SaveFailed;
            } else if (clientRuns(exeName, clientFolder())) {
                bringProcessToFront(parent, QStringLiteral("Brevant"));
                outcome = Outcome::AlreadyRunning;
            } else {
                process->setWorkingDirectory(clientFolder());
                outcome = startOrBringToFront(parent, exeName, program, args, process);
            }
            if (told)
                told(outcome);
        });
    return Outcome::Writing;
}

bool AiHandOver::writing() { return handOverPending; }

AiHandOver::Outcome AiHandOver::startOrBringToFront(QWidget *parent, const QString &exeName,
                                                    const QString &programPath, const QStringList &args,
                                                    QProcess *process)
{
    MyLogger::log_qInfo(kTag, "exeName=", exeName);
    MyLogger::log_qInfo(kTag, "path=", programPath);
    if (clientRuns(exeName, QFileInfo(programPath).absolutePath())) {
        MyLogger::log_qInfo(kTag, "7777777777", exeName);
        bringProcessToFront(parent, QStringLiteral("Brevant"));
        return Outcome::AlreadyRunning;
    }
    process->start(programPath, args, QIODevice::ReadWrite);
    return Outcome::Started;
}

void AiHandOver::endAiClient(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->waitForStarted();
    MyLogger::log_qInfo(kTag, "ending the client, pid ", QString::number(process->processId()));
    process->terminate();
    if (!process->waitForFinished(quillon::platform::shorterWaitMs("QUILLON_AI_CLIENT_END_MS", 20000))) {
        MyLogger::log_qWarning(kTag, "the client did not end within its bound; it is killed", QString());
        process->kill();
        process->waitForFinished();
    }
    // What the client said on its way out (work it could not make) is kept in the log.
    const QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    if (!said.isEmpty())
        MyLogger::log_qWarning(kTag, "the client said: ", said);
}

void AiHandOver::bringProcessToFront(QWidget *parent, const QString &title)
{
    MyLogger::log_qInfo(kTag, "processName=", title);
    if (quillon::platform::topLevelWindowExists(title.toStdString()))
        ShellMessage::information(parent, tr("WARN"), tr("Error, please do not reopen Brevant"));
}

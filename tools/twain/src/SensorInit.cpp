#include "SensorInit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

#include "TarnFolders.h"
#include "TarnSession.h"
#include "TobrinAccess.h"
#include "TwainSettings.h"
#include "quillon/platform/Processes.h"

namespace {

bool makeFolder(const QString &folder)
{
    return QFileInfo(folder).isDir() || QDir().mkpath(folder);
}

// The files directly in folder, by name.
QStringList filesIn(const QString &folder)
{
    QStringList files;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        files << entry.absoluteFilePath();
    return files;
}

}  // namespace

SensorInit::SensorInit(QWidget *parent) : QWidget(parent)
{
    asker_ = [](const QString &title, const QString &text, QMessageBox::StandardButtons buttons) {
        QMessageBox box(QMessageBox::NoIcon, title, text, buttons);
        box.setFixedSize(box.sizeHint());
        return QMessageBox::StandardButton(box.exec());
    };
    picker_ = [] {
        return QFileDialog::getExistingDirectory(nullptr, "Select Files", "./", QFileDialog::ShowDirsOnly);
    };
}

QString SensorInit::sensorFolder()
{
    return twain::mappedPath("C:/Tessaly/TarnTWAINEXE/sensorConfig/Sensor");
}

QString SensorInit::correctionFolder(const QString &serial)
{
    return sensorFolder() + "/" + serial + "/Correct/Default/";
}

QString SensorInit::backupFolder(const QString &serial)
{
    return twain::mappedPath("C:\\ProgramData\\Tessaly\\" + serial);
}

bool SensorInit::isFirstConnection(const QString &serial)
{
    const QStringList entries = QDir(sensorFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    if (entries.contains(serial))
        return false;
    QDir().mkpath(sensorFolder() + "/" + serial);
    return true;
}

bool SensorInit::backupCorrectionFiles(const QString &serial)
{
    const QString backup = backupFolder(serial);
    if (!makeFolder(twain::mappedPath("C:\\ProgramData\\Tessaly")) || !makeFolder(backup))
        return false;
    // An existing backup is never overwritten, unless its templates cannot serve (made before
    // they were checked, or damaged since): such a one is replaced.
    const TemplateJudge judge = judgeOfCorrectionFolder(correctionFolder(serial), serial);
    if (hasCorrectionFiles(backup)) {
        const QString fault = correctionTemplatesFault(filesIn(backup), judge);
        if (fault.isEmpty())
            return false;
        qWarning().noquote() << "correction backup" << backup << "cannot be restored and is replaced:" << fault;
    }
    // Only a set that can correct is kept, each file whole.
    return backupCorrectionSet(filesIn(correctionFolder(serial)), backup, serial, judge);
}

bool SensorInit::restoreCorrectionFiles(const QString &serial)
{
    const QString backup = backupFolder(serial);
    if (!makeFolder(twain::mappedPath("C:\\ProgramData\\Tessaly")) || !makeFolder(backup))
        return false;
    if (!hasCorrectionFiles(backup))
        return false;
    // The backup's files come back all together or not at all, each template checked: a backup
    // that cannot correct an image is refused, and the step goes on as without one. The first
    // restore makes the correction folder.
    const QString target = correctionFolder(serial);
    const QStringList files = filesIn(backup);
    for (const QString &file : files)
        qDebug() << "restore" << target + QFileInfo(file).fileName();
    QString why;
    if (!installCorrectionFiles(target, files, serial, &why)) {
        qWarning().noquote() << "correction backup" << backup << "not restored:" << why;
        return false;
    }
    return true;
}

bool SensorInit::importCorrectionFiles(const QString &serial)
{
    const QString chosen = onOwnThread<QString>([picker = picker_] { return picker(); }, QString());
    {
        // No folder was picked for an owner that ended meanwhile.
        std::lock_guard<std::mutex> lock(asking_->mutex);
        if (asking_->stopped)
            return false;
    }
    const QString source = chosen.isEmpty() ? QDir::currentPath() : chosen;
    const QString target = correctionFolder(serial);
    const QFileInfoList entries = QDir(source).entryInfoList({"*.dft", "*.gn"}, QDir::Files);
    qDebug() << "import from" << source;
    QString gainName, defectName;
    if (serial.contains("PF")) {
        gainName = "gain_1300x1800.gn";
        defectName = "defect_1300x1800.dft";
    } else if (serial.contains("PE")) {
        gainName = "gain_1000x1500.gn";
        defectName = "defect_1000x1500.dft";
    }
    bool gain = false, defect = false;
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        qDebug() << path;
        if (gainName.isEmpty())
            continue;
        if (path.contains(gainName))
            gain = true;
        else if (path.contains(defectName))
            defect = true;
    }
    if (!gain || !defect)
        return false;
    // Staged and swapped in whole: the files replace those of the same name only when every one
    // was copied and every template fits the sensor; otherwise the folder keeps its old files.
    // The template holds no correction folder: the first import makes it.
    QString why;
    QStringList files;
    for (const QFileInfo &entry : entries)
        files << entry.absoluteFilePath();
    const bool installed = installCorrectionFiles(target, files, serial, &why);
    if (!installed)
        qWarning().noquote() << "import of correction files into" << target << "failed:" << why;
    return installed;
}

template <class R> R SensorInit::onOwnThread(std::function<R()> f, R fallback)
{
    if (QThread::currentThread() == thread())
        return f();
    struct Answer {
        bool given = false;
        R value;
    };
    const auto answer = std::make_shared<Answer>();
    const std::shared_ptr<Asking> asking = asking_;
    std::unique_lock<std::mutex> lock(asking->mutex);
    if (asking->stopped)
        return fallback;
    QMetaObject::invokeMethod(
        this,
        [asking, answer, f = std::move(f)] {
            R value = f();
            std::lock_guard<std::mutex> given(asking->mutex);
            answer->value = value;
            answer->given = true;
            asking->answered.notify_all();
        },
        Qt::QueuedConnection);
    asking->answered.wait(lock, [&] { return answer->given || asking->stopped; });
    return answer->given ? answer->value : fallback;
}

QMessageBox::StandardButton SensorInit::ask(const QString &text, QMessageBox::StandardButtons buttons)
{
    // The asker is called by copy: the box may outlive this object.
    return onOwnThread<QMessageBox::StandardButton>(
        [asker = asker_, text, buttons] { return asker("Title", text, buttons); }, QMessageBox::NoButton);
}

void SensorInit::stopAsking()
{
    std::lock_guard<std::mutex> lock(asking_->mutex);
    asking_->stopped = true;
    asking_->answered.notify_all();
}

void SensorInit::startPackageFetch(const QString &serial)
{
    twain::writeIniValue(twain::settingsFile(), "SENSOR/ID", serial + ".zip");
    twain::writeIniValue(twain::settingsFile(), "SENSOR/Path",
                         "C:/Tessaly/TarnTWAINEXE/sensorConfig/Sensor/" + serial + "/Correct/Default/");
    const QString folder = programFolder_.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder_;
    const QString program = folder + "/SensorPackFetch";
    if (!QFileInfo(program).isExecutable()) {
        qWarning() << "SensorPackFetch not started: no program at" << program;
        return;
    }
    if (quillon::platform::startDetached(program.toStdString(), {}) < 0)
        qWarning() << "SensorPackFetch could not be started:" << program;
}

bool SensorInit::runCorrectionStep(const QString &serial, const QString &folder, TobrinAccess &access)
{
    if (!hasCorrectionFiles(folder) && !restoreCorrectionFiles(serial)) {
        const auto answer = ask("Whether to download the calibration file through the network",
                                QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            startPackageFetch(serial);
        } else if (answer == QMessageBox::No) {
            if (ask("Whether to manually import the calibration file", QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes)
                ask(importCorrectionFiles(serial) ? "Import success" : "Import fail", QMessageBox::Ok);
        }
    }
    if (!hasCorrectionFiles(folder))
        return false;
    // Templates that cannot correct an image are not switched on, as those the SDK cannot load:
    // it would make every image of them blank or scaled beyond use.
    backupCorrectionFiles(serial);
    QString why;
    const int result = tarn::setCorrectionFrom(access, folder, serial, &why);
    if (result != 0)
        qWarning().noquote() << "correction of" << serial << "not switched on:"
                             << (result == tarn::TemplatesCannotCorrect ? why : tarn::resultReason(access, result));
    if (result != 0) {
        ask("Failed to load correction file", QMessageBox::Ok);
        return false;
    }
    return true;
}

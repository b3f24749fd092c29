/*
 * Runs one sensor through the SDK core and turns its events into the numbers of sig_state.
 * connectSensor and disconnectSensor wait for the core in the calling thread, so the control hands
 * them to enqueue. onCoreEvent stores each accepted image and pairs it with the end of its
 * acquisition; readData copies the latest one out under the same mutex. The check thread borrows
 * the sensor for one search pass: it connects through a family template, reads the serial,
 * prepares the correction files and reports, leaving the disconnect to the receiver when the
 * serial is usable.
 */
#include "Tarn.h"

#include <QDebug>
#include <utility>

#include "CorrectionFiles.h"
#include "TarnFolders.h"
#include "TobrinAccess.h"

namespace {

QString slashes(QString path)
{
    return path.replace('\\', '/');
}

}  // namespace

Tarn::Tarn(QObject *parent) : TarnSession(parent)
{
    connect(&pollTimer_, &QTimer::timeout, this, &Tarn::slot_timeout);
}

Tarn::~Tarn()
{
    qDebug() << "Tarn::~Tarn()";
    pollTimer_.stop();
    releaseAccess();
}

Tarn *Tarn::instance()
{
    // Every session of this program is a Tarn.
    if (TarnSession *session = current())
        return static_cast<Tarn *>(session);
    return new Tarn();
}

void Tarn::init(const QString &rootFolder)
{
    rootFolder_ = rootFolder;
    if (access()->load() != 0)
        emit sig_state(0);
}

// A nonzero return can leave the core created: after a failed connect nothing here destroys it, so
// tryConnect does that before it takes the next template.
int Tarn::connectSensor(const QString &workFolder, bool watch)
{
    const int created = access()->create(slashes(workFolder).toLocal8Bit().toStdString(), &TarnSession::coreCallback);
    if (created != 0) {
        emit sig_state(0);
        return created;
    }
    access()->invokeAndWait(tarn::CmdDisconnect, 5000);
    const int connected = access()->invokeAndWait(tarn::CmdConnect, 5000);
    if (connected != 0)
        return connected;
    if (watch) {
        // The timer belongs to the sensor's thread: started there, before 2 arrives.
        QMetaObject::invokeMethod(this, [this] {
            if (!pollTimer_.isActive())
                pollTimer_.start(2000);
        });
        emit sig_state(2);
    }
    return 0;
}

// The first template that connects wins and stays connected; after false, both have been
// disconnected and destroyed.
bool Tarn::tryConnect(bool watch)
{
    for (const char *model : {"Vexor0001X", "Vexor0002X"}) {
        if (connectSensor(rootFolder_ + "\\sensorConfig\\work_dir\\" + model, watch) == 0)
            return true;
        access()->invokeAndWait(tarn::CmdDisconnect, 5000);
        access()->destroy();
    }
    return false;
}

void Tarn::disconnectSensor()
{
    access()->invokeAndWait(tarn::CmdDisconnect, 5000);
    access()->destroy();
}

int Tarn::setTrigger(int mode, int threshold)
{
    return writeTrigger(mode, threshold);
}

TarnReading Tarn::readData()
{
    TarnReading reading;
    reading.triggerMode = access()->getAttrInt(tarn::AttrTriggerMode);
    reading.triggerThreshold = access()->getAttrInt(tarn::AttrTriggerThreshold);
    reading.serial = serial();
    std::lock_guard<std::mutex> lock(imageMutex_);
    if (!image_.empty())
        reading.image = image_.clone();  // a later image never alters this reading
    return reading;
}

void Tarn::switchCorrectionOn(const QString &correctionFolder)
{
    // Templates that cannot correct an image are not switched on: the SDK would make every image
    // of them blank or scaled beyond use.
    QString why;
    const int result = setCorrectionFrom(correctionFolder, &why);
    if (result != 0)
        qWarning().noquote() << "correction of" << serial() << "not switched on:"
                             << (result == tarn::TemplatesCannotCorrect ? why : resultText(result));
    emit sig_correction(result);
}

void Tarn::slot_timeout()
{
    if (access()->getAttrInt(tarn::AttrConnState) != tarn::ConnStateHardwareBreak)
        return;
    const bool wasRunning = pollTimer_.isActive();
    // Stopped before the report, so one break gives one state 1 and not another every 2000 ms.
    pollTimer_.stop();
    if (wasRunning)
        emit sig_state(1);
    // Queued because the disconnect may wait 5000 ms, which would hold up the timer's thread.
    enqueue([this] { disconnectSensor(); });
}

void Tarn::onCoreEvent(int event, int param1, int /*param2*/, int length, void *data)
{
    if (event == tarn::EvtTaskSucceeded && param1 == tarn::CmdStartAcq) {
        bool report;
        {
            // Image first: it sets imageUnreported_, and the task's end finds that and sends 3.
            // Task's end first: acquisitionEnded_ becomes true, and the image that follows sends
            // 3. Both flags are false again afterwards.
            std::lock_guard<std::mutex> lock(imageMutex_);
            if (std::exchange(imageRefused_, false))
                return;  // the acquisition's image was refused: there is none to report
            report = imageUnreported_;
            imageUnreported_ = false;
            acquisitionEnded_ = !report;
        }
        // Sent after the lock is released: a directly connected slot that calls readData would
        // otherwise lock imageMutex_ a second time in the same thread.
        if (report)
            emit sig_state(3);
    } else if (event == tarn::EvtAutoTaskStarted && param1 == tarn::CmdStartAcq) {
        emit sig_state(4);
    } else if (event == tarn::EvtImage) {
        tarn::ImageTags tags;
        QString why;
        bool report = false;
        {
            std::lock_guard<std::mutex> lock(imageMutex_);
            cv::Mat image;
            if (!tarn::copyCoreImage(data, length, image, tags, why)) {
                qDebug() << why;
                return;
            }
            // An image corrected with less than the correction switched on is no corrected image.
            const TobrinAccess *core = TobrinAccess::current();
            if (core && !tarn::correctedAsPromised(*core, tags, &why)) {
                qWarning().noquote() << "image not delivered:" << why;
                // With the task still running the flag becomes true, and the task's end then
                // returns without a 3. With the task already ended the exchange clears
                // acquisitionEnded_ and the flag becomes false, so nothing stays pending for the
                // next acquisition.
                imageRefused_ = !std::exchange(acquisitionEnded_, false);
                return;
            }
            image_ = image;
            report = acquisitionEnded_;
            acquisitionEnded_ = false;
            imageUnreported_ = !report;
        }
        if (report)
            emit sig_state(3);
    }
}

TarnCheckThread::TarnCheckThread(const QString &edition, const QString &rootFolder, Tarn *tarn, QObject *parent)
    : QThread(parent), rootFolder_(rootFolder), edition_(edition), workRoot_(rootFolder + "\\sensorConfig\\work_dir"),
      tarn_(tarn)
{
}

void TarnCheckThread::run()
{
    if (!tarn_->tryConnect(false))
        return;
    const TarnReading reading = tarn_->readData();
    if (!isPlainSerial(reading.serial)) {
        // No folder for such a serial: the family check reports it.
        tarn_->disconnectSensor();
        emit sig_tarnProIDThread(reading.serial);
        return;
    }
    const int state = prepareCorrectionFiles(edition_, workRoot_, reading.serial) ? 2 : 9;
    // State before serial: the first makes the control queue the template's disconnect, the second
    // the connect of the sensor's own folder, and they must run in that order.
    emit sig_tarnStateThread(state, reading.serial);
    emit sig_tarnProIDThread(reading.serial);
}

#pragma once
// What the Tarn programs' sensor sessions share over the SDK core: the core's ids, the
// process-wide session that the core's callback reaches, its access object, the copy of an
// image event's pixels, and the trigger and correction writes.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>

class TobrinAccess;

namespace tarn {

// Core commands, attributes and events the sessions use.
enum Command {
    CmdConnect = 2, CmdDisconnect = 3, CmdSetCorrectOption = 6, CmdClearAcq = 1002, CmdStartAcq = 1004,
    CmdWriteUserROM = 2002, CmdGainInit = 3002, CmdGainSelectCurrent = 3004, CmdGainGeneration = 3006,
    CmdFinishGenerationProcess = 3015, CmdDownloadCaliFile = 3017
};
enum Attribute {
    AttrSerial = 3, AttrTriggerMode = 2019, AttrTriggerThreshold = 2096, AttrTriggerModeWrite = 2506,
    AttrTriggerThresholdWrite = 2564, AttrConnState = 5003, AttrFsmState = 5006, AttrCorrectOption = 5022,
    AttrGainTotalFrames = 5030, AttrTotalAcqTimeout = 517, AttrCurrentTask = 5004
};
constexpr int FsmReady = 2;  // the driver's state machine takes commands (AttrFsmState)
constexpr int FsmAcquiring = 23;  // it acquires an exposure the sensor found: the image is on its way
// A configuration write the driver began, to its read-back: it writes, writes the user ROM, waits
// for the sensor's self-initialisation, reads the configuration back.
constexpr int FsmReadingBack = 13, FsmWriting = 14, FsmSelfInit = 15, FsmWritingRom = 18;
bool driverWritesConfiguration(TobrinAccess &core);
// The driver is in an exposure's acquisition: its state machine acquiring the image, or its current
// task the acquisition (Cmd_StartAcq, as an exposure the sensor found begins it), however long ago
// the exposure's last sign came.
bool driverAcquires(TobrinAccess &core);
enum Event { EvtError = 3, EvtTaskSucceeded = 4, EvtTaskFailed = 5, EvtAutoTaskStarted = 7, EvtImage = 1001 };
constexpr int CorrectNormal = 0x160000;      // software post-offset, gain and defect correction
constexpr int CorrectPostOffset = 0x20000;
constexpr int ConnStateHardwareBreak = 1;
constexpr int ErrConnectionLost = 30;  // an error event's code when the panel's link broke
constexpr int ErrState = 5;            // a command the detector's present state does not take
constexpr int ErrImagePending = 1040;  // an acquisition refused while the last image is on its way
constexpr int ErrWaitResponse = 24;    // a task whose answer did not come
// Bounds of an image the sessions accept from the core.
constexpr int MaxImageSide = 8192;
constexpr int MaxImageTags = 4096;

// The tags of an image event the sessions look at.
struct ImageTags {
    int count = 0;
    int firstValue = 0;
    bool hasCenterValue = false;
    int centerValue = 0;  // Enm_ImageTag_CenterValue (32788)
    bool hasCorrection = false;
    int correction = 0;  // Enm_ImageTag_CorrectFlag (32780): the corrections the image had
};

// An exposure lasts at most the driver's image wait (Cfg_TotalAcqTimeout) and its window.
constexpr int ExposureWindowMs = 5000;
// The driver's image wait when it tells none (30 s) and the window.
constexpr int ExposureWaitMs = 35000;
// The largest image wait the driver's attribute holds.
constexpr int MaxImageWaitMs = 65535;
// How long the sensor's exposures may hold a command off: the driver's image wait and the window.
int exposureWaitMs(TobrinAccess &core);
// The result of a command the sensor's exposures held off until its bound: it was not taken.
constexpr int ErrHeldOff = -5;
// The result of one held off until its bound while the panel had gone silent: an exposure's image
// did not come, and nothing after it.
constexpr int ErrNoAnswer = -6;

// One bound for the commands of one setting (a trigger's two writes, a correction's release and
// load): while it lives, a command the exposures hold off gives up at the bound it set, however
// many commands the setting sends. The first of nested bounds holds.
class HoldOffBound
{
public:
    HoldOffBound(TobrinAccess &core, int ms);
    ~HoldOffBound();
    HoldOffBound(const HoldOffBound &) = delete;
    HoldOffBound &operator=(const HoldOffBound &) = delete;

private:
    TobrinAccess &core_;
    bool set_ = false;
};

// The reason of a command's result in words a user reads: a command the exposures held off, a
// lost sensor, else the core's text of the code with the code.
QString resultReason(TobrinAccess &core, int code);
// A user-ROM write with the sensor's self-initialisation and the read-back takes seconds.
constexpr int UserRomWriteMs = 20000;

// A command sent while the sensor may expose by itself. An exposure that comes while the
// command's task runs takes the task's place (the driver tells it canceled), and while an
// exposure holds the driver (TobrinAccess::exposureHolds) it refuses commands with its state
// error, or while the driver is still in the exposure's acquisition (driverAcquires, however long
// its image takes over the link or its end keeps waiting). Such a command is sent again once the
// exposure is done (also one whose task timed out meanwhile), until the driver takes it and
// tells the command's own result, or
// exposureWaitMs after the first send (or at the bound of a HoldOffBound), and then gives
// ErrHeldOff (ErrNoAnswer when the panel went silent meanwhile); each send is waited waitMs. A
// state error without an exposure (none holds the driver, the driver in no acquisition, none
// canceled the command) is the driver's answer. doneAnyway,
// when given, tells whether the work of a command whose task was canceled was done all the same
// (it may wait until the time point it is given): the command is then not sent again and 0 is
// returned. A lost link ends it at once.
using DoneAnyway = std::function<bool(std::chrono::steady_clock::time_point)>;
int sendBetweenExposures(TobrinAccess &core, int command, int parameterCount, int p1, int p2, int waitMs,
                         const DoneAnyway &doneAnyway = nullptr);
inline int sendBetweenExposures(TobrinAccess &core, int command, int waitMs)
{
    return sendBetweenExposures(core, command, 0, 0, 0, waitMs);
}
// Cmd_SetCorrectOption with option, waited 5000 ms, sent between exposures: the result is the
// option's own. While it is set, images are delivered as corrected only with every stage of the
// option promised before (as the sensor stood when they were exposed) or of this one and keep
// (TobrinAccess::promisedCorrection); once it is set, with those of option and of keep (an option
// the caller sets next, as a release of templates before they are read again); once it failed,
// with those of the option the driver holds.
int setCorrectOption(TobrinAccess &core, int option, int keep = 0);
// Whether an image of these tags had every correction stage promised (setCorrectOption), or while
// the option changes every stage of the one promised before; false, with both in why, when it
// lacks one: an image corrected with less than the session told is no corrected image. An image
// without the tag is taken.
bool correctedAsPromised(const TobrinAccess &core, const ImageTags &tags, QString *why);
// Cmd_WriteUserROM of the user-ROM values set before, each send waited UserRomWriteMs, sent
// between exposures. An exposure that comes during the write ends its task, but the driver still
// finishes a write it had begun and reads the sensor's configuration back: the write was done
// when the driver has left the write's states with the trigger mode read back as it was set to be
// written, and is sent again when the mode reads back otherwise (the exposure's acquisition took
// its place before it began). A begun write is waited for past the bound, UserRomWriteMs at
// most. The mode is the witness: the threshold does not read back on every sensor.
int writeUserRom(TobrinAccess &core);

// The option that switches every correction off: the module lets go of its templates.
constexpr int CorrectNone = 0;
// The result of setCorrectionFrom for templates that cannot correct an image.
constexpr int TemplatesCannotCorrect = -100;
// The patient's corrections (CorrectNormal, setCorrectOption) with the templates of the sensor of
// serial in its correction folder, when they can correct an image (correctionFolderFault). When
// they cannot, every correction is switched off instead, since the driver sets the option of its
// last connection again at the next one and would load them itself: TemplatesCannotCorrect, with
// the reason in why.
int setCorrectionFrom(TobrinAccess &core, const QString &folder, const QString &serial, QString *why = nullptr);

// Copies the pixels of an image event into a 16-bit one-channel matrix (made anew only when its
// size differs) and reads its tags. The core's buffer is valid only during the callback. False,
// with the reason in why, for a missing record, missing pixels, other than 2 bytes per pixel or
// a side beyond MaxImageSide; pixels is then left alone.
bool copyCoreImage(const void *data, int length, cv::Mat &pixels, ImageTags &tags, QString &why);

}  // namespace tarn

class TarnSession : public QObject
{
    Q_OBJECT
public:
    explicit TarnSession(QObject *parent = nullptr);
    // Releases the access object and stops being the process-wide session; expects an idle
    // queue (waitForQueue).
    ~TarnSession() override;

    // The process-wide session: the last one made that still exists and was not let go.
    static TarnSession *current();
    // Name of the core library ("Tobrin" by default), used by the access objects made after.
    static void setLibraryName(const QString &name);
    // The core's events no longer reach this session; a new one can be made beside it.
    void letGo();

    // The access object, made on first use (and after releaseAccess).
    TobrinAccess *access();
    // Destroys the detector object, unloads the core and drops the access object.
    void releaseAccess();
    // The session is ending: the waits of its access object end at once (TobrinAccess::stopWaiting),
    // also those of one made after a release. Any thread.
    void stopWaiting();

    // Trigger mode, then its user-ROM write, then the threshold and its write (each a
    // tarn::writeUserRom, the two under one HoldOffBound): a refused attribute write returns its
    // code, else the last write's result.
    int writeTrigger(int mode, int threshold);
    // tarn::resultReason on the session's access object, without the core's quotes.
    QString resultText(int code);
    // tarn::setCorrectOption on the session's access object.
    int setCorrectOption(int option);
    // tarn::setCorrectionFrom on the session's access object, for the sensor's own serial.
    int setCorrectionFrom(const QString &folder, QString *why = nullptr);
    QString serial();

    // Runs job on the session's own thread, one job at a time and in order, so that the SDK's
    // waits of a closing window or a stop never hold the caller's thread.
    void enqueue(std::function<void()> job);
    // Waits up to ms for the queued jobs; true when none is left.
    bool waitForQueue(int ms);

    // The callback given to the core's Create: task results reach the access object, then the
    // event reaches the current session's onCoreEvent (on the core's thread).
    static void coreCallback(int detector, int event, int level, const char *message, int param1, int param2,
                             int length, void *data);

signals:
    void sig_state(int state);

protected:
    virtual void onCoreEvent(int event, int param1, int param2, int length, void *data) = 0;

private:
    std::mutex accessMutex_;  // access_ and stopping_: a stop comes from another thread
    TobrinAccess *access_ = nullptr;
    bool stopping_ = false;
    QThreadPool queue_{this};
};

#include "TarnSession.h"

#include <QDebug>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "TarnFolders.h"
#include "TobrinAccess.h"
#include "fpd/Records.h"

namespace {

std::atomic<TarnSession *> currentSession{nullptr};
std::mutex libraryNameMutex;
QString libraryName = "Tobrin";

QString coreLibraryName()
{
    std::lock_guard<std::mutex> lock(libraryNameMutex);
    return libraryName;
}

}  // namespace

namespace tarn {

namespace {

constexpr uint32_t ImageTagCorrection = 32780;
// The stages of a correction option: the offset, gain and defect groups, each hardware or software.
constexpr int StageGroups[] = {0x30003, 0x40004, 0x100010};

bool hasEveryStage(int correction, int option)
{
    for (const int group : StageGroups)
        if ((option & group) && !(correction & group))
            return false;
    return true;
}

}  // namespace

bool correctedAsPromised(const TobrinAccess &core, const ImageTags &tags, QString *why)
{
    if (!tags.hasCorrection)
        return true;
    const int former = core.formerCorrection();
    const int promised = core.promisedCorrection();
    if (hasEveryStage(tags.correction, promised))
        return true;
    if (former != TobrinAccess::NoChange && hasEveryStage(tags.correction, former))
        return true;
    if (why) {
        *why = QString("corrected with 0x%1, not with every stage of 0x%2").arg(tags.correction, 0, 16).arg(promised, 0, 16);
        if (former != TobrinAccess::NoChange)
            *why += QString(" nor of 0x%1").arg(former, 0, 16);
    }
    return false;
}

bool copyCoreImage(const void *data, int length, cv::Mat &pixels, ImageTags &tags, QString &why)
{
    if (!data || length < int(sizeof(fpd::FpdImageRecord))) {
        why = "an image event without an image record";
        return false;
    }
    fpd::FpdImageRecord record;
    std::memcpy(&record, data, sizeof record);
    if (record.bytesPerPixel != 2 || record.width == 0 || record.height == 0 || record.width > MaxImageSide
        || record.height > MaxImageSide || !record.pixels) {
        why = QString("image refused: width %1 height %2 bytes per pixel %3 pixels %4")
                  .arg(record.width)
                  .arg(record.height)
                  .arg(record.bytesPerPixel)
                  .arg(record.pixels != nullptr);
        return false;
    }
    pixels.create(int(record.height), int(record.width), CV_16UC1);
    std::memcpy(pixels.data, record.pixels, size_t(record.width) * record.height * 2);
    tags = ImageTags();
    const uint32_t count = record.properties ? std::min<uint32_t>(record.propertyCount, MaxImageTags) : 0;
    tags.count = int(count);
    if (count > 0)
        tags.firstValue = record.properties[0].value.intValue;
    for (uint32_t i = 0; i < count; ++i) {
        if (record.properties[i].id == fpd::kImageTagCenterValue && !tags.hasCenterValue) {
            tags.hasCenterValue = true;
            tags.centerValue = record.properties[i].value.intValue;
        } else if (record.properties[i].id == ImageTagCorrection && !tags.hasCorrection) {
            tags.hasCorrection = true;
            tags.correction = record.properties[i].value.intValue;
        }
    }
    return true;
}

}  // namespace tarn

TarnSession::TarnSession(QObject *parent) : QObject(parent)
{
    queue_.setMaxThreadCount(1);
    queue_.setExpiryTimeout(-1);
    currentSession = this;
}

TarnSession::~TarnSession()
{
    releaseAccess();
    letGo();
}

TarnSession *TarnSession::current()
{
    return currentSession;
}

void TarnSession::setLibraryName(const QString &name)
{
    std::lock_guard<std::mutex> lock(libraryNameMutex);
    libraryName = name;
}

void TarnSession::letGo()
{
    TarnSession *self = this;
    currentSession.compare_exchange_strong(self, nullptr);
}

TobrinAccess *TarnSession::access()
{
    std::lock_guard<std::mutex> lock(accessMutex_);
    if (!access_) {
        access_ = new TobrinAccess(coreLibraryName().toStdString());
        // An ending session's waits stay ended in an access object made again after a release.
        if (stopping_)
            access_->stopWaiting();
    }
    return access_;
}

void TarnSession::stopWaiting()
{
    std::lock_guard<std::mutex> lock(accessMutex_);
    stopping_ = true;
    if (access_)
        access_->stopWaiting();
}

void TarnSession::releaseAccess()
{
    TobrinAccess *core;
    {
        std::lock_guard<std::mutex> lock(accessMutex_);
        core = access_;
    }
    if (!core)
        return;
    core->teardown();
    {
        // A stop from another thread no longer reaches it.
        std::lock_guard<std::mutex> lock(accessMutex_);
        access_ = nullptr;
    }
    delete core;
}

int TarnSession::writeTrigger(int mode, int threshold)
{
    TobrinAccess *core = access();
    const tarn::HoldOffBound bound(*core, tarn::exposureWaitMs(*core));
    int result = core->setAttrInt(tarn::AttrTriggerModeWrite, mode);
    if (result != 0)
        return result;
    // A lost panel, or one whose exposures or silence held the first write off to the bound,
    // takes no second write.
    const int first = tarn::writeUserRom(*core);
    if (first == TobrinAccess::LinkLost || first == tarn::ErrHeldOff || first == tarn::ErrNoAnswer)
        return first;
    result = core->setAttrInt(tarn::AttrTriggerThresholdWrite, threshold);
    if (result != 0)
        return result;
    return tarn::writeUserRom(*core);
}

namespace {

long long steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int tarn::exposureWaitMs(TobrinAccess &core)
{
    // The attribute holds 0..65535 ms; a larger value waits no longer than its range.
    const int imageWait = core.getAttrInt(AttrTotalAcqTimeout);
    return imageWait > 0 ? std::min(imageWait, MaxImageWaitMs) + ExposureWindowMs : ExposureWaitMs;
}

tarn::HoldOffBound::HoldOffBound(TobrinAccess &core, int ms) : core_(core)
{
    if (core_.holdOffEndMs() == 0) {
        // Its end rounded up to the next whole millisecond: the bound is never cut short.
        const auto now = std::chrono::steady_clock::now();
        core_.setHoldOffBeganMs(std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count());
        core_.setHoldOffEndMs(
            std::chrono::ceil<std::chrono::milliseconds>((now + std::chrono::milliseconds(ms)).time_since_epoch())
                .count());
        set_ = true;
    }
}

tarn::HoldOffBound::~HoldOffBound()
{
    if (set_)
        core_.setHoldOffEndMs(0);
}

QString tarn::resultReason(TobrinAccess &core, int code)
{
    if (code == ErrHeldOff)
        return QObject::tr("the sensor is exposing continuously; the setting was not written");
    if (code == ErrNoAnswer)
        return QObject::tr("the sensor does not answer; the setting was not written");
    if (code == TobrinAccess::LinkLost)
        return QObject::tr("the sensor was lost");
    QString text = QString::fromStdString(core.errorText(code));
    if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"'))
        text = text.mid(1, text.size() - 2);
    return text.isEmpty() ? QString::number(code) : QString("%1 (%2)").arg(text).arg(code);
}

bool tarn::driverAcquires(TobrinAccess &core)
{
    return core.getAttrInt(AttrFsmState) == FsmAcquiring || core.getAttrInt(AttrCurrentTask) == CmdStartAcq;
}

bool tarn::driverWritesConfiguration(TobrinAccess &core)
{
    const int state = core.getAttrInt(AttrFsmState);
    return state == FsmWriting || state == FsmWritingRom || state == FsmSelfInit || state == FsmReadingBack;
}

int tarn::sendBetweenExposures(TobrinAccess &core, int command, int parameterCount, int p1, int p2, int waitMs,
                               const DoneAnyway &doneAnyway)
{
    using Clock = std::chrono::steady_clock;
    // The panel's silence counts from the setting's first command.
    const long long began = core.holdOffEndMs() ? core.holdOffBeganMs() : steadyNowMs();
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(exposureWaitMs(core));
    if (const long long bound = core.holdOffEndMs())
        end = std::min(end, Clock::time_point(std::chrono::milliseconds(bound)));
    bool canceled = false;
    for (;;) {
        const unsigned long long seen = core.driverEvents();
        // An image that takes longer over the link than an exposure's other signs last, or an
        // acquisition whose end waits, keeps the driver acquiring; it is read on both sides of the
        // send, as the acquisition may end in between.
        bool acquiring = driverAcquires(core);
        const int result = core.invokeAndWait(command, parameterCount, p1, p2, waitMs);
        canceled = canceled || result == TobrinAccess::TaskCanceled;
        // A state the driver refuses the command in without an exposure is its answer; once an
        // exposure took the command's place, the driver is busy with its aftermath. So is a task
        // that timed out while the exposures kept the driver from answering it.
        const bool refused = result == ErrState || result == ErrImagePending || result == TobrinAccess::NoTaskResult
                             || result == ErrWaitResponse;
        if (refused && !acquiring)
            acquiring = driverAcquires(core);
        const bool held = result == TobrinAccess::TaskCanceled
                          || (refused && (canceled || acquiring || core.exposureHolds()));
        if (!held)
            return result;
        if (Clock::now() >= end || core.stopping()) {
            // A command canceled as the bound came may have been done all the same.
            if (canceled && doneAnyway && !core.stopping() && doneAnyway(end))
                return 0;
            return core.imageSilentSince(began) ? ErrNoAnswer : ErrHeldOff;
        }
        // The exposure's acquisition holds the driver: it is asked again once the driver tells
        // more of it (its end), at the latest after 100 ms.
        core.waitForDriverEvent(seen, 100);
        if (canceled && doneAnyway && doneAnyway(end))
            return 0;
    }
}

int tarn::setCorrectOption(TobrinAccess &core, int option, int keep)
{
    // An exposure while the option changes is corrected as the sensor stood or with the new option;
    // the stages of a release between two options are not enough.
    core.setFormerCorrection(core.promisedCorrection());
    core.setPromisedCorrection(option | keep);
    const int result = sendBetweenExposures(core, CmdSetCorrectOption, 1, option, 0, 5000);
    // One that failed keeps the driver's option: the caller sets no other after it.
    core.setPromisedCorrection(result == 0 ? option | keep : core.getAttrInt(AttrCorrectOption));
    core.setFormerCorrection(TobrinAccess::NoChange);
    return result;
}

int tarn::writeUserRom(TobrinAccess &core)
{
    return sendBetweenExposures(core, CmdWriteUserROM, 0, 0, 0, UserRomWriteMs, [&core](auto end) {
        // A write the driver had begun goes on to its read-back, past the setting's bound if need
        // be; its end is told by the driver leaving the write's states, as the next exposure may
        // take the driver out of Ready at once.
        using Clock = std::chrono::steady_clock;
        const auto limit = std::max(end, Clock::now()) + std::chrono::milliseconds(UserRomWriteMs);
        for (;;) {
            const unsigned long long seen = core.driverEvents();
            if (!driverWritesConfiguration(core) || core.linkLost() || core.stopping() || Clock::now() >= limit)
                break;
            core.waitForDriverEvent(seen, 50);
        }
        return !driverWritesConfiguration(core)
               && core.getAttrInt(AttrTriggerMode) == core.getAttrInt(AttrTriggerModeWrite);
    });
}

int tarn::setCorrectionFrom(TobrinAccess &core, const QString &folder, const QString &serial, QString *why)
{
    const QString fault = correctionFolderFault(folder, serial);
    if (fault.isEmpty())
        return setCorrectOption(core, CorrectNormal);
    QString reason = fault;
    const int off = setCorrectOption(core, CorrectNone);
    if (off != 0)
        reason += QString("; the correction could not be switched off (%1)").arg(off);
    if (why)
        *why = reason;
    return TemplatesCannotCorrect;
}

QString TarnSession::resultText(int code)
{
    return tarn::resultReason(*access(), code);
}

int TarnSession::setCorrectOption(int option)
{
    return tarn::setCorrectOption(*access(), option);
}

int TarnSession::setCorrectionFrom(const QString &folder, QString *why)
{
    return tarn::setCorrectionFrom(*access(), folder, serial(), why);
}

QString TarnSession::serial()
{
    return QString::fromLocal8Bit(access()->getAttrText(tarn::AttrSerial).c_str());
}

void TarnSession::enqueue(std::function<void()> job)
{
    queue_.start(std::move(job));
}

bool TarnSession::waitForQueue(int ms)
{
    return queue_.waitForDone(ms);
}

void TarnSession::coreCallback(int /*detector*/, int event, int /*level*/, const char * /*message*/, int param1,
                               int param2, int length, void *data)
{
    if (TobrinAccess *access = TobrinAccess::current())
        access->onTaskEvent(event, param1, param2);
    if (TarnSession *session = currentSession)
        session->onCoreEvent(event, param1, param2, length, data);
}

#pragma once
// The longest pause of the GUI thread's event loop while it runs: a 5 ms timer notes the longest
// time between two of its ticks. Time the thread was ready to run but waited for a processor (a
// loaded machine) is not the loop's pause and is left out; time it ran or was blocked (a wait for
// a server) is counted. Apart from it, the longest time of one pause the thread slept (a server,
// a lock, a disk) rather than ran: what a loaded machine does not stretch. The picture codecs are
// loaded first, as the program does at its start, and the settings files a program that ran once
// has are made (unless the test measures those first reads itself).
#include "quillon/ImageCodecs.h"
#include "quillon/testing/TestSupport.h"
#if __has_include("Setting/SettingStore.h")
#include "Global/Global.h"
#include "Setting/SettingStore.h"
#define LOOPGAP_MAKES_SETTINGS 1
#endif

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <time.h>

class LoopGap
{
public:
    enum class Settings { Made, AsTheyAre };
    explicit LoopGap(Settings settings = Settings::Made)
    {
        quillon::loadImageCodecs();
#ifdef LOOPGAP_MAKES_SETTINGS
        if (settings == Settings::Made && !Global::dataRoot().isEmpty())
            makeSettingsFiles();
#else
        (void)settings;
#endif
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const Sample now = sample();
            const qint64 pause = (now.wallNs - last_.wallNs) - (now.queuedNs - last_.queuedNs);
            longest_ = std::max(longest_, pause / 1000000);
            if (now.hasQueue)
                longestWait_ = std::max(longestWait_, (pause - (now.ranNs - last_.ranNs)) / 1000000);
            else
                longestWait_ = longest_;  // no schedstat: the whole pause
            last_ = now;
        });
        last_ = sample();
        tick_.start(5);
    }
    qint64 longestMs() const { return longest_; }
    qint64 longestWaitMs() const { return longestWait_; }
    // A turn of the loop that only works (no wait) still ends soon: on a loaded machine a turn's
    // work takes several times its quiet length.
    static qint64 turnBoundMs() { return quillon::testing::scaledMs(2000); }

private:
#ifdef LOOPGAP_MAKES_SETTINGS
    static void makeSettingsFiles()
    {
        SettingStore store;
        (void)store.GetIpAddress_Port();
        (void)store.GetReportSetting();
        (void)store.GetLanguageSetting();
        (void)store.GetBaseSetting();
        (void)store.GetDiagnosticToolsSetting();
        (void)store.GetEnhanceSetting();
        (void)store.GetParameterSetting();
        (void)store.GetApertureSetting();
        (void)store.GetFontSetting();
        (void)store.GetServerIPSetting();
        (void)store.GetLogSetting();
        (void)store.GetVersionSetting();
        (void)store.GetOEMSetting();
        (void)store.GetHttpCommunicationSetting();
        (void)store.GetUpgradeSetting();
        (void)store.GetMacAddressSetting();
        (void)store.GetCSTimeSetting();
        (void)store.GetWifiTimeSetting();
        (void)store.GetThreadNumSetting();
        (void)store.GetOpenWifiSetting();
        (void)store.GetConnectTimeSetting();
        (void)store.GetConnectTimesSetting();
        (void)store.GetLoadImageTimeSetting();
        (void)store.GetProductionSetting();
        (void)store.GetCountrySetting();
        (void)store.GetCurrentUserSetting();
        (void)store.GetFirstOpenSoftwareSetting();
        (void)store.GetShowViewTimeSetting();
        (void)store.GetImageFormatSetting();
        (void)store.GetToothShowOnImageSetting();
        (void)store.GetDICOMLocalHostSetting();
        (void)store.GetDICOMStorageHostSetting();
        (void)store.GetDICOMWorklistSetting();
        (void)store.GetDICOMStorageSetting();
        (void)store.GetPACSTimeSetting();
        (void)store.GetDICOMUploadMethodSetting();
        (void)store.GetFontFormSetting();
        (void)store.GetFirstUseSetting();
        (void)store.GetDCACSetting();
        (void)store.GetWifiModelSetting();
        (void)store.GetDefaultDeviceSetting();
        (void)store.GetSavePngSetting();
        (void)store.GetWifiPasswordSetting();
        (void)store.GetOstraTimeSetting();
        (void)store.GetOstraOpenTimeSetting();
        (void)store.GetOstraImageProcessingSetting();
        (void)store.GetSensorTimeSetting();
        (void)store.GetSensorOpenTimeSetting();
        (void)store.GetKPExposureTimeSetting();
        (void)store.GetKPOpenTimeSetting();
        (void)store.GetKPProcessingSetting();
        (void)store.GetSensorConfigTriggerSetting();
        (void)store.GetHVKWifiNetworkIPsSetting();
        (void)store.GetImageCorrectionSetting();
        (void)store.GetImageSizeSetting();
        (void)store.GetMeasureColorSetting();
        (void)store.GetMeasurementFactorSetting();
    }
#endif
    struct Sample {
        qint64 wallNs = 0;
        qint64 queuedNs = 0;  // on a run queue, ready but waiting for a processor
        qint64 ranNs = 0;     // on a processor
        bool hasQueue = false;
    };
    // The calling thread's time on a run queue so far (the second field of its schedstat), in ns.
    static bool queuedNs(qint64 *queued)
    {
        std::ifstream in("/proc/thread-self/schedstat");
        long long running = 0, waited = 0;
        if (!(in >> running >> waited))
            return false;
        *queued = waited;
        return true;
    }
    static qint64 nowNs(clockid_t clock)
    {
        timespec t{};
        clock_gettime(clock, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    // The three times at one instant: the run-queue time read before and after the clocks, again
    // until the thread was not put back on a run queue in between (its queued time then belongs
    // to neither side, and would be taken off the next pause that never had it).
    static Sample sample()
    {
        Sample s;
        for (int attempt = 0; attempt < 100; ++attempt) {
            qint64 before = 0, after = 0;
            s.hasQueue = queuedNs(&before);
            s.wallNs = nowNs(CLOCK_MONOTONIC);
            s.ranNs = nowNs(CLOCK_THREAD_CPUTIME_ID);
            if (!s.hasQueue) {
                s.queuedNs = 0;
                return s;
            }
            s.hasQueue = queuedNs(&after);
            s.queuedNs = after;
            if (!s.hasQueue || after == before)
                return s;
        }
        return s;
    }

    QTimer tick_;
    Sample last_;
    qint64 longest_ = 0;
    qint64 longestWait_ = 0;
};

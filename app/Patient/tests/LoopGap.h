#pragma once
// The longest pause of the GUI thread's event loop while it runs: a 5 ms timer notes the longest
// time between two of its ticks. Time the thread was ready to run but waited for a processor (a
// loaded machine) is not the loop's pause and is left out; time it ran or was blocked (a wait for
// a server) is counted. Apart from it, the longest time of one pause the thread slept (a server,
// a lock, a disk) rather than ran: what a loaded machine does not stretch. The picture codecs are
// loaded first, as the program does at its start, and the settings files a program that ran once
// has are made: a first read of a missing one writes its defaults and syncs them, a wait for the
// disk that a busy disk stretches to a second, once in the program's life.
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

class LoopGap
{
public:
    LoopGap()
    {
        quillon::loadImageCodecs();
#ifdef LOOPGAP_MAKES_SETTINGS
        if (!Global::dataRoot().isEmpty())
            makeSettingsFiles();
#endif
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            qint64 ran = 0;
            const qint64 queued = queuedNs(&ran);
            const qint64 pause = clock_.restart() - (queued - queued_) / 1000000;
            longest_ = std::max(longest_, pause);
            if (ran > 0)
                longestWait_ = std::max(longestWait_, pause - (ran - ran_) / 1000000);
            else
                longestWait_ = longest_;  // no schedstat: the whole pause
            queued_ = queued;
            ran_ = ran;
        });
        queued_ = queuedNs(&ran_);
        clock_.start();
        tick_.start(5);
    }
    qint64 longestMs() const { return longest_; }
    qint64 longestWaitMs() const { return longestWait_; }
    // A turn of the loop that only works (no wait) still ends soon: on a loaded machine a turn's
    // work takes several times its quiet length.
    static qint64 turnBoundMs() { return quillon::testing::scaledMs(2000); }

#ifdef LOOPGAP_MAKES_SETTINGS
    // Reads every setting once, as a program's start does: a missing file gets its defaults.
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

private:
    // The calling thread's time on a run queue so far, in ns (the second field of its schedstat),
    // and its time on a processor (the first); 0 where the system does not keep them, so that the
    // wall time alone is measured.
    static qint64 queuedNs(qint64 *ran)
    {
        std::ifstream in("/proc/thread-self/schedstat");
        long long running = 0, queued = 0;
        if (!(in >> running >> queued))
            running = queued = 0;
        *ran = running;
        return queued;
    }

    QTimer tick_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
    qint64 longestWait_ = 0;
    qint64 queued_ = 0;
    qint64 ran_ = 0;
};

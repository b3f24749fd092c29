#pragma once
// The longest pause of the GUI thread's event loop while it runs: a 5 ms timer notes the longest
// time between two of its ticks. Time the thread was ready to run but waited for a processor (a
// loaded machine) is not the loop's pause and is left out; time it ran or was blocked (a wait for
// a server) is counted. Apart from it, the longest time of one pause the thread slept (a server,
// a lock, a disk) rather than ran: what a loaded machine does not stretch. The thread's clocks are
// read at one instant (no switch of the thread between their reads), so a preemption between two
// reads moves no queue time into a pause. While a tick is late a watcher notes what the thread is
// blocked in, told with the longest wait. The picture codecs are
// loaded first, as the program does at its start, and every setting is read once, as a program
// that ran once has: a first read of a missing file hands its defaults to the background writers.
#include "quillon/ImageCodecs.h"
#include "quillon/testing/TestSupport.h"
#if __has_include("Setting/SettingStore.h")
#include "Global/Global.h"
#include "Setting/SettingStore.h"
#define LOOPGAP_MAKES_SETTINGS 1
#endif

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>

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
            const Clocks now = ThreadClocks::now();
            const qint64 pause = (now.wallNs - last_.wallNs) - (now.queuedNs - last_.queuedNs);
            const qint64 wait = pause - (now.ranNs - last_.ranNs);
            last_ = now;
            const std::string seen = watcher_.tick();
            longest_ = std::max(longest_, pause / 1000000);
            if (wait / 1000000 > longestWait_) {
                longestWait_ = wait / 1000000;
                longestWaitIn_ = seen;
            }
        });
        (void)watcher_.tick();  // the settings files' writes are no pause of the loop
        last_ = ThreadClocks::now();
        tick_.start(5);
    }
    qint64 longestMs() const { return longest_; }
    qint64 longestWaitMs() const { return longestWait_; }
    // What the thread was seen blocked in during its longest wait ("fdatasync (D, submit_bio_wait)
    // x3; ..."), empty when no tick was late then.
    std::string longestWaitIn() const { return longestWaitIn_; }
    // A turn of the loop that only works (no wait) still ends soon: on a loaded machine a turn's
    // work takes several times its quiet length.
    static qint64 turnBoundMs() { return quillon::testing::scaledMs(2000); }

    // The calling thread's clocks at one instant, in ns: the wall clock, its time on a processor and
    // its time on a run queue (0 where the system keeps no schedstat).
    struct Clocks {
        qint64 wallNs = 0;
        qint64 ranNs = 0;
        qint64 queuedNs = 0;
    };
    class ThreadClocks
    {
    public:
        static Clocks now()
        {
            // Read again when the thread left its processor between the reads: a switch moves the
            // run-queue time and the wall clock apart.
            static thread_local ThreadClocks self;
            Clocks c;
            for (int i = 0; i < 16; ++i) {
                long long queued = 0, switches = 0;
                const bool kept = self.read(&queued, &switches);
                c.wallNs = clockNs(CLOCK_MONOTONIC);
                c.ranNs = clockNs(CLOCK_THREAD_CPUTIME_ID);
                c.queuedNs = kept ? queued : 0;
                long long queuedAfter = 0, switchesAfter = 0;
                if (!kept || (self.read(&queuedAfter, &switchesAfter) && switchesAfter == switches &&
                              queuedAfter == queued))
                    break;
            }
            return c;
        }

    private:
        ThreadClocks() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
        ~ThreadClocks()
        {
            if (fd_ >= 0)
                ::close(fd_);
        }
        // The second and third fields of the thread's schedstat: time on a run queue, and the
        // number of times it was put on a processor.
        bool read(long long *queued, long long *switches) const
        {
            char text[128];
            const ssize_t n = fd_ < 0 ? -1 : ::pread(fd_, text, sizeof text - 1, 0);
            if (n <= 0)
                return false;
            text[n] = 0;
            long long ran = 0;
            return std::sscanf(text, "%lld %lld %lld", &ran, queued, switches) == 3;
        }
        static qint64 clockNs(clockid_t id)
        {
            timespec t{};
            clock_gettime(id, &t);
            return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
        }
        int fd_;
    };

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
    // Notes, while the watched thread's tick is over 50 ms late, its state and what it is blocked in.
    class Watcher
    {
    public:
        Watcher() : tid_(pid_t(::syscall(SYS_gettid))), lastTick_(nowMs()), thread_([this] { watch(); }) {}
        ~Watcher()
        {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ended_ = true;
            }
            wake_.notify_all();
            thread_.join();
        }
        // A tick of the watched thread: what was seen since the last one.
        std::string tick()
        {
            lastTick_ = nowMs();
            std::lock_guard<std::mutex> lock(mutex_);
            std::string text;
            for (const auto &[what, times] : seen_)
                text += (text.empty() ? "" : "; ") + what + " x" + std::to_string(times);
            seen_.clear();
            return text;
        }

    private:
        static qint64 nowMs()
        {
            timespec t{};
            clock_gettime(CLOCK_MONOTONIC, &t);
            return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
        }
        static std::string readLine(const std::string &path)
        {
            char text[512];
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t n = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
            if (fd >= 0)
                ::close(fd);
            return n > 0 ? std::string(text, size_t(n)) : std::string();
        }
        static std::string callName(long number)
        {
#ifdef __x86_64__
            static const std::map<long, const char *> names = {
                {0, "read"},     {1, "write"},         {7, "poll"},        {17, "pread64"},  {18, "pwrite64"},
                {23, "select"},  {35, "nanosleep"},    {42, "connect"},    {44, "sendto"},   {45, "recvfrom"},
                {46, "sendmsg"}, {47, "recvmsg"},      {61, "wait4"},      {74, "fsync"},    {75, "fdatasync"},
                {82, "rename"},  {87, "unlink"},       {202, "futex"},     {230, "clock_nanosleep"},
                {232, "epoll_wait"}, {257, "openat"}, {270, "pselect6"}, {271, "ppoll"}, {281, "epoll_pwait"},
            };
            if (const auto it = names.find(number); it != names.end())
                return it->second;
#endif
            return "call " + std::to_string(number);
        }
        void watch()
        {
            const std::string task = "/proc/self/task/" + std::to_string(tid_) + "/";
            std::unique_lock<std::mutex> lock(mutex_);
            while (!wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return ended_; })) {
                if (nowMs() - lastTick_ < 50)
                    continue;
                lock.unlock();
                const std::string stat = readLine(task + "stat");
                const size_t close = stat.rfind(')');
                const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
                std::string what;
                if (state == 'R') {
                    what = "running";
                } else {
                    const std::string call = readLine(task + "syscall");
                    std::string channel = readLine(task + "wchan");
                    char *rest = nullptr;
                    const long number = std::strtol(call.c_str(), &rest, 10);
                    what = (rest != call.c_str() ? callName(number) : call.substr(0, call.find(' '))) + " (" +
                           state + (channel.empty() || channel == "0" ? "" : ", " + channel) + ")";
                }
                lock.lock();
                ++seen_[what];
            }
        }
        const pid_t tid_;
        std::atomic<qint64> lastTick_;
        std::mutex mutex_;
        std::condition_variable wake_;
        bool ended_ = false;
        std::map<std::string, int> seen_;
        std::thread thread_;
    };

    Watcher watcher_;
    QTimer tick_;
    Clocks last_;
    qint64 longest_ = 0;
    qint64 longestWait_ = 0;
    std::string longestWaitIn_;
};

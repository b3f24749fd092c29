// The loop's pause measure itself: a turn that sleeps or waits for a peer is a wait, a turn that
// only works is not, also when other threads take the processor it runs on.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <vector>

#include "LoopGap.h"

namespace {

void runLoop(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

qint64 ranMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Returns once thread tid is asleep (its state S): a peer's wait counted from then is the
// thread's own, however late a loaded machine let it reach its call.
void untilAsleep(pid_t tid)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    for (;;) {
        char text[512];
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        const std::string stat(text, size_t(std::max<ssize_t>(n, 0)));
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S')
            return;
        std::this_thread::yield();
    }
}

// Threads that keep the calling thread's first allowed processor busy, the calling thread moved
// onto it alone, for the object's life: every turn of the caller's then waits for a processor.
class SharedProcessor
{
public:
    explicit SharedProcessor(int threads)
    {
        pthread_getaffinity_np(pthread_self(), sizeof kept_, &kept_);
        int cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &kept_))
            ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        for (int i = 0; i < threads; ++i)
            busy_.emplace_back([this, one] {
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                while (!ended_)
                    ;
            });
    }
    ~SharedProcessor()
    {
        ended_ = true;
        for (std::thread &t : busy_)
            t.join();
        pthread_setaffinity_np(pthread_self(), sizeof kept_, &kept_);
    }

private:
    cpu_set_t kept_;
    std::atomic<bool> ended_{false};
    std::vector<std::thread> busy_;
};

TEST(LoopGapTest, ASleepIsAWaitAndWorkIsOnlyATurn)
{
    enum Turn { Sleeps, ReadsAPipe, TakesALock, Works };
    struct Case {
        const char *name;
        Turn turn;
        int busyThreads;  // on the GUI thread's processor
        const char *blockedIn;
    };
    const Case cases[] = {
        {"sleeps 300 ms", Sleeps, 0, "nanosleep (S"},
        {"reads a pipe its peer writes 210 ms later", ReadsAPipe, 0, "read (S"},
        {"takes a lock a worker holds 210 ms", TakesALock, 0, "futex (S"},
        {"works 300 ms", Works, 0, ""},
        {"sleeps 300 ms on a shared processor", Sleeps, 3, "nanosleep (S"},
        {"reads a pipe 210 ms on a shared processor", ReadsAPipe, 3, "read (S"},
        {"works 300 ms on a shared processor", Works, 3, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int waitMs = c.turn == Sleeps || c.turn == Works ? 300 : 210;
        std::optional<SharedProcessor> shared;
        if (c.busyThreads)
            shared.emplace(c.busyThreads);
        int pipeEnds[2] = {-1, -1};
        ASSERT_EQ(::pipe(pipeEnds), 0);
        std::mutex lock;
        std::atomic<bool> held{false};
        std::thread peer;
        LoopGap gap;
        runLoop(30);
        bool done = false;
        const pid_t gui = pid_t(::syscall(SYS_gettid));
        QTimer::singleShot(0, [&] {
            switch (c.turn) {
            case Sleeps:
                QThread::msleep(waitMs);
                break;
            case ReadsAPipe: {
                peer = std::thread([&, gui] {
                    untilAsleep(gui);
                    QThread::msleep(waitMs);
                    (void)!::write(pipeEnds[1], "x", 1);
                });
                char got = 0;
                (void)!::read(pipeEnds[0], &got, 1);
                break;
            }
            case TakesALock:
                peer = std::thread([&, gui] {
                    std::lock_guard<std::mutex> holding(lock);
                    held = true;
                    untilAsleep(gui);
                    QThread::msleep(waitMs);
                });
                while (!held)
                    std::this_thread::yield();
                { std::lock_guard<std::mutex> taken(lock); }
                break;
            case Works: {
                // 300 ms on a processor, however long the machine makes it wait between
                volatile unsigned sink = 0;
                const qint64 from = ranMs();
                while (ranMs() - from < waitMs)
                    sink = sink + 1;
                break;
            }
            }
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        runLoop(30);  // the ticks after the turn
        if (peer.joinable())
            peer.join();
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        EXPECT_GE(gap.longestMs(), waitMs - 1);
        if (c.turn == Works) {
            EXPECT_LT(gap.longestWaitMs(), 100) << gap.longestWaitIn();
        } else {
            EXPECT_GE(gap.longestWaitMs(), waitMs - 1);
            EXPECT_NE(gap.longestWaitIn().find(c.blockedIn), std::string::npos) << gap.longestWaitIn();
        }
    }
}

}  // namespace

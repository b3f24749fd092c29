/*
 * Collects the ends of programs that were started detached and re-parented to this one, and turns
 * a bad end into a test failure. A background thread finds such children, reaps them and moves
 * each from a live table to a list of ends, while the object a test holds judges that list from
 * the position it noted at construction. Both sides share these tables under one mutex, and a
 * condition variable wakes a waiting finish(). Sanitizer options are changed through the
 * environment, so only processes started after the constructor ran write their reports where
 * finish() looks.
 */
#include "quillon/testing/AdoptedProcesses.h"

#include "quillon/testing/TestSupport.h"

#include <quillon/platform/Processes.h>
#include <simprocess/ChildEnd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillon::testing {

namespace {

// A file that cannot be opened gives "", the same as an empty one.
std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string baseName(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program's file name; for a shell, with the script it runs. "" when it cannot be read.
std::string programName(int pid)
{
    const std::string cmdline = readWhole("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    // The arguments are separated by NUL bytes: "/bin/sh\0/tmp/run.sh\0" splits into two and
    // yields the name "sh run.sh".
    for (std::size_t at = 0; at < cmdline.size();) {
        const std::size_t end = cmdline.find('\0', at);
        args.push_back(cmdline.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (args.empty())
        return std::string();
    std::string name = baseName(args[0]);
    if ((name == "sh" || name == "bash" || name == "dash") && args.size() > 1)
        name += " " + baseName(args[1]);
    return name;
}

struct Watched {
    std::string name;
    int fd = -1;              // a pidfd, polled for its end
    bool terminated = false;  // sent SIGTERM by finish()
    bool hung = false;        // already reported as hung
};

// The Watched is a copy taken when the process was reaped, so finish() can still see whether it
// had sent SIGTERM or given the process up as hung.
struct End {
    int pid;
    Watched what;
    bool exited;
    int codeOrSignal;
};

// Finds the processes re-parented to this program from detached starts and reaps each as soon as
// it ends. One per program, alive until it ends.
class Watcher {
public:
    static Watcher &get()
    {
        // Never deleted, because the detached thread goes on using it until the program ends.
        static Watcher *watcher = new Watcher;
        return *watcher;
    }

    // Takes in the adopted children not yet watched.
    void scan()
    {
        const std::vector<int> children = platform::childProcesses();
        std::lock_guard<std::mutex> lock(mutex);
        std::set<int> now(children.begin(), children.end());
        // Numbers that are no longer children are forgotten, so that a later process given the
        // same number is judged afresh.
        for (auto it = others_.begin(); it != others_.end();)
            it = now.count(*it) ? std::next(it) : others_.erase(it);
        for (const int pid : children) {
            if (live.count(pid) || others_.count(pid))
                continue;
            // Other children are only remembered, never waited for here: reaping them would take
            // the exit status from the code that started them.
            if (!platform::adoptedFromDetachedStart(pid)) {
                others_.insert(pid);
                continue;
            }
            Watched w;
            w.name = programName(pid);
            // Without a pidfd this is -1; the process is then left out of the poll but still
            // checked on each turn of the loop.
            w.fd = int(::syscall(SYS_pidfd_open, pid, 0));
            live.emplace(pid, w);
        }
    }

    // Guards all the tables, others_ included, since finish() calls scan() from the test's thread
    // too. scan() takes it itself, so it must not be held by the caller.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, Watched> live;
    std::vector<End> ends;
    std::map<int, int> expected;  // pid: the signal its end by is no failure

private:
    Watcher()
    {
        platform::becomeChildReaper();
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        for (;;) {
            scan();
            std::vector<pollfd> fds;
            {
                // Only the descriptors are copied under the lock, so finish() is not held up
                // during the poll. reap() alone closes them, on this same thread, so none is
                // closed while being polled.
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto &[pid, w] : live)
                    if (w.fd >= 0)
                        fds.push_back(pollfd{w.fd, POLLIN, 0});
            }
            if (fds.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            else
                ::poll(fds.data(), nfds_t(fds.size()), 20);
            reap();
        }
    }

    void reap()
    {
        std::lock_guard<std::mutex> lock(mutex);
        bool any = false;
        for (auto it = live.begin(); it != live.end();) {
            const int pid = it->first;
            int status = 0;
            // 0 means still running and the process number means ended; on an error the entry is
            // dropped without recording an end.
            const pid_t r = ::waitpid(pid_t(pid), &status, WNOHANG);
            if (r == 0) {
                // Still running; it may have started another program since.
                const std::string name = programName(pid);
                // An ended process not yet reaped has an empty command line, so the last name read
                // is kept for the failure text.
                if (!name.empty())
                    it->second.name = name;
                ++it;
                continue;
            }
            if (it->second.fd >= 0)
                ::close(it->second.fd);
            if (r == pid_t(pid))
                ends.push_back(End{pid, it->second, WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status)
                                                                                         : WTERMSIG(status)});
            it = live.erase(it);
            any = true;
        }
        if (any)
            changed.notify_all();
    }

    std::set<int> others_;  // children that are no adopted process
};

// "detect_leaks=1" becomes "detect_leaks=1:log_path=<path>"; unset or empty options give the
// log_path alone.
std::string optionsWithLog(const char *options, const std::string &path)
{
    std::string text = options ? options : "";
    if (!text.empty())
        text += ':';
    return text + "log_path=" + path;
}

void restore(const char *name, const std::string &value, bool was)
{
    if (was)
        ::setenv(name, value.c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

AdoptedProcesses::AdoptedProcesses()
{
    Watcher &watcher = Watcher::get();
    {
        std::lock_guard<std::mutex> lock(watcher.mutex);
        // Ends recorded before this object existed are not its to judge.
        first_ = watcher.ends.size();
    }
    const char *asan = std::getenv("ASAN_OPTIONS");
    const char *ubsan = std::getenv("UBSAN_OPTIONS");
    // reports_ then stays empty, which tells finish() and the destructor that there is nothing to
    // read or restore.
    if (!asan && !ubsan)
        return;
    char folder[] = "sanitizer-reports-XXXXXX";
    if (!::mkdtemp(folder))
        return;
    // The folder was made relative to the current directory; a process that runs in another one
    // needs the absolute path.
    char *where = ::realpath(folder, nullptr);
    reports_ = where ? where : folder;
    std::free(where);
    // Kept apart from the value, so that a variable that was not set is removed again rather than
    // left empty.
    hadAsan_ = asan;
    hadUbsan_ = ubsan;
    asan_ = asan ? asan : "";
    ubsan_ = ubsan ? ubsan : "";
    ::setenv("ASAN_OPTIONS", optionsWithLog(asan, reports_ + "/report").c_str(), 1);
    ::setenv("UBSAN_OPTIONS", optionsWithLog(ubsan, reports_ + "/report").c_str(), 1);
}

AdoptedProcesses::~AdoptedProcesses()
{
    finish();
    if (!reports_.empty()) {
        restore("ASAN_OPTIONS", asan_, hadAsan_);
        restore("UBSAN_OPTIONS", ubsan_, hadUbsan_);
    }
}

// Holds until the next finish(), which empties the table; a second call for the same process
// replaces the signal.
void AdoptedProcesses::expectEnd(int pid, int signal)
{
    Watcher &watcher = Watcher::get();
    std::lock_guard<std::mutex> lock(watcher.mutex);
    watcher.expected[pid] = signal;
}

bool AdoptedProcesses::finish(std::chrono::milliseconds wait)
{
    Watcher &watcher = Watcher::get();
    // Takes in a process started since the thread's last turn, which the wait below would
    // otherwise miss.
    watcher.scan();
    std::vector<std::string> failures;
    std::vector<End> ended;
    std::map<int, int> expected;
    {
        std::unique_lock<std::mutex> lock(watcher.mutex);
        const auto none = [&] { return watcher.live.empty(); };
        // The wait gives up the mutex, which lets the thread reap and record ends meanwhile.
        watcher.changed.wait_for(lock, std::chrono::milliseconds(scaledMs(int(wait.count()))), none);
        for (auto &[pid, w] : watcher.live) {
            ::kill(pid_t(pid), SIGTERM);
            w.terminated = true;
        }
        watcher.changed.wait_for(lock, std::chrono::milliseconds(simprocess::stopBoundMs()), none);
        for (auto &[pid, w] : watcher.live) {
            // A process killed by an earlier finish() but not yet reaped is not reported twice.
            if (w.hung)
                continue;
            ::kill(pid_t(pid), SIGKILL);
            w.hung = true;
            failures.push_back(simprocess::hungText(w.name + " (pid " + std::to_string(pid) + ")"));
        }
        // The list only grows: with first_ at 3 and five ends, entries 3 and 4 are judged and
        // first_ becomes 5.
        ended.assign(watcher.ends.begin() + std::ptrdiff_t(first_), watcher.ends.end());
        first_ = watcher.ends.size();
        expected.swap(watcher.expected);
    }
    // Reports by process id, each told once.
    std::map<int, std::string> reports;
    if (!reports_.empty()) {
        if (DIR *dir = ::opendir(reports_.c_str())) {
            while (const dirent *entry = ::readdir(dir)) {
                const std::string file = entry->d_name;
                // The process number follows the last dot: "report.1234" belongs to process 1234.
                const auto dot = file.rfind('.');
                if (file.rfind("report.", 0) != 0 || dot == std::string::npos)
                    continue;
                const std::string path = reports_ + "/" + file;
                reports[std::atoi(file.c_str() + dot + 1)] += readWhole(path);
                ::unlink(path.c_str());
            }
            ::closedir(dir);
        }
    }
    for (const End &e : ended) {
        // Hung processes were reported above, and an end by SIGTERM is accepted only when finish()
        // had sent it.
        if (e.what.hung || (!e.exited && e.codeOrSignal == SIGTERM && e.what.terminated))
            continue;
        // Only an end by that very signal is excused; an exit with a failing code still goes on to
        // the check below.
        if (const auto it = expected.find(e.pid); it != expected.end() && !e.exited && e.codeOrSignal == it->second)
            continue;
        std::string text = simprocess::endText(e.what.name + " (pid " + std::to_string(e.pid) + ", started detached)",
                                               e.exited, e.codeOrSignal, 0);
        if (text.empty())
            continue;
        if (const auto report = reports.find(e.pid); report != reports.end()) {
            text += ":\n" + report->second;
            // Removed once told, so the loop below sees only reports not attached to a failed end,
            // such as one from a process that exited with 0.
            reports.erase(report);
        }
        failures.push_back(text);
    }
    for (const auto &[pid, report] : reports)
        failures.push_back("a sanitizer report of process " + std::to_string(pid) + ":\n" + report);
    bool clean = true;
    // reportEnd() stands first so that every failure is reported even after clean has become
    // false.
    for (const std::string &text : failures)
        clean = simprocess::reportEnd(text) && clean;
    return clean;
}

}  // namespace quillon::testing

/*
 * Helpers for text, paths, system queries, tick counts and number checks, together with members of
 * DBTimeStamp and CDataBlock. Path helpers take 16-bit strings; those that query the file system
 * through Boost convert to narrow text and pass an error_code, so that a file system error becomes
 * a return value. The module functions first find a path with ExecutablePath, ModulePath or
 * ThisModulePath and then cut it to its folder with GetParentFolder. Tick counts come from one
 * replaceable source behind a mutex, and their differences rely on unsigned wrap-around.
 */
#include "fpd/Utils.h"
#include <quillon/platform/WholeFile.h>

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "quillon/platform/Paths.h"

namespace fs = boost::filesystem;

namespace fpd {

// ---- Text --------------------------------------------------------------------------

template <class S, class C> static void splitImpl(const S &text, C delimiter, std::vector<S> &out) {
    // Empty text returns before the clear, so out keeps what it held. Otherwise empty pieces are
    // dropped: "a,,b" gives "a" and "b".
    if (text.empty()) return;
    out.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(delimiter, start);
        if (end == S::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The text is taken by value, so a caller may pass an element of out although out is cleared
// during the split.
void SplitString(std::string text, char delimiter, std::vector<std::string> &out) { splitImpl(text, delimiter, out); }
void SplitString(WString text, char16_t delimiter, std::vector<WString> &out) { splitImpl(text, delimiter, out); }

// ---- Paths -------------------------------------------------------------------------

static bool isSep(char16_t c) { return c == u'/' || c == u'\\'; }

WString AppendPathSeparator(const WString &path) {
    // An empty path stays empty; adding a separator would turn it into the root folder.
    if (path.empty() || isSep(path.back())) return path;
    return path + u'/';
}

WString RemovePathSeparator(const WString &path) {
    // Removes one separator at most, so "/" becomes empty.
    if (!path.empty() && isSep(path.back())) return path.substr(0, path.size() - 1);
    return path;
}

// Keeps the trailing slash, so a file name can be appended directly: "/a/b" gives "/a/". Only '/'
// counts as a separator here, and a path without one gives an empty string.
WString GetParentFolder(const WString &path) {
    std::size_t pos = path.rfind(u'/');
    return pos == WString::npos ? WString() : path.substr(0, pos + 1);
}

WString GetFileName(const WString &path) {
    std::size_t pos = path.rfind(u'/');
    return pos == WString::npos ? path : path.substr(pos + 1);
}

// Unlike GetFileName, it ignores one trailing separator and gives an empty string when no slash is
// left: "/a/b/" gives "b", "b" gives "".
WString GetLastPathName(const WString &path) {
    WString p = RemovePathSeparator(path);
    std::size_t pos = p.rfind(u'/');
    return pos == WString::npos ? WString() : p.substr(pos + 1);
}

WString RemoveExtension(const WString &path) {
    std::size_t dot = path.rfind(u'.');
    if (dot == WString::npos) return path;
    std::size_t sep = path.rfind(u'/');
    // A dot before the last slash belongs to a folder name: "/a.b/c" has no extension and is
    // returned whole.
    if (sep != WString::npos && dot < sep) return path;
    return path.substr(0, dot);
}

static fs::path toFs(const WString &p) { return fs::path(WStringToString(p)); }

bool PathExists(const WString &path) {
    boost::system::error_code ec;
    fs::file_status st = fs::status(toFs(path), ec);
    // A missing path can set ec as well, so only an error of another kind ends the check here.
    if (ec && st.type() != fs::file_not_found) return false;
    return st.type() != fs::status_error && st.type() != fs::file_not_found;
}

bool CreateDirectories(const char16_t *path) {
    if (!path) return false;
    boost::system::error_code ec;
    fs::path p = toFs(path);
    if (fs::is_directory(p, ec)) return true;
    fs::create_directories(p, ec);
    if (ec) return false;
    // Checked again so that success means a directory is there, whatever create_directories
    // reported.
    return fs::is_directory(p, ec);
}

bool CopyFileOverwrite(WString source, WString target) {
    // The target is replaced only by a whole copy.
    return quillon::platform::copyWholeFile(WStringToString(source), WStringToString(target));
}

// Returns 0 for a null path, a failed query and an empty file alike, so 0 alone does not tell them
// apart.
uint32_t GetFileSize32(const char16_t *path) {
    if (!path) return 0;
    boost::system::error_code ec;
    auto size = fs::file_size(toFs(path), ec);
    return ec ? 0u : static_cast<uint32_t>(size);
}

bool GetDiskFreeMB(uint32_t &mb, const WString &path) {
    boost::system::error_code ec;
    fs::space_info info = fs::space(toFs(path), ec);
    if (ec) return false;
    // Uses the space available to ordinary users, in units of 2^20 bytes: 1 GiB gives 1024. On
    // failure mb is left untouched.
    mb = static_cast<uint32_t>(info.available >> 20);
    return true;
}

WString ExecutablePath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return WString();
    // readlink does not add a terminator, so the string is built from the returned length.
    return AnsiToWString(std::string(buf, static_cast<std::size_t>(n)).c_str());
}

WString ModulePath(const WString &moduleName) {
    std::string name = WStringToString(moduleName);
    if (name.empty()) return WString();
    // Looked up among the loaded objects by file name: a library loaded by its full path from a
    // folder outside the search path is found too, and nothing new is ever loaded.
    struct Search {
        std::string wanted[2];
        std::string path;
    } search;
    // Both spellings are searched: the name as given and the form runtimeLibraryName makes of it.
    search.wanted[0] = name;
    search.wanted[1] = quillon::platform::runtimeLibraryName(name);
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            // Objects without a name, as the main program usually is, cannot match and are
            // skipped.
            if (!info->dlpi_name || !*info->dlpi_name) return 0;
            const std::string loaded = info->dlpi_name;
            const size_t slash = loaded.find_last_of('/');
            const std::string file = slash == std::string::npos ? loaded : loaded.substr(slash + 1);
            for (const std::string &w : s->wanted) {
                // A wanted name with a slash must equal the whole loaded path; one without is
                // compared with the file name alone.
                const bool hasFolder = w.find('/') != std::string::npos;
                if (hasFolder ? loaded == w : file == w) {
                    s->path = loaded;
                    // A non-zero result stops dl_iterate_phdr, so the first match wins.
                    return 1;
                }
            }
            return 0;
        },
        &search);
    if (search.path.empty()) return WString();
    if (search.path[0] != '/') {  // loaded by a relative path: from the working folder
        char cwd[PATH_MAX] = {0};
        if (!getcwd(cwd, sizeof cwd)) return WString();
        search.path = std::string(cwd) + "/" + search.path;
    }
    return AnsiToWString(search.path.c_str());
}

WString ThisModulePath() {
    Dl_info info{};
    // Asks the loader which object contains this function's own address, which gives the library
    // or program this code is linked into.
    if (dladdr(reinterpret_cast<void *>(&ThisModulePath), &info) == 0 || !info.dli_fname) return WString();
    char real[PATH_MAX];
    if (realpath(info.dli_fname, real)) return AnsiToWString(real);
    return AnsiToWString(info.dli_fname);
}

WString ModuleDirectory(const WString &moduleName) {
    // A module that is not loaded gives an empty path and therefore an empty folder.
    return GetParentFolder(moduleName.empty() ? ExecutablePath() : ModulePath(moduleName));
}

std::string RuntimeLibraryBesideThisModule(const std::string &name) {
    return WStringToString(GetParentFolder(ThisModulePath())) + quillon::platform::runtimeLibraryName(name);
}

bool ParseIPv4(const std::string &text, uint32_t &out) {
    uint32_t value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        uint32_t part = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) part = part * 10 + (text[i++] - '0'), ++digits;
        if (part > 255) return false;
        value = value << 8 | part;
        if (++parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != text.size()) return false;
    out = value;
    return true;
}


// Checks the file name first: letters, digits, '.', '_' and '-', at most 255 characters, no
// leading dot, which also rules out "..". A bare name then passes; a name with a folder passes
// only if that folder and ownFolder resolve to the same real path. A folder that cannot be
// resolved gives false.
bool IsAllowedModuleName(const std::string &name, const std::string &ownFolder) {
    const size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty() || base.size() > 255 || base[0] == '.') return false;
    // The cast is needed because isalnum is undefined for negative char values.
    for (char c : base)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
    if (slash == std::string::npos) return true;
    char folder[PATH_MAX], own[PATH_MAX];
    return realpath(name.substr(0, slash + 1).c_str(), folder) && realpath(ownFolder.c_str(), own) &&
           std::string(folder) == std::string(own);
}

// ---- System and time -----------------------------------------------------------------

uint32_t GetAvailableMemoryMB() {
    if (std::FILE *f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(f);
        // The kernel reports kB, so a shift by 10 gives MB: 8388608 kB is 8192 MB.
        if (found) return static_cast<uint32_t>(kb >> 10);
    }
    // Fallback when the MemAvailable line cannot be read. It counts free memory only, without
    // caches that could be reclaimed, so it tends to be lower.
    struct sysinfo si{};
    if (sysinfo(&si) != 0) return 0;
    return static_cast<uint32_t>((static_cast<unsigned long long>(si.freeram) * si.mem_unit) >> 20);
}

namespace {
std::mutex g_tickLock;
std::shared_ptr<std::function<uint32_t()>> g_tickSource;

uint32_t monotonicMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

// The source is copied under the lock but called outside it. The source may therefore call
// SetTickSource itself, and one that is replaced meanwhile lives until its call returns.
uint32_t GetTickCount32() {
    std::shared_ptr<std::function<uint32_t()>> src;
    {
        std::lock_guard<std::mutex> g(g_tickLock);
        src = g_tickSource;
    }
    return src ? (*src)() : monotonicMs();
}

void SetTickSource(std::function<uint32_t()> source) {
    std::lock_guard<std::mutex> g(g_tickLock);
    // An empty function restores the steady clock.
    g_tickSource = source ? std::make_shared<std::function<uint32_t()>>(std::move(source)) : nullptr;
}

namespace {
std::atomic<uint32_t> g_pauseDivisor{1};
}  // namespace

uint32_t PauseMs(uint32_t ms) { return ms / g_pauseDivisor.load(); }
// A divisor of 0 is stored as 1, so PauseMs never divides by zero. The division truncates: 5 ms
// with divisor 10 becomes 0.
void SetPauseDivisor(uint32_t divisor) { g_pauseDivisor = divisor ? divisor : 1; }

// Unsigned subtraction stays right across the wrap of the 32-bit counter, about every 49.7 days:
// from 0xFFFFFFF0 to 0x10 is 32 ms. Longer spans cannot be told apart from short ones.
uint32_t GetTickElapsed(uint32_t start) { return GetTickCount32() - start; }
uint32_t GetTickSpan(uint32_t start, uint32_t end) { return end - start; }

std::string GetLocalTimeIsoString() {
    return boost::posix_time::to_iso_string(boost::posix_time::microsec_clock::local_time());
}

WString LocalTimeTextFromIso(const std::string &iso) {
    // The shortest usable form is "20210304T050607", 15 characters. With a fraction,
    // "20210304T050607.089000" becomes "2021-03-04 05:06:07.089", as six characters from position
    // 13 take the seconds and three decimals.
    if (iso.size() < 15) return WString();
    std::string r = iso.substr(0, 4) + "-" + iso.substr(4, 2) + "-" + iso.substr(6, 2) + " " + iso.substr(9, 2) + ":" +
                    iso.substr(11, 2) + ":" + iso.substr(13, std::min<std::size_t>(6, iso.size() - 13));
    return AnsiToWString(r.c_str());
}

WString GetLocalTimeText() { return LocalTimeTextFromIso(GetLocalTimeIsoString()); }

// ---- Validation and numbers ----------------------------------------------------------

bool IsValidIpAddress(const char16_t *text) {
    if (!text) return false;
    WString s(text);
    std::vector<WString> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find(u'.', start);
        parts.push_back(s.substr(start, dot == WString::npos ? WString::npos : dot - start));
        if (dot == WString::npos) break;
        start = dot + 1;
    }
    if (parts.size() != 4) return false;
    for (const WString &p : parts) {
        std::size_t i = 0;
        if (i < p.size() && (p[i] == u'+' || p[i] == u'-')) ++i;
        if (i == p.size()) return false;
        long long v = 0;
        for (std::size_t k = i; k < p.size(); ++k) {
            if (p[k] < u'0' || p[k] > u'9') return false;
            v = v * 10 + (p[k] - u'0');
            // Stops before v can overflow, however many digits follow.
            if (v > 2147483648LL) return false;
        }
        if (p[0] == u'-') v = -v;
        if (v < 0 || v > 255) return false;
        // Zero must be written as a plain "0": "00", "+0" and "-0" are refused, although "+5" and
        // "005" pass.
        if (v == 0 && p != u"0") return false;
    }
    return true;
}

bool IsValidPath(const char16_t *text) {
    if (!text) return false;
    for (const char16_t *p = text; *p; ++p) {
        switch (*p) {
        case u'*': case u'[': case u']': case u'<': case u'>': case u'|': case u'"': case u',': case u';': case u'?':
            return false;
        default:
            break;
        }
    }
    return true;
}

int RoundToInt(float value) {
    double x = value;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, since the cast drops the
    // fraction.
    return static_cast<int>(x >= 0 ? x + 0.5 : x - 0.5);
}

// ---- DBTimeStamp -----------------------------------------------------------------------

void DBTimeStamp::FromText(const std::string &t) {
    // The length test comes first, so the fixed positions exist before they are read. Text in any
    // other form sets all fields to 0.
    if (t.size() > 20 && t[4] == '-' && t[7] == '-' && t[10] == ' ' && t[13] == ':' && t[16] == ':' && t[19] == '.') {
        auto num = [&](std::size_t from, std::size_t len) {
            return static_cast<uint16_t>(std::atol(t.substr(from, len).c_str()));
        };
        year = num(0, 4);
        month = num(5, 2);
        day = num(8, 2);
        hour = num(11, 2);
        minute = num(14, 2);
        second = num(17, 2);
        milliseconds = num(20, std::string::npos);
        return;
    }
    year = month = day = hour = minute = second = milliseconds = 0;
}

std::string DBTimeStamp::ToString() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", year, month, day, hour, minute, second,
                  milliseconds);
    return buf;
}

void DBTimeStamp::SetFromIso(const std::string &iso) {
    short y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // The last field takes three digits only, so "089000" microseconds become 89 milliseconds.
    // Text without a fraction fills six fields, and the milliseconds are 0.
    int n = std::sscanf(iso.c_str(), "%04hd%02hd%02hdT%02hd%02hd%02hd.%03hd", &y, &mo, &d, &h, &mi, &s, &ms);
    if (n < 7) ms = 0;
    year = static_cast<uint16_t>(y);
    month = static_cast<uint16_t>(mo);
    day = static_cast<uint16_t>(d);
    hour = static_cast<uint16_t>(h);
    minute = static_cast<uint16_t>(mi);
    second = static_cast<uint16_t>(s);
    milliseconds = static_cast<uint16_t>(ms);
}

void DBTimeStamp::SetNow() { SetFromIso(GetLocalTimeIsoString()); }

// ---- CDataBlock ------------------------------------------------------------------------

CDataBlock::CDataBlock(uint32_t len) {
    if (len) {
        // The parentheses zero the memory, and length is set only once the allocation has
        // succeeded.
        data = new uint8_t[len]();
        length = len;
    }
}

CDataBlock::CDataBlock(const void *bytes, uint32_t len) {
    if (len) {
        data = new uint8_t[len]();
        length = len;
        if (bytes) std::memcpy(data, bytes, len);
    }
}

CDataBlock::CDataBlock(const CDataBlock &other) { Assign(other); }

CDataBlock::CDataBlock(CDataBlock &&other) noexcept : data(other.data), length(other.length) {
    // The source must give up its pointer, or both destructors would free the same memory.
    other.data = nullptr;
    other.length = 0;
}

CDataBlock::~CDataBlock() { release(); }

CDataBlock &CDataBlock::operator=(const CDataBlock &other) {
    Assign(other);
    return *this;
}

CDataBlock &CDataBlock::operator=(CDataBlock &&other) noexcept {
    if (this != &other) {
        release();
        data = other.data;
        length = other.length;
        other.data = nullptr;
        other.length = 0;
    }
    return *this;
}

void CDataBlock::release() {
    delete[] data;
    data = nullptr;
    length = 0;
}

void CDataBlock::Assign(const CDataBlock &other) {
    if (this == &other) return;
    if (other.length == 0 || !other.data) {
        release();
        return;
    }
    if (other.length != length || !data) {
        // Allocated before the old buffer is released, so a failed allocation leaves the block
        // unchanged. With equal lengths the existing buffer is reused.
        uint8_t *fresh = new uint8_t[other.length];
        release();
        data = fresh;
        length = other.length;
    }
    std::memcpy(data, other.data, length);
}

// Contents survive only when the length is unchanged; any other length gives a zeroed block, not a
// longer or shorter copy.
void CDataBlock::Resize(uint32_t len) {
    if (len == length) return;
    release();
    if (len) {
        data = new uint8_t[len]();
        length = len;
    }
}

uint32_t CDataBlock::Write(uint32_t offset, const void *bytes, uint32_t count) {
    if (!data || length == 0 || offset >= length || !bytes) return 0;
    // offset is below length here, so the subtraction cannot wrap. With length 48, offset 24 and
    // count 100, 24 bytes are written and returned.
    uint32_t n = std::min(count, length - offset);
    std::memcpy(data + offset, bytes, n);
    return n;
}

}  // namespace fpd

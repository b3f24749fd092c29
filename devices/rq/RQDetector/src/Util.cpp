/*
 * File, path and text helpers that the logger and the image processing build on. They report
 * trouble through false, 0 or an empty result instead of error codes, so a caller often cannot
 * tell a missing file from an empty one. The path functions accept both slash and backslash and
 * share one rule for finding the last separator.
 */
#include "Util.h"

#include "fpd/Text.h"

#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace rq {

bool FolderExists(const std::string &path)
{
    if (path.empty())
        return false;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whatever is not a folder counts as a file; stat follows symbolic links.
bool FileExists(const std::string &path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A slash is looked for only when the path holds no backslash.
static std::size_t lastSeparator(const std::string &path)
{
    std::size_t p = path.rfind('\\');
    return p != std::string::npos ? p : path.rfind('/');
}

// "log/a.txt" gives "log/" or "log"; a path without a separator comes back whole.
std::string GetParentPath(const std::string &path, bool keepSeparator)
{
    std::size_t p = lastSeparator(path);
    if (p == std::string::npos)
        return path;
    return path.substr(0, keepSeparator ? p + 1 : p);
}

std::string GetFileName(const std::string &path)
{
    std::size_t p = lastSeparator(path);
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string GetExtension(const std::string &path)
{
    std::size_t p = path.rfind('.');
    return p == std::string::npos ? std::string() : path.substr(p + 1);
}

bool CreateFolderRecursive(const std::string &path)
{
    std::string p = path;
    // Stops at one character so that "/" itself survives.
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    if (p.empty())
        return false;
    if (FolderExists(p))
        return true;
    std::size_t sep = lastSeparator(p);
    // Parents are made first, since mkdir creates one level only. The test sep > 0 ends the
    // recursion below the root: "/a" has no parent to create.
    if (sep != std::string::npos && sep > 0 && !CreateFolderRecursive(p.substr(0, sep)))
        return false;
    // The second check accepts a folder that another thread or process made since the first one.
    return mkdir(p.c_str(), 0777) == 0 || FolderExists(p);
}

std::uint64_t GetFileLength(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

std::string GetModulePath()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminating zero, so the length must come from n.
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

// The result ends in a separator, so a name can be appended directly; "./" stands in when the
// program's path is unknown.
std::string GetModuleFolder()
{
    std::string folder = GetParentPath(GetModulePath(), true);
    return folder.empty() ? std::string("./") : folder;
}

// Appends to files without clearing it, in the order readdir delivers, which is not sorted.
void ListRawFiles(const std::string &folder, std::list<std::string> &files)
{
    if (!FolderExists(folder))
        return;
    DIR *d = opendir(folder.c_str());
    if (!d)
        return;
    std::string base = folder;
    if (base.back() != '/' && base.back() != '\\')
        base += '/';
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // The ending must be lower case; the FileExists test below drops folders with such a name.
        if (n.size() < 4 || n.compare(n.size() - 4, 4, ".raw") != 0)
            continue;
        if (FileExists(base + n))
            files.push_back(base + n);
    }
    closedir(d);
}

bool ReadFileToBuffer(const std::string &path, void *buffer, std::size_t n)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Limited to the file's length because read fails when it meets the end early. A file shorter
    // than n thus succeeds and leaves the rest of the buffer untouched.
    std::size_t want = std::min<std::size_t>(n, GetFileLength(path));
    return bool(in.read(static_cast<char *>(buffer), std::streamsize(want)));
}

// Empty pieces are dropped, so "a;;b" split at ";" gives a and b. An empty separator splits into
// single characters. Null or empty text clears the list and returns 0.
int SplitText(const char *text, std::list<std::string> &items, const std::string &separator)
{
    items.clear();
    if (!text || !*text)
        return 0;
    std::string s = text;
    if (separator.empty()) {
        for (char c : s)
            items.emplace_back(1, c);
        return int(items.size());
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t p = s.find(separator, start);
        std::string piece = s.substr(start, p == std::string::npos ? std::string::npos : p - start);
        if (!piece.empty())
            items.push_back(piece);
        if (p == std::string::npos)
            break;
        start = p + separator.size();
    }
    return int(items.size());
}

int SplitToVector(const char *text, std::vector<std::string> &items, const std::string &separator)
{
    std::list<std::string> l;
    SplitText(text, l, separator);
    items.assign(l.begin(), l.end());
    return int(items.size());
}

std::u16string ToWide(const std::string &text) { return fpd::StringToWString(text); }

std::string HexDump(const std::uint8_t *bytes, std::size_t n)
{
    std::string s;
    s.reserve(n * 3);
    // Two digits, a space and the terminating zero. F3 and 01 become "F3 01 ", with the last space
    // kept.
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X ", bytes[i]);
        s += b;
    }
    return s;
}

std::string LocalTimeText(const char *format)
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    // strftime returns 0 when the text does not fit the buffer, which gives an empty string.
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

}  // namespace rq

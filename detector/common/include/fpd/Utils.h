#pragma once
// Text, path, time and number utilities of the detector SDK family, and the two small
// value types DBTimeStamp and CDataBlock. Nothing here keeps state between calls, except
// the process-wide tick source.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "fpd/SdkPort.h"
#include "fpd/Text.h"
#include "fpd/WideFormat.h"

namespace fpd {

// ---- Text (conversions and cutting: Text.h) --------------------------------------------

// printf-style wide formatting, cut to 4095 characters.
template <class... A> WString FormatWString(const char16_t *fmt, const A &...a) {
    const LogArg list[] = {LogArg(a)..., LogArg(0)};
    return FormatWideArgs(fmt, list, sizeof...(A), 4095);
}

// Splits at the delimiter, dropping empty pieces; an empty text leaves the list untouched.
void SplitString(std::string text, char delimiter, std::vector<std::string> &out);
void SplitString(WString text, char16_t delimiter, std::vector<WString> &out);

// ---- Paths and files ('/' separates folders; trailing-separator tests accept '\') -----
WString AppendPathSeparator(const WString &path);
WString RemovePathSeparator(const WString &path);
WString GetParentFolder(const WString &path);
WString GetFileName(const WString &path);
WString GetLastPathName(const WString &path);
WString RemoveExtension(const WString &path);
bool PathExists(const WString &path);
bool CreateDirectories(const char16_t *path);
bool CopyFileOverwrite(WString source, WString target);
uint32_t GetFileSize32(const char16_t *path);  // 0 when the size cannot be read
bool GetDiskFreeMB(uint32_t &mb, const WString &path);

// Full paths of the running program, of the loaded library whose file name is given
// ("Morvane.so") and of the library that holds this code.
WString ExecutablePath();
WString ModulePath(const WString &moduleName);
WString ThisModulePath();
// Folder (with its trailing '/') of ModulePath(name), or of the program for an empty name.
WString ModuleDirectory(const WString &moduleName = WString());
// Path of a library loaded by name ("Zelvant.dll" -> "<folder of this library>/Zelvant.so").
std::string RuntimeLibraryBesideThisModule(const std::string &name);
// A library named in a configuration file: a plain module name ("PanelDriver",
// "PanelDriver.dll") or a path whose folder is ownFolder. Anything else (another folder, "..",
// a Windows path) would load a library from elsewhere and is refused.
bool IsAllowedModuleName(const std::string &name, const std::string &ownFolder);
// Four decimal parts of 0 to 255 separated by dots (the first part in the high byte); false for
// anything else.
bool ParseIPv4(const std::string &text, uint32_t &out);

// ---- System and time ---------------------------------------------------------------
uint32_t GetAvailableMemoryMB();
// Milliseconds of a monotonic clock, 32 bits, wrapping. The source can be replaced
// (tests set a fixed or wrapping counter); an empty function restores the clock.
uint32_t GetTickCount32();
void SetTickSource(std::function<uint32_t()> source);
uint32_t GetTickElapsed(uint32_t start);
// The length of one of the driver's fixed pauses (a flow's preparation, a panel's settling
// time): ms itself, or ms divided by the divisor tests set to shorten them all (1 restores).
uint32_t PauseMs(uint32_t ms);
void SetPauseDivisor(uint32_t divisor);
uint32_t GetTickSpan(uint32_t start, uint32_t end);
// Local time "YYYY-MM-DD HH:MM:SS.mmm" ("YYYY-MM-DD HH:MM:SS" at a whole second).
WString GetLocalTimeText();
// The same from compact ISO text "yyyymmddThhmmss[.ffffff]".
WString LocalTimeTextFromIso(const std::string &iso);
// Current local time as compact ISO text, the fraction omitted at a whole second.
std::string GetLocalTimeIsoString();

// ---- Validation and numbers --------------------------------------------------------
// out = the product of sizes taken from outside (files, frames); false, with out 0, when it
// does not fit in 64 bits.
inline bool CheckedProduct(std::initializer_list<uint64_t> factors, uint64_t &out) {
    uint64_t p = 1;
    for (uint64_t f : factors) {
        if (__builtin_mul_overflow(p, f, &p)) {
            out = 0;
            return false;
        }
    }
    out = p;
    return true;
}
bool IsValidIpAddress(const char16_t *text);
bool IsValidPath(const char16_t *text);
int RoundToInt(float value);

// ---- DBTimeStamp: eight 16-bit words, the layout of a Windows SYSTEMTIME ---------------
struct DBTimeStamp {
    uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0,
             milliseconds = 0;

    DBTimeStamp() = default;
    explicit DBTimeStamp(const std::string &text) { FromText(text); }
    // "YYYY-MM-DD HH:MM:SS.mmm"; malformed text zeroes every word but the day of week.
    void FromText(const std::string &text);
    std::string ToString() const;
    void SetNow();
    // Reads compact ISO text as SetNow does.
    void SetFromIso(const std::string &iso);
};
static_assert(sizeof(DBTimeStamp) == 16, "DBTimeStamp is eight 16-bit words");

// ---- CDataBlock: an owned byte buffer, copied deeply ---------------------------------
class CDataBlock {
public:
    uint8_t *data = nullptr;
    uint32_t length = 0;

    CDataBlock() = default;
    explicit CDataBlock(uint32_t len);
    CDataBlock(const void *bytes, uint32_t len);
    CDataBlock(const CDataBlock &other);
    CDataBlock(CDataBlock &&other) noexcept;
    ~CDataBlock();
    CDataBlock &operator=(const CDataBlock &other);
    CDataBlock &operator=(CDataBlock &&other) noexcept;

    void Assign(const CDataBlock &other);
    void Resize(uint32_t len);
    uint32_t Write(uint32_t offset, const void *bytes, uint32_t count);
    uint32_t WriteAt(uint32_t offset, const void *bytes, uint32_t count) { return Write(offset, bytes, count); }

private:
    void release();
};

// ---- Names used by the calibration module for the same routines ----------------------
inline WString EnsureTrailingSlash(const WString &p) { return AppendPathSeparator(p); }
inline WString DirectoryOf(const WString &p) { return GetParentFolder(p); }
inline WString FileNameOf(const WString &p) { return GetFileName(p); }
inline bool CreateDirectoryTree(const char16_t *p) { return CreateDirectories(p); }
inline bool GetFreeSpaceMB(const WString &p, int &mb) {
    uint32_t v = 0;
    if (!GetDiskFreeMB(v, p)) return false;
    mb = static_cast<int>(v);
    return true;
}
inline WString NarrowToWide(const char *t) { return AnsiToWString(t); }
inline WString NarrowToWide(const std::string &t) { return StringToWString(t); }
inline std::string WideToNarrowString(const WString &t) { return WStringToString(t); }
inline void SplitWideString(const WString &t, char16_t sep, std::vector<WString> &out) { SplitString(t, sep, out); }
inline uint32_t ElapsedMs(uint32_t start) { return GetTickElapsed(start); }
inline uint32_t TickDiff(uint32_t start, uint32_t end) { return GetTickSpan(start, end); }
inline DBTimeStamp ParseTimeStamp(const std::string &t) { return DBTimeStamp(t); }
inline std::string FormatTimeStamp(const DBTimeStamp &t) { return t.ToString(); }
inline void NowTimeStamp(DBTimeStamp &t) { t.SetNow(); }

}  // namespace fpd

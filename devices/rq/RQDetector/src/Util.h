#pragma once
// Path, file and text helpers of the RQ detector library.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace rq {

bool FolderExists(const std::string &path);
bool FileExists(const std::string &path);
std::string GetParentPath(const std::string &path, bool keepSeparator);
std::string GetFileName(const std::string &path);
std::string GetExtension(const std::string &path);
bool CreateFolderRecursive(const std::string &path);
std::uint64_t GetFileLength(const std::string &path);
// Full path of the host program's executable.
std::string GetModulePath();
// Folder of the host program, with a trailing '/'.
std::string GetModuleFolder();
void ListRawFiles(const std::string &folder, std::list<std::string> &files);
bool ReadFileToBuffer(const std::string &path, void *buffer, std::size_t n);
// Pieces between whole separators, empty pieces skipped; an empty separator splits characters.
int SplitText(const char *text, std::list<std::string> &items, const std::string &separator);
int SplitToVector(const char *text, std::vector<std::string> &items, const std::string &separator);
std::u16string ToWide(const std::string &text);
std::string HexDump(const std::uint8_t *bytes, std::size_t n);
// Local time formatted with strftime rules.
std::string LocalTimeText(const char *format);

}  // namespace rq

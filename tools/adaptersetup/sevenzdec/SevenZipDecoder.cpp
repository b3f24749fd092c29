// 7zDec.so: the installer's archive decoder, over libarchive.
// ExtractFiles(archive path, output folder ending in '/', progress callback) -> 0 done, 1 failed.
// Every entry must land inside the output folder: absolute paths, ".." and links fail the extraction.
#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <string>

namespace {

// Turns zero-terminated UTF-16 into UTF-8; a null pointer gives an empty string.
std::string toUtf8(const char16_t *text) {
  std::string out;
  for (; text && *text; ++text) {
    uint32_t c = *text;
    // Reading text[1] stays within the string: at worst it is the terminator, which fails the
    // range check.
    if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the second unit is then skipped.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
      ++text;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes of 4, 6 and 6 bits: 0x65E0 becomes E6 97 A0.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string toUtf16(const std::string &text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    uint32_t c = b;
    size_t n = 1;
    // The lead byte tells the length of the sequence and holds its top bits.
    if (b >= 0xF0) { c = b & 0x07; n = 4; }
    else if (b >= 0xE0) { c = b & 0x0F; n = 3; }
    else if (b >= 0xC0) { c = b & 0x1F; n = 2; }
    // The bound on i + k stops at the end of the text when the last sequence is cut short.
    for (size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      // The reverse of toUtf8: 0x1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// A relative path of plain components only.
bool confined(const std::string &path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  size_t start = 0;
  while (start <= path.size()) {
    // Both slashes separate components, because ExtractFiles later turns backslashes into slashes
    // and "a\..\b" would otherwise pass as one name.
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") return false;
    if (part.size() >= 2 && part[1] == ':') return false;  // a drive
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ExtractFiles(const char *archivePath, const char16_t *outputDir,
                                                                  void (*progress)(const char16_t *)) {
  if (!archivePath || !outputDir) return 1;
  std::string out = toUtf8(outputDir);
  if (out.empty()) return 1;
  // The target path is formed by plain concatenation, so the separator has to be there.
  if (out.back() != '/') out += '/';

  archive *in = archive_read_new();
  archive_read_support_format_7zip(in);
  archive_read_support_filter_all(in);
  archive *disk = archive_write_disk_new();
  archive_write_disk_set_options(disk, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                           ARCHIVE_EXTRACT_SECURE_SYMLINKS);  // entry names are checked above
  int result = 0;
  // A failed open skips the loop but still reaches the two frees at the end.
  if (archive_read_open_filename(in, archivePath, 1 << 16) != ARCHIVE_OK) result = 1;
  archive_entry *entry = nullptr;
  while (result == 0) {
    const int rc = archive_read_next_header(in, &entry);
    if (rc == ARCHIVE_EOF) break;
    // After a warning the entry can still be used; any other result ends the extraction.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      result = 1;
      break;
    }
    const char *name = archive_entry_pathname(entry);
    const mode_t type = archive_entry_filetype(entry);
    // A hard link can carry the type of a regular file and needs its own test; symbolic links fail
    // the type test. Entries written before a refusal stay on disk.
    if (!name || !confined(name) || archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) {
      result = 1;
      break;
    }
    std::string relative = name;
    for (char &c : relative)
      if (c == '\\') c = '/';
    // Called before the entry is written; the text is valid only during the call.
    if (progress) progress(toUtf16(relative).c_str());
    const std::string target = out + relative;
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_write_header(disk, entry) != ARCHIVE_OK) {
      result = 1;
      break;
    }
    const void *block;
    size_t size;
    la_int64_t offset;
    int r;
    while ((r = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK)
      if (archive_write_data_block(disk, block, size, offset) != ARCHIVE_OK) {
        // Marks a failed write so that the test after the loop, which accepts only the end of the
        // data, catches it as it does a failed read.
        r = ARCHIVE_FATAL;
        break;
      }
    if (r != ARCHIVE_EOF || archive_write_finish_entry(disk) != ARCHIVE_OK) result = 1;
  }
  archive_read_free(in);
  // Also closes the writer, which applies the folder times and permissions held back until the
  // files inside were written.
  archive_write_free(disk);
  return result;
}

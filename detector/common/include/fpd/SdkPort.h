#pragma once
// Ground rules shared by every library of the detector SDK family (panel driver,
// calibration module and their helpers).
//
// - 64-bit: the SDK core runs inside a 64-bit host, so every SDK library is 64-bit.
//   Binary records keep their field order; fields that hold pointers are
//   pointer-sized. Each binary record states its size in a static_assert beside it.
//   Records whose size differs from the 32-bit layout:
//     FpdImageRecord   24 -> 40 bytes (pixel and property-table pointers)
//     CmdParam         (data-block pointer) and every other record that carries a
//                      pointer grow the same way; their static_asserts say by how much.
//   Records without pointers keep their sizes: AttrValue 524, ImageProperty 528,
//   the detector-file header 1024, block heads 16.
// - Wide text that crosses a binary interface is UTF-16 (char16_t, std::u16string).
//   Narrow text ("ANSI code page") is UTF-8, converted explicitly; the process locale
//   is never switched.
// - Log formats written with "%s" for wide text stay as they are; the log layer
//   formats its arguments type-safely (see WideFormat.h).
// - Paths use '/'; helpers that test for a trailing separator accept '\' as well.
// - Libraries loaded by name are "<Name>.so" (quillon::platform::runtimeLibraryName),
//   looked up beside the library that loads them (see ModuleDirectory()).
// - Critical sections are recursive mutexes; tick counts come from a monotonic clock
//   behind an injectable source (SetTickSource) so wrap-around can be tested; thread
//   priorities are not applied.
#include <cstdint>
#include <mutex>
#include <string>

namespace fpd {

using WString = std::u16string;

// A critical section: recursive, like the Win32 one it replaces.
using CSectionLock = std::recursive_mutex;
using CAutoLock = std::lock_guard<std::recursive_mutex>;

// SDK error codes used by the shared ground.
enum SdkCode : int {
    kOk = 0,
    kTaskPending = 1,
    kOpenFileFailed = 11,
    kInvalidFileFormat = 16,
    kInvalidParamType = 19,
    kInvalidParamValue = 20,
    kNotEnoughDiskSpace = 37,
};

}  // namespace fpd

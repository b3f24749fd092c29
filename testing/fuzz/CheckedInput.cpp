// Linked into every fuzz harness (cmake/QuillonFuzz.cmake): the harness's own entry point is
// compiled under another name, and this one runs it inside a leak check of the one input.
#include <cstddef>
#include <cstdint>

#include "InputLeakCheck.h"

#undef LLVMFuzzerTestOneInput

extern "C" int quillonFuzzOneInput(const uint8_t *data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const quillon::fuzz::InputLeakCheck leaks;
    return quillonFuzzOneInput(data, size);
}

// Feeds arbitrary blocks to the native-transfer bitmap conversion.
#include "Twain/CDIB.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const CDIB dib = CDIB::fromPacked(data, size);
    const QImage image = dib.toImage();
    if (!dib.isNull() && (image.width() != dib.width() || image.height() != dib.height()))
        __builtin_trap();
    return 0;
}

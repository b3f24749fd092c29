/*
 * Checks an image's declared dimensions against fixed ranges and the caller's sample limit, and
 * sets the two outputs only when every check has passed.
 */
#include "SizeCheck.h"

namespace brixdcm {

bool declaredImageSize(const DeclaredImage &image, std::uint64_t maxSamples, std::uint64_t &samples,
                       std::uint64_t &bytes)
{
    if (image.rows == 0 || image.rows > 0xFFFF || image.columns == 0 || image.columns > 0xFFFF)
        return false;
    if (image.samplesPerPixel < 1 || image.samplesPerPixel > 4)
        return false;
    if (image.frames < 1 || image.frames > 0x7FFFFFFF)
        return false;
    if (image.bitsAllocated < 1 || image.bitsAllocated > 64)
        return false;
    std::uint64_t count = 0, bits = 0;
    if (!checkedProduct({image.rows, image.columns, image.samplesPerPixel, image.frames}, count) || count > maxSamples)
        return false;
    if (!checkedProduct({count, image.bitsAllocated}, bits))
        return false;
    samples = count;
    // Rounds the total up, not each sample: three samples of 12 bits are 36 bits, so 4 + 1 = 5
    // bytes.
    bytes = bits / 8 + (bits % 8 ? 1 : 0);
    return true;
}

}  // namespace brixdcm

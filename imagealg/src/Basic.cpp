/*
 * Implements the basic adjustments: turning, inverting, tone curves, emboss, edge sharpening and
 * false colour. Tone curves on grey images are computed once per possible pixel value and applied
 * by table lookup, so their cost per pixel does not depend on the formula. Emboss and the grey
 * colour map split the image into rows for parallel work, where each task writes only its own
 * output rows. What happens to an unsupported pixel type differs by function: a copy, a black
 * image or an empty matrix.
 */
#include "brixImage.h"
#include "Internal.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using brix::mapTable16;

namespace {

// Maps an 8- or 16-bit single-channel image through a table built per value.
template <typename Fn>
cv::Mat mapByValue(const cv::Mat& image, Fn valueOf)
{
    // valueOf runs once per possible value, not per pixel, and its result is clamped to the pixel
    // range. Everything that is not CV_8UC1 is treated as 16-bit grey, so callers must check
    // isGrey8or16 first.
    cv::Mat out;
    if (image.type() == CV_8UC1) {
        cv::Mat lut(1, 256, CV_8UC1);
        for (int v = 0; v < 256; ++v)
            lut.at<uchar>(v) = cv::saturate_cast<uchar>(valueOf(v));
        cv::LUT(image, lut, out);
    } else {
        std::vector<std::uint16_t> lut(65536);
        for (int v = 0; v < 65536; ++v)
            lut[v] = cv::saturate_cast<std::uint16_t>(valueOf(v));
        mapTable16(image, out, lut);
    }
    return out;
}

bool isGrey8or16(const cv::Mat& image)
{
    return image.type() == CV_8UC1 || image.type() == CV_16UC1;
}

} // namespace

cv::Mat brix_flip(cv::Mat image, int flipCode)
{
    if (image.empty())
        return image;
    cv::Mat out;
    cv::flip(image, out, flipCode);
    return out;
}

cv::Mat brix_rotate(cv::Mat image, int angle)
{
    if (image.empty())
        return image;
    cv::Mat out;
    switch (angle) {
    // A clone keeps the result independent of the caller's pixels, as in the other cases. Angles
    // count counterclockwise, and only these four values are accepted: 360 or -90 gives an empty
    // matrix.
    case 0:
        return image.clone();
    case 90: // transpose, then mirror top to bottom
        cv::rotate(image, out, cv::ROTATE_90_COUNTERCLOCKWISE);
        return out;
    case 180:
        cv::flip(image, out, -1);
        return out;
    case 270: // transpose, then mirror left to right
        cv::rotate(image, out, cv::ROTATE_90_CLOCKWISE);
        return out;
    default:
        return cv::Mat();
    }
}

cv::Mat brix_Reserse(cv::Mat image)
{
    if (image.empty())
        return image;
    if (!isGrey8or16(image))
        return image.clone();
    cv::Mat out;
    // Flipping all bits of an unsigned value equals maximum minus value: 10 becomes 245 in 8 bits,
    // 0 becomes 65535 in 16 bits.
    cv::bitwise_not(image, out);
    return out;
}

cv::Mat brix_contrast(cv::Mat image, int value)
{
    if (image.empty())
        return image;
    if (!isGrey8or16(image))
        return cv::Mat::zeros(image.size(), image.type());

    // M is the largest pixel value, P the midpoint, S spreads 0..100 over twice P, and invP is
    // 1/P. The four must change together.
    const bool wide = image.type() == CV_16UC1;
    const int M = wide ? 65535 : 255;
    const int P = wide ? 32768 : 128;
    const double S = wide ? 655.36 : 2.56;
    const double invP = wide ? 3.0517578125e-05 : 0.0078125;

    // t runs from -P to P. A value of 50 gives t = 0, which takes the stretching branch with gain
    // 1 and leaves the image unchanged.
    int t;
    if (value <= 0)
        t = -P;
    else if (value >= 100)
        t = P;
    else
        t = static_cast<int>(value * S - P);

    if (t < 0) {
        // k is the share of the distance to the midpoint that is removed. With 8 bits and value
        // 25, t = -64 and k = 0.5, so 228 becomes 178 and 28 becomes 78. At value 0, k is 1 and
        // the whole image turns into flat grey P.
        const double k = 1.0 - (t + P) * invP;
        return mapByValue(image, [=](int v) {
            if (v > P)
                return static_cast<int>(v - (v - P) * k);
            return static_cast<int>(v + (P - v) * k);
        });
    }
    // Stretches the range t..M-t over 0..M. With 8 bits and value 75, t = 64 and gain = 255/127,
    // so 100 becomes 72, values up to 64 become 0 and values from 191 become 255.
    const float gain = static_cast<float>(M) / (static_cast<float>(M) - static_cast<float>(2 * t));
    return mapByValue(image, [=](int v) {
        // The order of the two tests matters at value 100: t = 128 exceeds M - t = 127 and gain is
        // negative, but one of the tests catches every value, leaving a hard threshold that sends
        // 128 to black and 129 to white.
        if (v <= t)
            return 0;
        if (v >= M - t)
            return M;
        return static_cast<int>(gain * static_cast<float>(v - t));
    });
}

cv::Mat brix_luminance(cv::Mat image, int value)
{
    if (image.empty())
        return image;
    // The offset stays 0 for types other than 8- and 16-bit grey. For 8 bits, value 75 gives 75 *
    // 2.4 - 120 = 60, so a pixel of 200 saturates at 255.
    int offset = 0;
    if (image.type() == CV_8UC1) {
        if (value <= 0)
            offset = -120;
        else if (value >= 100)
            offset = 120;
        else
            offset = static_cast<int>(value * 2.4 - 120);
    } else if (image.type() == CV_16UC1) {
        if (value <= 0)
            offset = -30720;
        else if (value >= 100)
            offset = 30720;
        else
            offset = static_cast<int>(value * 616.8 - 30720);
    }
    cv::Mat out;
    if (image.channels() == 1) {
        // Same saturated sum as adding a constant matrix, without building it.
        if (offset >= 0)
            cv::add(image, cv::Scalar(offset), out);
        else
            cv::subtract(image, cv::Scalar(-offset), out);
        return out;
    }
    // Multi-channel images get no brightness change; adding zeros only produces an independent
    // copy.
    cv::add(image, cv::Mat::zeros(image.size(), image.type()), out);
    return out;
}

cv::Mat brix_Gamma(cv::Mat image, float gamma)
{
    if (image.empty())
        return image;
    if (!isGrey8or16(image))
        return cv::Mat();

    // x is kept within 0.250001..5 so that x - 0.25 below stays positive and the logarithm finite.
    float x;
    if (gamma <= 0.0f) {
        x = 0.250001f;
    } else if (gamma <= 1.0f) {
        const float cube = gamma * gamma * gamma;
        x = static_cast<float>(0.75 * cube + 0.250001);
    } else {
        x = std::min(gamma, 5.0f);
    }
    // A larger gamma gives a smaller exponent and so a brighter image: gamma 0 gives about 6.3,
    // gamma 1 about 0.92 and gamma 5 about 0.19. With gamma 1, the 8-bit value 128 becomes 135.
    const float e = static_cast<float>(0.1 - std::log((x - 0.25) / 6.0) / 2.5257);

    cv::Mat out;
    if (image.type() == CV_8UC1) {
        cv::Mat lut(1, 256, CV_8UC1);
        for (int i = 0; i < 256; ++i) {
            // Scaling to 0..1 before the power keeps both ends fixed, as the exponent is positive:
            // 0 stays 0 and 255 stays 255.
            const float u = static_cast<float>(i / 255.0);
            const float f = static_cast<float>(std::pow(static_cast<double>(u), static_cast<double>(e)));
            lut.at<uchar>(i) = cv::saturate_cast<uchar>(f * 255.0f);
        }
        cv::LUT(image, lut, out);
        return out;
    }
    mapTable16(image, out, brix::gammaTable16(e));
    return out;
}

namespace {

// One block of rows of the emboss image: the input's border, inside it
// (I(r+1, k+1) - I(r, k-1)) x level, saturated.
template <typename T, typename Wide>
void embossBlock(const cv::Mat& in, cv::Mat& block, int r0, Wide level)
{
    // Wide must hold the largest difference times the clamped level: 255 * 65536 fits an int, but
    // 65535 * 65536 does not, which is why 16-bit pixels use long long.
    constexpr Wide top = std::numeric_limits<T>::max();
    const int cols = in.cols;
    for (int i = 0; i < block.rows; ++i) {
        const int r = r0 + i;
        const T* row = in.ptr<T>(r);
        T* out = block.ptr<T>(i);
        // These pixels lack a neighbour on the diagonal, so the row is copied as it is.
        if (r == 0 || r == in.rows - 1 || cols < 3) {
            std::copy(row, row + cols, out);
            continue;
        }
        const T* below = in.ptr<T>(r + 1);
        out[0] = row[0];
        out[cols - 1] = row[cols - 1];
        int k = 1;
#if CV_SIMD128
        if constexpr (sizeof(T) == 1) {
            // |difference x level| <= 255 x 128 fits 16-bit lanes; the pack saturates to 0..255.
            if (level >= -128 && level <= 128) {
                const cv::v_int16x8 gain = cv::v_setall_s16(static_cast<short>(level));
                // The load from below ends at index k + 16, so this bound keeps it on the last
                // column at most.
                for (; k + 16 <= cols - 1; k += 16) {
                    cv::v_uint16x8 b0, b1, a0, a1;
                    cv::v_expand(cv::v_load(below + k + 1), b0, b1);
                    cv::v_expand(cv::v_load(row + k - 1), a0, a1);
                    const cv::v_int16x8 d0 = cv::v_reinterpret_as_s16(b0) - cv::v_reinterpret_as_s16(a0);
                    const cv::v_int16x8 d1 = cv::v_reinterpret_as_s16(b1) - cv::v_reinterpret_as_s16(a1);
                    cv::v_store(out + k, cv::v_pack_u(cv::v_mul_wrap(d0, gain), cv::v_mul_wrap(d1, gain)));
                }
            }
        } else {
            // The difference (|d| <= 65535) and the level (|level| <= 65536) are exact
            // in single precision; a product is exact below 2^24 and any larger one
            // saturates either way, so clamping the float product gives the same value.
            const cv::v_float32x4 gain = cv::v_setall_f32(static_cast<float>(level));
            const cv::v_float32x4 zero = cv::v_setzero_f32();
            const cv::v_float32x4 full = cv::v_setall_f32(65535.0f);
            // Clamping to 0..65535 comes before rounding, so that a large product cannot overflow
            // the 32-bit integer lanes.
            const auto scaled = [&](const cv::v_uint32x4& b, const cv::v_uint32x4& a) {
                const cv::v_int32x4 d = cv::v_reinterpret_as_s32(b) - cv::v_reinterpret_as_s32(a);
                return cv::v_round(cv::v_min(cv::v_max(cv::v_cvt_f32(d) * gain, zero), full));
            };
            for (; k + 8 <= cols - 1; k += 8) {
                cv::v_uint32x4 b0, b1, a0, a1;
                cv::v_expand(cv::v_load(below + k + 1), b0, b1);
                cv::v_expand(cv::v_load(row + k - 1), a0, a1);
                cv::v_store(out + k, cv::v_pack_u(scaled(b0, a0), scaled(b1, a1)));
            }
        }
#endif
        // Finishes the columns the vector loop left over, or does all inner columns without SIMD.
        // With 120 below right, 100 above left and level 5 the result is 100; with level -5 it is
        // clamped to 0.
        for (; k < cols - 1; ++k) {
            const Wide v = (static_cast<Wide>(below[k + 1]) - static_cast<Wide>(row[k - 1])) * level;
            out[k] = static_cast<T>(std::min(std::max(v, Wide(0)), top));
        }
    }
}

template <typename T, typename Wide>
cv::Mat emboss(const cv::Mat& in, int level)
{
    // Beyond +-65536 every non-zero difference saturates either way.
    const Wide gain = static_cast<Wide>(std::min(std::max(level, -65536), 65536));
    cv::Mat out(in.size(), in.type());
    constexpr int kBlock = 16;
    // Rounds up so that the last partial block is included: 40 rows give 3 blocks, the last with 8
    // rows.
    const int blocks = (in.rows + kBlock - 1) / kBlock;
    cv::parallel_for_(cv::Range(0, blocks), [&](const cv::Range& range) {
        // The scratch block belongs to one task and is reused for its blocks. Reading the row
        // below a block's end is fine across tasks because the input is only read.
        cv::Mat e(kBlock, in.cols, in.type());
        for (int b = range.start; b < range.end; ++b) {
            const int r0 = b * kBlock;
            const int n = std::min(kBlock, in.rows - r0);
            cv::Mat block = e.rowRange(0, n);
            embossBlock<T, Wide>(in, block, r0, gain);
            // dst is a header over the rows of out with the right size and type, so addWeighted
            // writes in place instead of allocating. A flat area of 100 has emboss 0 and ends at
            // 90; an emboss of 100 there gives 130.
            cv::Mat dst = out.rowRange(r0, r0 + n);
            cv::addWeighted(in.rowRange(r0, r0 + n), 0.9, block, 0.4, 0.0, dst);
        }
    });
    return out;
}

} // namespace

cv::Mat brix_Emboss(cv::Mat image, int level)
{
    if (image.empty())
        return image;
    if (image.type() == CV_8UC1)
        return emboss<std::uint8_t, int>(image, level);
    if (image.type() == CV_16UC1)
        return emboss<std::uint16_t, long long>(image, level);
    return image.clone();
}

cv::Mat brix_EnhanceEdge(cv::Mat image, int level)
{
    if (image.empty())
        return image;
    // Levels 1 to 5 give 1.5 to 5.5; any other level leaves 0 and returns a plain copy.
    double amount = 0.0;
    if (level >= 1 && level <= 5)
        amount = level + 0.5;
    if (amount == 0.0)
        return image.clone();
    // The blur grows with image width, 10 pixels for 2200 columns, so the effect looks alike at
    // different resolutions. The empty kernel size lets OpenCV derive it from sigma.
    const double sigma = image.cols / 220.0;
    cv::Mat blurred;
    cv::GaussianBlur(image, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    cv::Mat out;
    // Adds amount times the difference from the blur, saturated. At level 2 a pixel of 120 over a
    // blur of 100 becomes 3.5 * 120 - 2.5 * 100 = 170.
    cv::addWeighted(image, 1.0 + amount, blurred, -amount, 0.0, out);
    return out;
}

cv::Mat brix_ApplyColormap(cv::Mat image)
{
    if (image.empty())
        return image;
    if (!isGrey8or16(image)) {
        // applyColorMap takes only 8-bit input, so 16-bit channels are scaled down first, in a
        // copy.
        cv::Mat copy = image.clone();
        if (copy.depth() == CV_16U)
            copy.convertTo(copy, CV_8U, 1.0 / 255.0);
        cv::Mat out;
        cv::applyColorMap(copy, out, cv::COLORMAP_JET);
        return out;
    }
    // The colour map is a function of the grey value: map every grey value once,
    // then look each pixel up (through the 16-to-8-bit conversion for 16 bits).
    cv::Mat ramp(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v)
        ramp.at<uchar>(v) = static_cast<uchar>(v);
    cv::Mat colours;
    cv::applyColorMap(ramp, colours, cv::COLORMAP_JET);
    // Each colour as 4 bytes (blue, green, red, 0): one 4-byte store per pixel,
    // the next pixel overwriting the spare byte; the last pixel of a row is 3 bytes.
    std::uint32_t colour[256];
    for (int v = 0; v < 256; ++v) {
        const cv::Vec3b c = colours.at<cv::Vec3b>(v);
        // Packing through bytes and memcpy keeps the blue, green, red order in memory whatever the
        // machine's byte order.
        const std::uint8_t bytes[4] = {c[0], c[1], c[2], 0};
        std::memcpy(&colour[v], bytes, 4);
    }
    cv::Mat out(image.size(), CV_8UC3);
    const bool wide = image.type() == CV_16UC1;
    std::vector<std::uint32_t> colour16; // 16-bit value -> colour of its 8-bit conversion
    if (wide) {
        // Joining both lookups into one table means a 16-bit pixel costs a single access in the
        // loop.
        const std::vector<std::uint8_t> to8 = brix::eightBitTable();
        colour16.resize(65536);
        for (int v = 0; v < 65536; ++v)
            colour16[v] = colour[to8[v]];
    }
    const int cols = image.cols;
    // The stripe hint is about one task per 262144 pixels: a 1024 x 1024 image asks for 4, and
    // small images are not split.
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& range) {
        for (int r = range.start; r < range.end; ++r) {
            std::uint8_t* o = out.ptr<std::uint8_t>(r);
            std::uint32_t last;
            if (wide) {
                const std::uint16_t* p = image.ptr<std::uint16_t>(r);
                const std::uint32_t* c16 = colour16.data();
                // Stops before the last pixel because a 4-byte store there would run one byte past
                // the row's 3 * cols bytes, into the next row or beyond the buffer.
                for (int k = 0; k < cols - 1; ++k)
                    std::memcpy(o + 3 * k, &c16[p[k]], 4);
                last = c16[p[cols - 1]];
            } else {
                const std::uint8_t* p = image.ptr<std::uint8_t>(r);
                for (int k = 0; k < cols - 1; ++k)
                    std::memcpy(o + 3 * k, &colour[p[k]], 4);
                last = colour[p[cols - 1]];
            }
            std::memcpy(o + 3 * (cols - 1), &last, 3);
        }
    }, image.total() / 262144.0);
    return out;
}

// OstraDecoder: decoding, plate clipping and normalisation of Ostra plate scans. The class has
// no data; callers construct it on the stack or as a member.
#pragma once

#include <opencv2/core.hpp>

#include <QByteArray>

#if defined(_WIN32)
#  if defined(OSTRADECODER_BUILD)
#    define OSTRADECODER_EXPORT __declspec(dllexport)
#  else
#    define OSTRADECODER_EXPORT __declspec(dllimport)
#  endif
#else
#  define OSTRADECODER_EXPORT __attribute__((visibility("default")))
#endif

class OSTRADECODER_EXPORT OstraDecoder
{
public:
    // Decodes a whole scan stream and clips the plate with the grey threshold (0..255). The
    // result is always CV_16UC1; a stream without a whole row gives the blank plate
    // (1000 x 800 of 65535). With the debug switch QUILLON_DEBUG_IMAGE_DIR set to a folder, the
    // result is also written there as "1_out16bit_yuanshitu.png".
    cv::Mat DecodeOstra(QByteArray &raw, int threshold);

    // Clips the plate out of whole rows of rowBytes bytes (16-bit little-endian pixels). A row
    // length that is odd or below 200, or a buffer without a whole row, gives the blank plate.
    cv::Mat ImageClipping(QByteArray &rows, int threshold, int rowBytes);

    // Normalises a 16-bit plate image for display: brix_InitKovoImg (which sets level), then
    // inverted and gamma-corrected at 0.6.
    cv::Mat brix_NewInitOstraImg(cv::Mat image, int &level);
};

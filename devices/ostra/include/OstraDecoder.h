// OstraDecoder: decoding and normalisation of Ostra plate scans. The class has no data; callers
// construct it on the stack or as a member.
#pragma once

#include <opencv2/core.hpp>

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
    // Normalises a 16-bit plate image for display: brix_InitKovoImg (which sets level), then
    // inverted and gamma-corrected at 0.6.
    cv::Mat brix_NewInitOstraImg(cv::Mat image, int &level);
};

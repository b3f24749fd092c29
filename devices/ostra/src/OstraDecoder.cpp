#include "OstraDecoder.h"

#include <brixImage.h>

cv::Mat OstraDecoder::brix_NewInitOstraImg(cv::Mat image, int &level)
{
    image = brix_InitKovoImg(image, level);
    return brix_Gamma(brix_Reserse(image), 0.6f);
}

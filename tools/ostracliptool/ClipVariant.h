// The clip tool's own decoding of a raw scan: the decoder's row rules without the head-count
// ceiling, and the clipping variant that shows every stage and never gives the blank plate.
#pragma once

#include "ostra/Clip.h"

#include <QByteArray>

namespace cliptool {

// brix_InitKovoImg's behaviour under the name the tool uses.
cv::Mat brix_InitOstraImg(cv::Mat image, int &level);

// brix_InitOstraImg, then gamma 1.0, no inversion.
cv::Mat normalise(const cv::Mat &image);

// Rows of the stream, clipped by the variant; empty when the stream holds no whole row.
cv::Mat decodeAndClip(const QByteArray &raw, int threshold, const ostra::StageHook &show);

}  // namespace cliptool

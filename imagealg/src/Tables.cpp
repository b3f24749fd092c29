#include "Internal.h"

#include <opencv2/core/utility.hpp>

namespace brix {

void mapTable16(const cv::Mat& src, cv::Mat& dst, const std::vector<std::uint16_t>& table)
{
    CV_Assert(src.type() == CV_16UC1 && table.size() == 65536);
    dst.create(src.size(), CV_16UC1);
    const std::uint16_t* lut = table.data();
    const int cols = src.cols;
    cv::parallel_for_(cv::Range(0, src.rows), [&](const cv::Range& range) {
        for (int r = range.start; r < range.end; ++r) {
            const std::uint16_t* in = src.ptr<std::uint16_t>(r);
            std::uint16_t* out = dst.ptr<std::uint16_t>(r);
            for (int k = 0; k < cols; ++k)
                out[k] = lut[in[k]];
        }
    }, src.total() / 262144.0);
}

} // namespace brix

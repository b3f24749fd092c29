/*
 * Repairs marked line segments along image rows and removes row patterns, in place on a 16-bit
 * image. SetUp fills in defaults, checks the windows against the mirrored border and allocates the
 * buffers; Apply does nothing until that has succeeded. Both stages start from the residual of a
 * guided self-filter: one counts outstanding pixels along a row to mark lines, the other smooths
 * the residual along the row and subtracts it. Steps hand results on in member buffers, several of
 * them reused for different purposes, so their order matters and one object can process only one
 * image at a time.
 */
#include "morvane/OdmlFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace morvane {
namespace {

// Offsets of a window of n samples around a position: n/2 - n + 1 ... n/2.
struct Span {
    int lo, hi;
};
// n = 7 gives -3 ... 3 and n = 8 gives -3 ... 4, so an even window reaches one sample further
// forward.
Span SamplesSpan(int n) { return Span{n / 2 - n + 1, n / 2}; }

struct Range {
    int begin, end;
};
// The last lane also takes the remainder: 10 rows over 4 lanes begin at 0, 2, 4 and 6. With fewer
// rows than lanes the earlier ranges are empty.
Range LaneRange(int count, int lanes, int lane) {
    const int part = count / lanes;
    return Range{lane * part, lane == lanes - 1 ? count : (lane + 1) * part};
}

int Reach(Span s) { return std::max(s.hi, -s.lo); }

}  // namespace

// Works on a copy, so the caller's record is unchanged. A zero in the fields tested below counts
// as not set and is replaced by a default.
OdmlParameters OdmlFilter::LoadParameters(const OdmlParameters &record) {
    OdmlParameters p = record;
    for (int i = 0; i < 4; ++i) {
        // Two zero radii would make the guided pass a no-op, so a radius of 1 is put in: along the
        // row for index 2, down the column for the others.
        if (p.PA[i] == 0 && p.PB[i] == 0) {
            p.PA[i] = i == 2 ? 1 : 0;
            p.PB[i] = i == 2 ? 0 : 1;
        }
        if (p.PK[i] == 0) p.PK[i] = 65535;
        if (p.PF[i] == 0) p.PF[i] = 128;
        if (p.PG[i] == 0) p.PG[i] = 98;
    }
    if (p.PPA == 0) p.PPA = 1;
    if (p.PPB == 0) p.PPB = 2;
    // CorrectLines sorts this many samples in a fixed array, hence the upper bound.
    p.PS = p.PS == 0 ? 7 : uint8_t(std::clamp<int>(p.PS, 3, 31));
    if (p.WB == 0) p.WB = 16;
    if (p.WC == 0) p.WC = 64;
    p.WD = 0;
    if (p.WK == 0) p.WK = 4000;
    if (p.WL == 0) p.WL = 65535;
    if (p.WPA == 0) p.WPA = 1;
    if (p.WPB == 0) p.WPB = 16;
    if (p.WPK == 0) p.WPK = 65535;
    // In this mode WPC2 and WPD2 decide the size of the exclusion window, and what WPC and WPD
    // held is overwritten.
    if (p.EnableControlTrailing) {
        p.WPC = p.WPC2 ? p.WPC2 : 5;
        p.WPD = p.WPD2 ? p.WPD2 : 5;
    } else {
        if (p.WPC == 0) p.WPC = 10;
        if (p.WPD == 0) p.WPD = 10;
    }
    return p;
}

// The guided, line and row passes return without output when their window exceeds the border.
// Testing the same limits here turns such a setting into a failed SetUp instead of a step that is
// silently skipped.
bool OdmlFilter::WindowsFit() const {
    const OdmlParameters &p = p_;
    if (W_ < 3 || H_ < 3) return false;
    auto guided = [&](int rx, int ry, int32_t eps) {
        if (rx == 0 && ry == 0) return true;
        if (eps <= 0 || ry > padY_) return false;
        // The two-dimensional pass reads every second column, so its reach along the row is twice
        // rx.
        return (ry == 0 ? rx : 2 * rx) <= padX_;
    };
    // Horizontal reach of a line window of n samples along a row sequence.
    auto lineReach = [&](int n) {
        // The added sample is the one read when the window slides. A window of 128 samples needs
        // 65 columns of border, or 130 when IsDual splits the row into even and odd columns.
        if (!p.IsDual) return Reach(SamplesSpan(n)) + 1;
        return (n & ~1) + 2;
    };
    auto box = [&](int rows, int cols, int colStep, int factor) {
        // The factor is 2 when the mask is also closed, since that dilation may start from sources
        // inside the border. The additional colStep covers the sliding step.
        return factor * Reach(SamplesSpan(rows)) <= padY_ && factor * colStep * Reach(SamplesSpan(cols)) + colStep <= padX_;
    };
    if (p.EnableP) {
        if (!guided(p.PA[0], p.PB[0], p.PK[0]) || !guided(p.PA[1], p.PB[1], p.PK[1])) return false;
        if (lineReach(p.PF[0]) > padX_ || lineReach(p.PF[1]) > padX_) return false;
        if (!p.PP) {
            if (!guided(p.PA[2], p.PB[2], p.PK[2]) || !guided(p.PA[3], p.PB[3], p.PK[3])) return false;
            if (lineReach(p.PF[2]) > padX_ || !box(p.PPA, p.PPB, 1, 1)) return false;
        }
    }
    if (p.EnableW) {
        if (!guided(p.WA, p.WB, p.WK)) return false;
        if (p.WC && (p.WL <= 0 || step() * p.WC + 1 > padX_)) return false;
        if (p.WP != 2) {
            if (!guided(p.WPA, p.WPB, p.WPK)) return false;
            if (!box(p.WPD, p.WPC, step(), p.WPG ? 2 : 1)) return false;
        }
    }
    return true;
}

// Returns 0 on success and -1 on failure. ready_ is -1 only after a complete setup, so a failed
// call, even after an earlier good one, leaves Apply without effect.
int OdmlFilter::SetUp(int width, int height, const OdmlParameters &record) {
    ready_ = 1;
    p_ = LoadParameters(record);
    if (width <= 0 || height <= 0) return -1;
    W_ = width;
    H_ = height;
    padX_ = W_ / 2;
    padY_ = H_ / 2;
    const int64_t n = int64_t(W_) * int64_t(H_);
    // The limit on one plane of doubles also keeps the pixel count below 2^29, so N_ fits an int.
    if (n * int64_t(sizeof(double)) > int64_t(UINT32_MAX)) return -1;
    N_ = int(n);
    if (!WindowsFit()) return -1;
    try {
        valueTable_.resize(65536);
        halfTable_.resize(65536);
        for (int i = 0; i < 65536; ++i) {
            valueTable_[std::size_t(i)] = i;
            // The added half turns the later truncation in RemoveRowPattern into rounding to
            // nearest.
            halfTable_[std::size_t(i)] = i + 0.5;
        }
        const std::size_t N = std::size_t(N_), Wz = std::size_t(W_);
        for (int l = 0; l < 2; ++l)
            for (int k = 0; k < 2; ++k) {
                // Each of the two lanes owns a pair of running sums. They have full width because
                // in the two-dimensional pass both lanes keep every column.
                accI_[l][k].assign(Wz, 0);
                accD_[l][k].assign(Wz, 0.0);
            }
        a_.assign(N, 0.0);
        b_.assign(N, 0.0);
        detail_.assign(N, 0.0);
        for (auto *m : {&lineMask_, &above_, &below_, &exclusion_, &saturation_, &scratch_, &seed_, &hitRows_})
            m->assign(m == &hitRows_ ? 4 * Wz : N, 0);
        filled_.assign(N, 0);
        nextFree_.assign(Wz, 0);
        // One row of counters for each lane of Erode, which runs with at most six.
        laneCounts_.assign(6 * Wz, 0);
        diff_.assign(std::size_t(W_ + 2 * padX_ + 4), 0);
        rowMap_.resize(std::size_t(H_ + 2 * padY_));
        colMap_.resize(std::size_t(W_ + 2 * padX_));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    for (int r = -padY_; r < H_ + padY_; ++r)
        rowMap_[std::size_t(r + padY_)] = r < 0 ? -r : (r >= H_ ? 2 * H_ - r - 2 : r);
    for (int c = -padX_; c < W_ + padX_; ++c) {
        int m;
        if (c >= 0 && c < W_) {
            m = c;
        } else if (!p_.IsDual) {
            m = c < 0 ? -c : 2 * W_ - c - 2;
        } else {
            const int rem = c % 2;  // takes the sign of c
            // The mirror must not mix even and odd columns. Column -1 reads 3 and -2 reads 2; at a
            // width of 100, column 100 reads 96 and 101 reads 97.
            m = c < 0 ? -c - 2 * rem : 2 * W_ - c - 4 + 2 * rem;
        }
        colMap_[std::size_t(c + padX_)] = std::clamp(m, 0, W_ - 1);
    }
    clipLevel_ = 0;
    // Set last, when every buffer and map is complete.
    ready_ = -1;
    return 0;
}

void OdmlFilter::Release() {
    ready_ = 1;
    // Swapping with an empty vector gives the memory back, which clear() would not guarantee. A
    // new SetUp is needed before the next Apply.
    for (auto *v : {&valueTable_, &halfTable_, &a_, &b_, &detail_}) std::vector<double>().swap(*v);
    for (int l = 0; l < 2; ++l)
        for (int k = 0; k < 2; ++k) {
            std::vector<int64_t>().swap(accI_[l][k]);
            std::vector<double>().swap(accD_[l][k]);
        }
    for (auto *m : {&lineMask_, &above_, &below_, &exclusion_, &saturation_, &scratch_, &seed_, &hitRows_})
        std::vector<uint8_t>().swap(*m);
    std::vector<uint16_t>().swap(filled_);
    std::vector<int32_t>().swap(nextFree_);
    std::vector<int64_t>().swap(laneCounts_);
    std::vector<int32_t>().swap(diff_);
    std::vector<int32_t>().swap(rowMap_);
    std::vector<int32_t>().swap(colMap_);
    clipLevel_ = 0;
}

template <typename F>
void OdmlFilter::Lanes(int lanes, F &&f) {
    using Fn = std::remove_reference_t<F>;
    // The workers receive only the address of f. That is enough because Run waits for all lanes
    // before it returns.
    pool_.Run(lanes, [](void *context, int lane) { (*static_cast<Fn *>(context))(lane); }, &f);
}

// Line detection comes first and leaves lineMask_ behind; the repair and the row stage then change
// the image in the order IsFirstP selects. Without a successful SetUp, or with both stages
// disabled, the image is left as it is.
void OdmlFilter::Apply(uint16_t *image, bool clip) {
    if (!image || ready_ != -1 || (!p_.EnableP && !p_.EnableW)) return;
    // The clipped pixels have to be recorded before any step changes the image.
    if (clip) FindClipLevel(image);
    if (p_.EnableP) {
        GuidedDetail(image, p_.PA[0], p_.PB[0], p_.PK[0], false, 0);
        DetectLines(p_.PF[0], p_.PG[0], true, p_.PT[0]);
        FillLinePixels(image);
        // The second detection works on the image with the first lines already filled, and adds
        // its finds to the same mask.
        GuidedDetail(filled_.data(), p_.PA[1], p_.PB[1], p_.PK[1], false, 0);
        DetectLines(p_.PF[1], p_.PG[1], false, p_.PT[1]);
        if (!p_.PP) {
            // Goes back to the unfilled image; the residual is then filtered a second time in
            // place before the refinement reads it.
            GuidedDetail(image, p_.PA[2], p_.PB[2], p_.PK[2], false, 0);
            GuidedDetailOfDetail(p_.PA[3], p_.PB[3], p_.PK[3]);
            RefineLines(p_.PF[2], p_.PG[2], p_.PPA, p_.PPB, p_.PT[2]);
        }
        if (p_.EnableW && p_.IsFirstP) {
            LineRepair(image);
            RowGroup(image);
        } else if (p_.EnableW) {
            // lineMask_ survives this stage because the row steps do not write to it.
            RowGroup(image);
            LineRepair(image);
        } else {
            LineRepair(image);
        }
    } else {
        RowGroup(image);
    }
    if (clip) RestoreClipLevel(image);
}

void OdmlFilter::LineRepair(uint16_t *image) {
    // Repeated here because filled_ has to match the current image, which the row stage may have
    // changed since the detection. CorrectLines takes its neighbour rows and its substitute values
    // from it.
    FillLinePixels(image);
    CorrectLines(image, p_.PS);
}

void OdmlFilter::RowGroup(uint16_t *image) {
    // Mode 2 ignores the exclusion mask, so none is built for it.
    if (p_.WP != 2) {
        GuidedDetail(image, p_.WPA, p_.WPB, p_.WPK, true, p_.WPT);
        BuildExclusionMask(p_.WPC, p_.WPD, p_.WPG != 0, p_.WPF != 0);
    }
    // Leaves in detail_ the residual that RemoveRowPattern reads. The masking pass above writes
    // only above_ and below_.
    GuidedDetail(image, p_.WA, p_.WB, p_.WK, false, 0);
    RemoveRowPattern(image, p_.WC, p_.WL, p_.WP);
}

// Window sums of sample(k) = (v1, v2) for every pixel of a lane: vertical (rx 0) and
// two-dimensional passes take the lane's columns, horizontal ones its rows.
template <typename Acc, typename Sample, typename Emit>
void OdmlFilter::WindowSums(int rx, int ry, int lane, Acc *acc1, Acc *acc2, Sample sample, Emit emit) {
    const int W = W_;
    auto col = [&](int c) { return colMap_[std::size_t(c + padX_)]; };
    auto row = [&](int r) { return rowMap_[std::size_t(r + padY_)]; };
    // The first pixel of a row sums its full window; each later one adds the entering sample and
    // subtracts the leaving one, so the cost does not grow with rx.
    if (ry == 0) {
        const Range rows = LaneRange(H_, 2, lane);
        for (int y = rows.begin; y < rows.end; ++y) {
            const int base = y * W;
            Acc s1 = 0, s2 = 0;
            for (int c = -rx; c <= rx; ++c) {
                const auto v = sample(base + col(c));
                s1 += v.first;
                s2 += v.second;
            }
            emit(base, s1, s2);
            for (int x = 1; x < W; ++x) {
                const auto in = sample(base + col(x + rx)), out = sample(base + col(x - rx - 1));
                s1 += in.first - out.first;
                s2 += in.second - out.second;
                emit(base + x, s1, s2);
            }
        }
        return;
    }
    // Per-column sums moving down; the two-dimensional pass keeps every column, since its
    // horizontal reach crosses into the other lane's columns.
    const Range cols = LaneRange(W, 2, lane);
    const Range sums = rx == 0 ? cols : Range{0, W};
    for (int y = 0; y < H_; ++y) {
        if (y == 0) {
            for (int x = sums.begin; x < sums.end; ++x) {
                Acc s1 = 0, s2 = 0;
                for (int r = -ry; r <= ry; ++r) {
                    const auto v = sample(row(r) * W + x);
                    s1 += v.first;
                    s2 += v.second;
                }
                acc1[x] = s1;
                acc2[x] = s2;
            }
        } else {
            // The row leaving is the first of the previous window: at y = 1 it is row -ry, where
            // the sums of y = 0 began.
            const int in = row(y + ry) * W, out = row(y - ry - 1) * W;
            for (int x = sums.begin; x < sums.end; ++x) {
                const auto vi = sample(in + x), vo = sample(out + x);
                acc1[x] += vi.first - vo.first;
                acc2[x] += vi.second - vo.second;
            }
        }
        const int base = y * W;
        if (rx == 0) {
            for (int x = cols.begin; x < cols.end; ++x) emit(base + x, acc1[x], acc2[x]);
        } else {
            for (int x = cols.begin; x < cols.end; ++x) {
                Acc s1 = 0, s2 = 0;
                for (int k = -rx; k <= rx; ++k) {
                    // Takes every second column: rx = 2 adds the column sums at x - 4, x - 2, x, x
                    // + 2 and x + 4. These are summed afresh for each pixel.
                    const int c = col(x + 2 * k);
                    s1 += acc1[c];
                    s2 += acc2[c];
                }
                emit(base + x, s1, s2);
            }
        }
    }
}

// A guided filter with the input as its own guide, in two passes. The first fits A and B to each
// window, the second averages them and subtracts the smoothed value from the input. Windows that
// do not fit, or two zero radii, end the call with the output buffers unchanged.
template <typename Input>
void OdmlFilter::GuidedPass(const Input *input, int rx, int ry, int32_t eps, bool maskMode, double threshold) {
    if (rx == 0 && ry == 0) return;
    if (eps <= 0 || ry > padY_ || (ry == 0 ? rx : 2 * rx) > padX_) return;  // outside the mirrored border
    // The number of samples in a window; the two-dimensional one counts only the columns it really
    // reads.
    const double n = ry == 0 ? 2 * rx + 1 : rx == 0 ? 2 * ry + 1 : double(2 * ry + 1) * double(2 * rx + 1);
    const double h = double(eps) * n * n;
    double *A = a_.data(), *B = b_.data();
    auto value = [&](int k) -> double {
        if constexpr (std::is_same<Input, uint16_t>::value)
            return valueTable_[input[k]];
        else
            return input[k];
    };
    Lanes(2, [&](int lane) {
        if constexpr (std::is_same<Input, uint16_t>::value) {
            // Sums over pixels are kept as integers, so the repeated adding and subtracting builds
            // up no rounding error.
            const int64_t ni = int64_t(n);
            WindowSums<int64_t>(
                rx, ry, lane, accI_[lane][0].data(), accI_[lane][1].data(),
                [&](int k) {
                    const int64_t v = input[k];
                    return std::pair<int64_t, int64_t>(v, v * v);
                },
                [&](int p, int64_t s1, int64_t s2) {
                    // t is n * n times the variance of the window and h is n * n * eps, so A =
                    // variance / (variance + eps). Samples 10, 10 and 40 give s1 = 60, s2 = 1800
                    // and t = 5400 - 3600 = 1800. With eps 200, h is 1800 too, A is 0.5 and B is
                    // 0.5 * 20 = 10. A flat window gives A = 0 and B = its mean, and a positive h
                    // keeps the divisor above zero.
                    const double t = double(ni * s2 - s1 * s1);
                    A[p] = t / (h + t);
                    B[p] = (h / (h + t)) * (double(s1) / n);
                });
        } else {
            WindowSums<double>(
                rx, ry, lane, accD_[lane][0].data(), accD_[lane][1].data(),
                [&](int k) {
                    const double v = input[k];
                    return std::pair<double, double>(v, v * v);
                },
                [&](int p, double s1, double s2) {
                    const double t = n * s2 - s1 * s1;
                    A[p] = t / (h + t);
                    B[p] = (h / (h + t)) * (s1 / n);
                });
        }
    });
    // Every coefficient is known before any output is written (the output may be the input).
    Lanes(2, [&](int lane) {
        WindowSums<double>(
            rx, ry, lane, accD_[lane][0].data(), accD_[lane][1].data(),
            [&](int k) { return std::pair<double, double>(A[k], B[k]); },
            [&](int p, double sa, double sb) {
                const double v = value(p);
                const double r = v - (v * sa + sb) / n;
                if (maskMode) {
                    // Both masks share one threshold, and a residual exactly equal to it is in
                    // neither.
                    above_[std::size_t(p)] = r > threshold ? 1 : 0;
                    below_[std::size_t(p)] = threshold > r ? 1 : 0;
                } else {
                    detail_[std::size_t(p)] = r;
                }
            });
    });
}

void OdmlFilter::GuidedDetail(const uint16_t *image, int rx, int ry, int32_t eps, bool maskMode, double threshold) {
    if (ready_ != -1 || !image) return;
    GuidedPass(image, rx, ry, eps, maskMode, threshold);
}

// Input and output are both detail_, which GuidedPass allows because it computes all coefficients
// before the first write.
void OdmlFilter::GuidedDetailOfDetail(int rx, int ry, int32_t eps) {
    if (ready_ != -1) return;
    GuidedPass(detail_.data(), rx, ry, eps, false, 0);
}

// Marks runs along a row where enough pixels of a sliding window stand out from the rows above and
// below. It writes value only into marked pixels and leaves the others alone, so a caller can set
// a 0 mask to 1 or clear a mask of ones.
void OdmlFilter::DetectInto(int samples, int hits, double threshold, int lanes, std::vector<uint8_t> &mask,
                            uint8_t value) {
    const int n = p_.IsDual ? (samples & ~1) : samples;
    const Span span = SamplesSpan(n);
    if ((p_.IsDual ? n + 2 : Reach(span) + 1) > padX_) return;  // outside the mirrored border
    const int W = W_;
    Lanes(lanes, [&](int lane) {
        uint8_t *hit = hitRows_.data() + std::size_t(lane) * std::size_t(W);
        const Range rows = LaneRange(H_, lanes, lane);
        for (int y = rows.begin; y < rows.end; ++y) {
            const double *d = detail_.data() + std::size_t(y) * std::size_t(W);
            const double *up = detail_.data() + std::size_t(rowMap_[std::size_t(y - 1 + padY_)]) * std::size_t(W);
            const double *down = detail_.data() + std::size_t(rowMap_[std::size_t(y + 1 + padY_)]) * std::size_t(W);
            // The sign of the residual does not matter: -10 between 3 and 1 scores 20 - 4 = 16. A
            // structure equally strong in all three rows scores 0, so thin lines are favoured.
            for (int x = 0; x < W; ++x)
                hit[x] = 2 * std::fabs(d[x]) - std::fabs(up[x]) - std::fabs(down[x]) > threshold ? 1 : 0;
            if (n <= 0) continue;
            uint8_t *out = mask.data() + std::size_t(y) * std::size_t(W);
            for (int q = 0; q < Sequences(); ++q) {
                const int M = SequenceLength(q);
                int count = 0;
                for (int j = span.lo; j <= span.hi; ++j) count += hit[ColumnOf(j, q)];
                int marked = -1;  // last sample set so far
                for (int s = 0; s < M; ++s) {
                    // Enough hits mark the whole window, misses included. With 128 samples and 98
                    // required hits, up to 30 weaker pixels are bridged.
                    if (count >= hits) {
                        const int last = std::min(s + span.hi, M - 1);
                        // Starting behind the last marked sample lets overlapping windows write
                        // each pixel only once.
                        for (int j = std::max(std::max(s + span.lo, 0), marked + 1); j <= last; ++j)
                            out[j * step() + q] = value;
                        marked = std::max(marked, last);
                    }
                    // Skipped after the last position, which keeps the entering index within the
                    // border tested at the top.
                    if (s + 1 < M) count += hit[ColumnOf(s + 1 + span.hi, q)] - hit[ColumnOf(s + span.lo, q)];
                }
            }
        }
    });
}

void OdmlFilter::DetectLines(int samples, int hits, bool clearFirst, double threshold) {
    if (ready_ != -1) return;
    if (clearFirst) std::fill(lineMask_.begin(), lineMask_.end(), 0);
    DetectInto(samples, hits, threshold, 4, lineMask_, 1);
}

// Builds in filled_ a copy of source in which each marked pixel is replaced from its column. Rows
// must be handled from top to bottom, since a marked pixel uses the already filled value above it.
void OdmlFilter::FillLinePixels(const uint16_t *source) {
    if (ready_ != -1 || !source) return;
    const int W = W_, H = H_;
    std::copy(source, source + N_, filled_.begin());
    std::fill(nextFree_.begin(), nextFree_.end(), 0);
    auto marked = [&](int x, int y) { return lineMask_[std::size_t(y) * std::size_t(W) + std::size_t(x)] != 0; };
    // nextFree_[x]: the first row at or below the last search whose pixel in column x is not marked.
    auto firstFreeBelow = [&](int x, int y) {
        int &j = nextFree_[std::size_t(x)];
        // The stored row only moves down, so each column is walked once in total, however long its
        // marked runs are.
        if (j <= y) j = y + 1;
        while (j < H && marked(x, j)) ++j;
        return j;
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!marked(x, y)) continue;
            const int j = firstFreeBelow(x, y);
            uint16_t &f = filled_[std::size_t(y) * std::size_t(W) + std::size_t(x)];
            if (y == 0) {
                // The top row has nothing above it and takes the first unmarked value below. If
                // the whole column is marked it keeps its source value, which then passes down the
                // column.
                if (j < H) f = filled_[std::size_t(j) * std::size_t(W) + std::size_t(x)];
            } else {
                const uint32_t above = filled_[std::size_t(y - 1) * std::size_t(W) + std::size_t(x)];
                // Two marked pixels between 100 and 200 become (100 + 200 + 1) / 2 = 150 and (150
                // + 200 + 1) / 2 = 175. Without an unmarked pixel below, the value above is
                // repeated.
                f = j < H ? uint16_t((above + filled_[std::size_t(j) * std::size_t(W) + std::size_t(x)] + 1) / 2)
                          : uint16_t(above);
            }
        }
}

// Sets dstBit where bit is set in the whole rows by cols window and clears it elsewhere; the other
// bits of dst are kept, so two results can share one buffer. The two passes are separate runs
// because the vertical one reads scratch_ rows written by other lanes.
void OdmlFilter::Erode(const std::vector<uint8_t> &src, uint8_t bit, int rows, int cols, int colStep,
                       std::vector<uint8_t> &dst, uint8_t dstBit, int lanes) {
    const Span rs = SamplesSpan(rows), cs = SamplesSpan(cols);
    const int W = W_, rowCount = rs.hi - rs.lo + 1, colCount = cs.hi - cs.lo + 1;
    auto col = [&](int c) { return colMap_[std::size_t(c + padX_)]; };
    // Horizontal: scratch_ = 1 where the row window is all ones.
    Lanes(lanes, [&](int lane) {
        const Range r = LaneRange(H_, lanes, lane);
        for (int y = r.begin; y < r.end; ++y) {
            const uint8_t *s = src.data() + std::size_t(y) * std::size_t(W);
            uint8_t *o = scratch_.data() + std::size_t(y) * std::size_t(W);
            // With colStep 2 the even and odd columns are counted apart, each with its own sliding
            // window.
            for (int q = 0; q < colStep; ++q) {
                int count = 0;
                for (int k = cs.lo; k <= cs.hi; ++k) count += (s[col(q + colStep * k)] & bit) ? 1 : 0;
                for (int x = q; x < W; x += colStep) {
                    o[x] = count == colCount ? 1 : 0;
                    if (x + colStep < W)
                        count += ((s[col(x + colStep * (cs.hi + 1))] & bit) ? 1 : 0) -
                                 ((s[col(x + colStep * cs.lo)] & bit) ? 1 : 0);
                }
            }
        }
    });
    // Vertical over the horizontal result.
    Lanes(lanes, [&](int lane) {
        const Range r = LaneRange(H_, lanes, lane);
        // An image with fewer rows than lanes leaves some lanes empty.
        if (r.begin >= r.end) return;
        int64_t *count = laneCounts_.data() + std::size_t(lane) * std::size_t(W);
        auto row = [&](int y) { return scratch_.data() + std::size_t(rowMap_[std::size_t(y + padY_)]) * std::size_t(W); };
        for (int x = 0; x < W; ++x) count[x] = 0;
        for (int k = rs.lo; k <= rs.hi; ++k) {
            const uint8_t *s = row(r.begin + k);
            for (int x = 0; x < W; ++x) count[x] += s[x];
        }
        for (int y = r.begin; y < r.end; ++y) {
            uint8_t *o = dst.data() + std::size_t(y) * std::size_t(W);
            for (int x = 0; x < W; ++x) o[x] = uint8_t((o[x] & ~dstBit) | (count[x] == rowCount ? dstBit : 0));
            if (y + 1 < r.end) {
                const uint8_t *in = row(y + 1 + rs.hi), *out = row(y + rs.lo);
                for (int x = 0; x < W; ++x) count[x] += in[x] - out[x];
            }
        }
    });
}

// Sets every pixel that the window around a set source pixel reaches. With extend, the mirrored
// copies of the sources in the border spread as well. It runs on the calling thread and uses the
// first row of laneCounts_.
void OdmlFilter::Dilate(const std::vector<uint8_t> &src, int rows, int cols, int colStep, bool extend,
                        std::vector<uint8_t> &dst) {
    const Span rs = SamplesSpan(rows), cs = SamplesSpan(cols);
    const int W = W_, H = H_;
    const int bc = extend ? -cs.lo : 0, br = extend ? -rs.lo : 0;
    auto col = [&](int c) { return colMap_[std::size_t(c + padX_)]; };
    auto row = [&](int r) { return rowMap_[std::size_t(r + padY_)]; };
    // Horizontal: scratch_ = 1 on every column a source of the row reaches.
    const int first = -bc * colStep + cs.lo * colStep, last = W - 1 + bc * colStep + cs.hi * colStep;
    // Shifts the origin so that cover can be indexed by the real column, which may be negative.
    int32_t *cover = diff_.data() - first;  // cover[c] for first <= c <= last + colStep
    for (int y = 0; y < H; ++y) {
        const uint8_t *s = src.data() + std::size_t(y) * std::size_t(W);
        uint8_t *o = scratch_.data() + std::size_t(y) * std::size_t(W);
        std::fill(o, o + W, 0);
        std::fill(diff_.begin(), diff_.begin() + (last + colStep - first + 1), 0);
        // Each source adds 1 where its reach begins and takes it off just past the end, and a
        // running sum then gives the coverage. With cols 4 and colStep 1, a source at column 10
        // writes +1 at 9 and -1 at 13, covering 9 to 12.
        for (int e = -bc * colStep; e <= W - 1 + bc * colStep; ++e)
            if (s[col(e)]) {
                ++cover[e + colStep * cs.lo];
                --cover[e + colStep * (cs.hi + 1)];
            }
        for (int c = first; c <= last; ++c) {
            if (c - colStep >= first) cover[c] += cover[c - colStep];
            // Columns outside the image are folded back by the mirror, so several c may set the
            // same pixel.
            if (cover[c] > 0) o[col(c)] = 1;
        }
    }
    // Vertical: each target row t (mirrored into the image) takes the sources of rows t - hi ... t - lo.
    int64_t *count = laneCounts_.data();
    std::fill(dst.begin(), dst.end(), 0);
    for (int x = 0; x < W; ++x) count[x] = 0;
    const int eMin = -br, eMax = H - 1 + br;
    for (int t = eMin + rs.lo; t <= eMax + rs.hi; ++t) {
        // A source row e covers target rows e + lo ... e + hi, so it enters the count at t = e +
        // lo and leaves it at t = e + hi + 1.
        const int enter = t - rs.lo, leave = t - rs.hi - 1;
        if (enter >= eMin && enter <= eMax) {
            const uint8_t *s = scratch_.data() + std::size_t(row(enter)) * std::size_t(W);
            for (int x = 0; x < W; ++x) count[x] += s[x];
        }
        if (leave >= eMin && leave <= eMax) {
            const uint8_t *s = scratch_.data() + std::size_t(row(leave)) * std::size_t(W);
            for (int x = 0; x < W; ++x) count[x] -= s[x];
        }
        // Mirrored targets can hit the same row more than once. Hence dst is cleared beforehand
        // and ones are only added here.
        uint8_t *o = dst.data() + std::size_t(row(t)) * std::size_t(W);
        for (int x = 0; x < W; ++x)
            if (count[x] > 0) o[x] = 1;
    }
}

// Takes the marked pixels that a fresh detection does not confirm, closes the gaps between them
// with a dilation and an erosion, and joins the result to the mask. The mask can only grow.
void OdmlFilter::RefineLines(int samples, int hits, int rows, int cols, double threshold) {
    if (ready_ != -1) return;
    std::fill(above_.begin(), above_.end(), 1);
    // above_ serves here as an inverted mask: it starts as ones, and the detected lines are set to
    // 0. It and below_ are work buffers at this point.
    DetectInto(samples, hits, threshold, 2, above_, 0);
    for (std::size_t i = 0; i < std::size_t(N_); ++i) seed_[i] = lineMask_[i] && above_[i];
    Dilate(seed_, rows, cols, 1, false, below_);
    Erode(below_, 1, rows, cols, 1, seed_, 1, 2);
    for (std::size_t i = 0; i < std::size_t(N_); ++i)
        if (seed_[i] & 1) lineMask_[i] = 1;
}

// Subtracts from each marked pixel the median of the deviations around it along the row, which
// removes the offset of the line but keeps finer detail. A pixel of 525 between 500 and 504
// deviates by 23; with a median of 20 it becomes 505. The first and last row lack a neighbour on
// one side and take the filled values.
void OdmlFilter::CorrectLines(uint16_t *image, int windowSamples) {
    int P = windowSamples;
    if (ready_ != -1 || !image || P < 1) return;
    P = std::min(P, 31);
    const int W = W_, H = H_, c = P / 2;
    auto fillRow = [&](int y) {
        for (int x = 0; x < W; ++x) {
            const std::size_t k = std::size_t(y) * std::size_t(W) + std::size_t(x);
            if (lineMask_[k]) image[k] = filled_[k];
        }
    };
    fillRow(0);
    int window[32];
    int inserted[64];  // the value each sample of the window joined with, by sample index mod 64
    for (int y = 1; y < H - 1; ++y) {
        const std::size_t base = std::size_t(y) * std::size_t(W);
        const uint8_t *mk = lineMask_.data() + base;
        const uint16_t *fy = filled_.data() + base;
        const uint16_t *fu = fy - W, *fd = fy + W;
        uint16_t *img = image + base;
        for (int q = 0; q < Sequences(); ++q) {
            const int M = SequenceLength(q), st = step();
            auto at = [&](int s) { return s * st + q; };
            auto deviation = [&](int s) { return int(img[at(s)]) - (int(fu[at(s)]) + int(fd[at(s)])) / 2; };
            int s0 = -1;
            // The window starts at the first marked sample that leaves room for all P samples.
            for (int s = 0; s + P - 1 <= M - 1; ++s)
                if (mk[at(s)]) {
                    s0 = s;
                    break;
                }
            if (s0 < 0) continue;
            for (int i = 0; i < P; ++i) {
                // The value is remembered because the pixel is corrected before it leaves the
                // window; computing its deviation again would give a number that is not in the
                // sorted array. P is at most 31, so indices modulo 64 do not collide.
                window[i] = inserted[(s0 + i) & 63] = deviation(s0 + i);
            }
            std::sort(window, window + P);
            for (int start = s0;; ++start) {
                const int t = start + c;
                // The array is sorted, so its entry c is the median, and c is also the distance of
                // the corrected sample from the start of the window.
                if (t <= M - c - 1 && mk[at(t)])
                    img[at(t)] = uint16_t(std::clamp(int(img[at(t)]) - window[c], 0, 65535));
                const int enter = start + P;
                if (enter > M - 1) break;
                // Slide: drop the leaving sample's value, insert the entering one in order.
                const int leaving = inserted[start & 63];
                // Removes one entry equal to the leaving value; among equal values it makes no
                // difference which one goes.
                int pos = int(std::find(window, window + P, leaving) - window);
                for (; pos + 1 < P; ++pos) window[pos] = window[pos + 1];
                // Unmarked samples entering the window count as 0, which draws the median towards
                // no correction near the end of a line.
                const int v = mk[at(enter)] ? deviation(enter) : 0;
                inserted[enter & 63] = v;
                int i = P - 1;
                while (i > 0 && window[i - 1] > v) {
                    window[i] = window[i - 1];
                    --i;
                }
                window[i] = v;
            }
            // The first c samples from s0 and the last c of the sequence are never at the centre
            // of a window, so marked ones take the filled value.
            for (int s = s0; s < s0 + c && s < M; ++s)
                if (mk[at(s)]) img[at(s)] = fy[at(s)];
            for (int s = std::max(s0 + 1, M - c); s < M; ++s)
                if (mk[at(s)]) img[at(s)] = fy[at(s)];
        }
    }
    if (H > 1) fillRow(H - 1);
}

// An erosion followed by a dilation drops groups smaller than the rows by cols window and keeps
// larger ones. Pixels above and below the threshold are eroded separately, so a mixed area does
// not pass as one structure.
void OdmlFilter::BuildExclusionMask(int cols, int rows, bool close, bool pairUnion) {
    if (ready_ != -1) return;
    const int colStep = step();
    Erode(above_, 1, rows, cols, colStep, seed_, 1, 6);
    Erode(below_, 1, rows, cols, colStep, seed_, 2, 6);
    // Dilate tests for any non-zero byte, so the two bits in seed_ are merged here.
    Dilate(seed_, rows, cols, colStep, false, exclusion_);
    // The optional closing fills gaps between the excluded areas; below_ has been used up by now
    // and serves as the work buffer.
    if (close) {
        Dilate(exclusion_, rows, cols, colStep, !p_.IsDual, below_);
        Erode(below_, 1, rows, cols, colStep, exclusion_, 1, 2);
    }
    // If either pixel of a pair is excluded, both are. Pairs begin at even indices of the flat
    // image.
    if (pairUnion)
        for (int i = 0; i + 1 < N_; i += 2)
            if (exclusion_[std::size_t(i)] || exclusion_[std::size_t(i) + 1])
                exclusion_[std::size_t(i)] = exclusion_[std::size_t(i) + 1] = 1;
}

// Applies the same kind of guided filter as GuidedPass to the residual along each row sequence and
// subtracts the smoothed part, which is what the row has in common over 2 * r + 1 samples. Each
// lane works in its own rows of a_ and b_.
void OdmlFilter::RemoveRowPattern(uint16_t *image, int r, int32_t eps, uint8_t mode) {
    if (ready_ != -1 || !image || r == 0 || step() * r + 1 > padX_ || eps <= 0) return;
    const int W = W_;
    const double n = 2 * r + 1, h = double(eps) * n * n;
    Lanes(4, [&](int lane) {
        const Range rows = LaneRange(H_, 4, lane);
        for (int y = rows.begin; y < rows.end; ++y) {
            const std::size_t base = std::size_t(y) * std::size_t(W);
            const double *d = detail_.data() + base;
            const uint8_t *x = exclusion_.data() + base;
            double *A = a_.data() + base, *B = b_.data() + base;
            uint16_t *img = image + base;
            for (int q = 0; q < Sequences(); ++q) {
                const int M = SequenceLength(q);
                auto round = [&](bool zeroing, int write) {  // write: 0 all, 1 unexcluded, 2 excluded
                    // With zeroing, excluded pixels count as 0, so strong image structure does not
                    // leak into the estimate for its neighbours.
                    auto g = [&](int c) { return zeroing && x[c] ? 0.0 : d[c]; };
                    double s1 = 0, s2 = 0;
                    for (int j = -r; j <= r; ++j) {
                        const double v = g(ColumnOf(j, q));
                        s1 += v;
                        s2 += v * v;
                    }
                    for (int s = 0; s < M; ++s) {
                        const int c = s * step() + q;
                        const double t = n * s2 - s1 * s1;
                        A[c] = t / (h + t);
                        B[c] = (h / (h + t)) * (s1 / n);
                        if (s + 1 < M) {
                            const double vi = g(ColumnOf(s + 1 + r, q)), vo = g(ColumnOf(s - r, q));
                            s1 += vi - vo;
                            s2 += vi * vi - vo * vo;
                        }
                    }
                    double sa = 0, sb = 0;
                    for (int j = -r; j <= r; ++j) {
                        sa += A[ColumnOf(j, q)];
                        sb += B[ColumnOf(j, q)];
                    }
                    for (int s = 0; s < M; ++s) {
                        const int c = s * step() + q;
                        if (write == 0 || (write == 1 && !x[c]) || (write == 2 && x[c])) {
                            // The table holds the pixel plus 0.5: a pixel of 500 with a pattern of
                            // 3.2 gives 497.3, stored as 497, the nearest integer to 496.8.
                            const double v = halfTable_[img[c]] - (g(c) * sa + sb) / n;
                            img[c] = v < 1e-7 ? 0 : v > 65534.9999999 ? 65535 : uint16_t(v);
                        }
                        if (s + 1 < M) {
                            sa += A[ColumnOf(s + 1 + r, q)] - A[ColumnOf(s - r, q)];
                            sb += B[ColumnOf(s + 1 + r, q)] - B[ColumnOf(s - r, q)];
                        }
                    }
                };
                if (mode == 2) {
                    round(false, 0);
                } else if (mode == 1) {
                    // Unexcluded pixels use the estimate with excluded values zeroed, and excluded
                    // ones the estimate from the raw residual. Both rounds read detail_, which
                    // neither changes, so the second does not see results of the first.
                    round(true, 1);
                    round(false, 2);
                } else {
                    round(true, 0);
                }
            }
        }
    });
}

// Determines the saturation level and records the pixels at or above it. A single configured value
// is used as it is; with several, the image decides which one applies. A zero clipLevel_ means
// that nothing will be restored.
void OdmlFilter::FindClipLevel(const uint16_t *image) {
    clipLevel_ = 0;
    if (ready_ != -1 || !image || p_.Pro[0] == 0) return;
    uint16_t level = 0;
    if (p_.Pro[1] == 0) {
        level = p_.Pro[0];
    } else {
        uint16_t candidates[4] = {p_.Pro[0], p_.Pro[1], 0, 0};
        int count = 2;
        if (p_.Pro[2]) {
            candidates[count++] = p_.Pro[2];
            if (p_.Pro[3]) candidates[count++] = p_.Pro[3];
        }
        int w = std::max<int>(p_.ProX, 1), h = std::max<int>(p_.ProY, 1);
        // A block of one pixel would accept any chance match, so it is widened to four in a row.
        if (w == 1 && h == 1) w = 4;
        bool found = false;
        // The first flat block in image order wins, whatever the order of the candidates.
        for (int64_t p = 0; !found && p + int64_t(h - 1) * W_ + w - 1 < N_; ++p) {
            const uint16_t v = image[p];
            if (std::find(candidates, candidates + count, v) == candidates + count) continue;
            bool flat = true;
            for (int i = 0; flat && i < h; ++i)
                for (int j = 0; flat && j < w; ++j) flat = image[p + j + int64_t(i) * W_] == v;
            if (flat) {
                level = v;
                found = true;
            }
        }
        if (!found) return;
    }
    clipLevel_ = level;
    for (int i = 0; i < N_; ++i) saturation_[std::size_t(i)] = image[i] >= level ? 1 : 0;
}

// Puts the recorded pixels back to the level and lowers any pixel that the filter raised above it.
// With a level of 60000, a recorded pixel now at 59950 and an unrecorded one at 60010 both become
// 60000.
void OdmlFilter::RestoreClipLevel(uint16_t *image) {
    if (ready_ != -1 || !image || clipLevel_ == 0) return;
    for (int i = 0; i < N_; ++i)
        if (saturation_[std::size_t(i)] || image[i] > clipLevel_) image[i] = clipLevel_;
}

}  // namespace morvane

/*
 * Marks defective detector pixels by laying statistical cuts over numbered light and dark frames
 * in two or three rounds. FindDefectPointsByGrid builds a Finder, whose Run checks sizes,
 * allocates buffers and drives the rounds. Round 1 marks map plane 0 and derives the mean
 * light-dark difference per pixel (dmean_) and its overall level (D_). Round 2 needs both to even
 * out the light frames before it marks plane 1. Some methods add a third round that gathers defect
 * lines in plane 2. finish then merges the planes into plane 0 and reinserts the dummy lines, also
 * after a failed round.
 */
#include "morvane/DefectFinder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <sys/stat.h>

#include "fpd/FpdFile.h"
#include "fpd/Utils.h"
#include "morvane/Statistics.h"

namespace morvane {

namespace {

// Upper bound in bytes for the working buffers of one run, 0 meaning no bound. It is read at each
// allocation, so a change during a run counts from the next buffer on.
std::atomic<std::size_t> gBufferLimit{0};
std::atomic<bool> gQuadrants{true};

// Step indexes of the statistics.
enum Step { kValueRange = 0, kOrder = 1, kWeak1 = 3, kWeak2 = 4, kWeak3 = 5, kWeak4 = 6, kWeak5 = 7, kWeak6 = 8,
            // Round 1 uses counter slots 0 to 11 and round 2 slots 12 to 23, so a step index must
            // stay below 12. Slot 11 holds a scaled mean instead of a pixel count.
            kMeanDiff = 11 };

// Thrown from deep inside a round to end it; Run returns the code after merging the marks made so
// far.
struct RoundFailure {
    int code;
};

// Kept apart from std::bad_alloc because the configured limit can be reached while memory is still
// available. Both give result 3 during set-up.
struct BufferShortage {};

bool isDirectory(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Duplicates and indexes out of range are not counted, because the result is subtracted from the
// image size: with limit 1000 the list {5, 5, -1, 1200} counts as one line.
int distinctLines(const std::vector<int32_t> &lines, int limit) {
    std::set<int32_t> s;
    for (int32_t v : lines)
        if (v >= 0 && v < limit) s.insert(v);
    return int(s.size());
}

// Drops the fraction (12.9 becomes 12), so callers that want the nearest value round first. The
// clamping must precede the cast, since converting an out-of-range double to uint16_t is
// undefined.
uint16_t clamp16(double v) {
    if (v <= 0) return 0;
    if (v >= 65535) return 65535;
    return uint16_t(v);
}

// Methods 6 and 8 hold all frames of the first group in memory and go through multiFrameRound; the
// others read frame by frame in perGroupRound.
bool hasGroupPath(int method) { return method != 6 && method != 8; }
// These methods judge a pixel's spread over the frames of a group, which takes four extra buffers
// and a second read of the group.
bool isNoiseMethod(int method) { return method == 0 || method == 2 || method == 4 || method == 7 || method == 9; }
bool runsWeakCut6(int method) { return method == 2 || method == 3 || method == 9 || method == 10; }

// State of one run. Run adds to frames_ and used_ without resetting them, so an object serves for
// a single call of Run. The prefix, settings and run are held by reference and must outlive it.
class Finder {
public:
    Finder(const fpd::WString &prefix, DefectFinderParameters &s, DefectFinderRun &r) : prefix_(prefix), s_(s), r_(r) {}

    int Run();

private:
    // ---- set-up ----------------------------------------------------------------------------------
    template <class T> void allocate(std::vector<T> &v, std::size_t count) {
        // The bytes are counted before the vector is filled, so a request over the limit throws
        // without taking the memory. Nothing is subtracted later, as the buffers live as long as
        // the Finder.
        used_ += count * sizeof(T);
        const std::size_t limit = gBufferLimit.load();
        if (limit && used_ > limit) throw BufferShortage{};
        v.assign(count, T());
    }

    // ---- geometry --------------------------------------------------------------------------------
    CutFrame frame() const { return CutFrame{w_, h_, w_}; }
    // Planes lie W_ * H_ bytes apart, yet until finish their pixels are packed in rows of w_ from
    // the start of the plane. For 1000 x 800 with two dummy columns, plane 1 starts at 800000,
    // while row 1 of a plane starts at 998.
    uint8_t *plane(int p) const { return r_.map + std::size_t(p) * std::size_t(W_) * std::size_t(H_); }
    Margins bounds(int set) const {
        Margins m = r_.dummyInForce[set];
        m.left += r_.rawMargins.left;
        m.top += r_.rawMargins.top;
        m.right += r_.rawMargins.right;
        m.bottom += r_.rawMargins.bottom;
        // Margins that would leave no pixel between them are dropped as a pair: with w_ = 100,
        // left 60 and right 40 both become 0.
        if (m.left + m.right >= w_) m.left = m.right = 0;
        if (m.top + m.bottom >= h_) m.top = m.bottom = 0;
        return m;
    }
    // The corners are inclusive, hence the - 1: a width of 100 with margins 10 and 5 gives columns
    // 10 to 94.
    CutRect roi(int set) const {
        const Margins m = bounds(set);
        return CutRect{m.left, m.top, w_ - m.right - 1, h_ - m.bottom - 1};
    }
    CellGrid grid(int set) const {
        const Margins m = bounds(set);
        CellGrid g{m.left, m.top, m.right, m.bottom, r_.gridLengthXInForce[set], r_.gridLengthYInForce[set], 0, 0,
                   s_.gridMinLengthX, s_.gridMinLengthY};
        // Grid edges exist for sets 0 and 1; set 2, the grid of WeakCut6, keeps 0.
        if (set < 2) {
            g.edgeL = r_.gridEdgeInForce[set].left;
            g.edgeR = r_.gridEdgeInForce[set].right;
        }
        return g;
    }
    // Borrows just the cell lengths of another set; the bounds stay those of set 2. The setting
    // counts from 1, so 1 picks index 0.
    CellGrid weakCut6Grid() const {
        CellGrid g = grid(2);
        const int same = s_.Cfg_WeakCut6GridLengthSameWith;
        if (same == 1 || same == 2) {
            g.gridX = r_.gridLengthXInForce[same - 1];
            g.gridY = r_.gridLengthYInForce[same - 1];
        }
        return g;
    }
    // Round 3 falls back to the settings of round 1.
    int set() const { return round_ == 2 ? 1 : 0; }
    // n counts from 1, as in kWeak1 to kWeak6, while the array counts from 0.
    const DefectFinderParameters::WeakCut &weak(int n) const { return s_.weakCut[set()][n - 1]; }

    // ---- statistics ------------------------------------------------------------------------------
    void add(int step, int count, int frameNo) {
        if (count < 0) return;  // a cut that refused its geometry marked nothing
        // Round 3 shares the slots of round 1. In round 2, kWeak3 lands in 12 + 5 = 17.
        const int e = 12 * ((round_ == 3 ? 1 : round_) - 1) + step;
        r_.counters[e] += count;
        // When a cut marks more pixels than one row holds, its frame number is kept, or the group
        // number for cuts on group images. A later one replaces it.
        if (count > w_) r_.overWidth[e] = frameNo;
    }

    // ---- cuts on partitions or cells ---------------------------------------------------------------
    // The count is read only after the run returned.
    static int checked(bool ok, const int &count) {
        // The count comes by reference because the evaluation order of arguments is unspecified;
        // passed by value it could be copied before the cut had written it.
        if (!ok) throw RoundFailure{1};
        return count;
    }
    // Method 5 cuts four quadrants at once where each quadrant holds whole cells: even sizes, no
    // bound and no grid edge, half of each side a multiple of the cell length. Each cell's
    // statistic and marks stay within the cell, so the result is the whole image's.
    bool quadrantsHoldCells(const CellGrid &g, int cellX, int cellY) const {
        // For w_ = 3072 a cell length of 128 fits, as 1536 / 128 = 12, while 100 leaves 36 pixels
        // over and the image is cut as a whole. Zero bounds let the same grid be handed to the
        // quadrants unchanged.
        return method_ == 5 && gQuadrants.load() && w_ % 2 == 0 && h_ % 2 == 0 && g.left == 0 && g.top == 0 &&
               g.right == 0 && g.bottom == 0 && g.edgeL == 0 && g.edgeR == 0 && cellX >= 2 && cellY >= 2 &&
               (w_ / 2) % cellX == 0 && (h_ / 2) % cellY == 0;
    }
    // cut(offset, quadrant) cuts the quadrant whose first pixel is at offset; one lane each.
    template <class Cut> int inQuadrants(const Cut &cut) {
        struct Job {
            const Cut *cut;
            CutFrame quadrant;
            std::size_t offsets[4];
            int counts[4];
            std::atomic<bool> failed{false};
        } job;
        job.cut = &cut;
        job.quadrant = CutFrame{w_ / 2, h_ / 2, w_};
        // For 1000 x 800 the offsets are 0, 500, 400000 and 400500. The quadrant keeps w_ as its
        // stride, so a step down one row still passes over the neighbouring quadrant.
        const std::size_t down = std::size_t(h_ / 2) * std::size_t(w_), right = std::size_t(w_ / 2);
        const std::size_t offsets[4] = {0, right, down, down + right};
        std::copy(std::begin(offsets), std::end(offsets), job.offsets);
        const LanePool::LaneFn lane = [](void *context, int i) {
            Job &j = *static_cast<Job *>(context);
            try {
                j.counts[i] = (*j.cut)(j.offsets[i], j.quadrant);
            } catch (...) {
                j.failed = true;  // a lane must not throw on a pool thread
            }
        };
        if (r_.pool)
            r_.pool->Run(4, lane, &job);
        else
            for (int i = 0; i < 4; ++i) lane(&job, i);
        // Whatever a lane threw arrives here as bad_alloc, which Run reports as 1.
        if (job.failed) throw std::bad_alloc();
        int total = 0;
        for (int c : job.counts) {
            // A negative count means refused geometry and must not be summed with the others; add
            // ignores it.
            if (c < 0) return c;
            total += c;
        }
        return total;
    }
    // Works on partition list number part, or on the cells of grid set when partitions are off.
    // Lists 0 and 1 go with set 0, lists 2 and 3 with set 1, list 4 with the robust cut and list 5
    // with WeakCut6; edge cuts take the odd list of a pair for full field.
    int medianSigma(uint8_t *map, const uint16_t *img, int set, int part, double lo, double hi, SelectionFlags sel,
                    double trim = 0, uint8_t method = 0, const GateDividerExclusion *ex = nullptr) {
        if (s_.Cfg_EnablePreGridPartition) {
            int c = 0;
            return checked(RunCutByMedianSigma(map, img, frame(), s_.partitions[part], lo, hi, sel, trim, method, ex, &c), c);
        }
        const CellGrid g = set == 2 ? weakCut6Grid() : grid(set);
        if (quadrantsHoldCells(g, g.gridX, g.gridY))
            return inQuadrants([&](std::size_t o, const CutFrame &q) {
                return CutByMedianSigmaInCells(map + o, img + o, q, g, lo, hi, sel, trim, method, ex);
            });
        return CutByMedianSigmaInCells(map, img, frame(), g, lo, hi, sel, trim, method, ex);
    }
    int edgeMedianSigma(uint8_t *map, const uint16_t *img, const DefectFinderParameters::WeakCut &c) {
        const CutBand band{c.min, c.max, c.edgeMin, c.edgeMax};
        if (s_.Cfg_EnablePreGridPartition) {
            int n = 0;
            const int part = set() * 2 + (r_.fullField ? 1 : 0);
            return checked(RunCutByEdgeMedianSigma(map, img, frame(), s_.partitions[part], band, r_.fullField,
                                                   s_.Cfg_EnableOldStd, &n),
                           n);
        }
        const CellGrid g = grid(set());
        if (quadrantsHoldCells(g, g.gridX, g.gridY))
            return inQuadrants([&](std::size_t o, const CutFrame &q) {
                return CutByEdgeMedianSigmaInCells(map + o, img + o, q, g, band, r_.fullField, s_.Cfg_EnableOldStd);
            });
        return CutByEdgeMedianSigmaInCells(map, img, frame(), g, band, r_.fullField, s_.Cfg_EnableOldStd);
    }
    int edgeMeanRatio(uint8_t *map, const float *img, const DefectFinderParameters::WeakCut &c) {
        const CutBand band{c.min, c.max, c.edgeMin, c.edgeMax};
        if (s_.Cfg_EnablePreGridPartition) {
            int n = 0;
            const int part = set() * 2 + (r_.fullField ? 1 : 0);
            return checked(RunCutByEdgeMeanRatio(map, img, frame(), s_.partitions[part], band, r_.fullField, &n), n);
        }
        CellGrid g = grid(set());
        // In full-field mode the bounds come from the full-field edges instead of the margins; the
        // cell lengths stay.
        if (r_.fullField) {
            const Margins &e = r_.fullFieldEdgeInForce;
            g.left = e.left, g.top = e.top, g.right = e.right, g.bottom = e.bottom;
        }
        return CutByEdgeMeanRatioInCells(map, img, frame(), g, band, r_.fullField);
    }
    // Grid set 1 and partition list 4 are fixed here and do not follow round_, so a call from
    // round 1 would still cut with round 2's cells.
    int robust(uint8_t *map, const uint16_t *img, const DefectFinderParameters::WeakCut &c, bool corner) {
        if (s_.Cfg_EnablePreGridPartition) {
            int n = 0;
            return checked(RunCutByMad(map, img, frame(), s_.partitions[4], c.min, c.max, s_.Cfg_EnableOldStd, corner, &n),
                           n);
        }
        const CellGrid g = grid(1);
        // The robust cut's cells are at least the minimum lengths long.
        if (!corner && g.minX >= 2 && g.minY >= 2 &&
            quadrantsHoldCells(g, std::max(g.gridX, g.minX), std::max(g.gridY, g.minY)))
            return inQuadrants([&](std::size_t o, const CutFrame &q) {
                return CutByMadInCells(map + o, img + o, q, g, c.min, c.max, false, false, s_.Cfg_EnableOldStd, false);
            });
        return CutByMadInCells(map, img, frame(), g, c.min, c.max, false, false, s_.Cfg_EnableOldStd, corner);
    }
    int weakCut6(uint8_t *map, const uint16_t *dark) {
        // Round 1's limits apply in whichever round this cut runs. weak(6) would switch to the
        // other set in round 2.
        const auto &c = s_.weakCut[0][5];
        SelectionFlags sel;
        sel.population = s_.Cfg_EnableOldStd;
        const GateDividerExclusion *ex = s_.Cfg_WeakCut6KeepGateDividerGood ? r_.gateDividers : nullptr;
        return medianSigma(map, dark, 2, 5, c.min, c.max, sel, c.trim, uint8_t(s_.Cfg_WeakCut6Method), ex);
    }
    int trimmedWeakCut6(uint8_t *map, const uint16_t *dark) {
        const auto &c = s_.weakCut[0][5];
        if (s_.Cfg_EnablePreGridPartition) {
            int n = 0;
            return checked(RunCutByTrimmedSigma(map, dark, frame(), s_.partitions[5], c.min, c.max, c.trim, false,
                                                false, s_.Cfg_EnableOldStd, &n),
                           n);
        }
        return CutByTrimmedSigmaInCells(map, dark, frame(), weakCut6Grid(), c.min, c.max, c.trim, s_.Cfg_EnableOldStd);
    }
    int valueRange(uint8_t *map, const uint16_t *light, const uint16_t *dark, int lowAdjust = 0) {
        const auto &hc = s_.hardCut[0][0];
        // The sum is clamped before the cast to 16 bits; otherwise a minimum of 0 with lowAdjust
        // -1 would wrap to 65535.
        const int low = std::max(0, hc.min + lowAdjust);
        return CutByValueRange(map, light, dark, frame(), CutRect{0, 0, w_ - 1, h_ - 1}, uint16_t(std::min(low, 65535)),
                               uint16_t(std::clamp(hc.max, 0, 65535)));
    }

    // ---- frames ----------------------------------------------------------------------------------
    void load(int frameNo, uint16_t *light, uint16_t *dark) {
        // frameNo counts from 1 across all groups. The frame arrives at full size and the dummy
        // lines are then squeezed out in place, so the buffers must hold W_ * H_ pixels although
        // the cuts use just the first n_. A null pointer stands for an image the caller does not
        // need.
        if (r_.beforeFrameRead) r_.beforeFrameRead(round_, frameNo);
        const int code = LoadDefectFrame(light, dark, W_, H_, r_.rawMargins, src_, frameNo);
        if (code != 0) throw RoundFailure{code};
        if (w_ < W_ || h_ < H_)
            for (uint16_t *img : {light, dark})
                if (img)
                    RemoveLinesFromImage(img, W_, H_, r_.dummyColumns.data(), int(r_.dummyColumns.size()),
                                         r_.dummyRows.data(), int(r_.dummyRows.size()));
    }
    const uint16_t *darkOf(const uint16_t *dark) const { return r_.referenceDark ? r_.referenceDark : dark; }
    // Round 2 gain normalisation of a light frame in place.
    void normalise(uint16_t *light, const uint16_t *dark, bool perGroup) {
        // Scales the dark-corrected light by D_ / dmean_: light 5000, dark 1000, D_ 3000 and a
        // pixel mean of 4000 give 3000, plus base in the per-group case. There, pixels already
        // marked in plane 1 turn to 0, so the result depends on when in the round this is called.
        const uint8_t *map = plane(1);
        for (std::size_t p = 0; p < n_; ++p) {
            const double d = dmean_[p];
            // A mean near 0 would make the quotient below infinite or huge, so such pixels become
            // 0 instead.
            if ((perGroup && map[p]) || std::fabs(d) < 1e-5) {
                light[p] = 0;
                continue;
            }
            const double dk = perGroup ? darkOf(dark)[p] : dark[p];
            const double x =
                double(std::roundf(float((double(light[p]) - dk) * D_ / d))) + (perGroup ? double(r_.base) : 0.0);
            light[p] = x < 0.1 ? 0 : (x >= 65535.1 ? 65535 : uint16_t(x));
        }
    }
    void dumpNormalised(const uint16_t *light, int frameNo) {
        if (!r_.reportAuthority) return;
        std::string folder = fpd::WideToNarrowString(prefix_);
        std::replace(folder.begin(), folder.end(), '\\', '/');
        folder += "../dftgain/";
        // The folder is not created here, so its presence switches the dump on or off.
        if (!isDirectory(folder)) return;
        WriteRawFrame(light, n_, fpd::NarrowToWide(folder + std::to_string(frameNo) + ".raw"));
    }

    // ---- rounds ------------------------------------------------------------------------------------
    void perGroupRound();
    void multiFrameRound();
    void roundThree();
    void keyAreaMean();
    void finish();

    const fpd::WString &prefix_;
    DefectFinderParameters &s_;
    DefectFinderRun &r_;
    DefectFrameSource src_;
    // W_ and H_ describe the full frame, w_ and h_ what is left without the dummy lines. The cuts
    // work on the smaller size, and n_ is its pixel count.
    int W_ = 0, H_ = 0, w_ = 0, h_ = 0;
    std::size_t n_ = 0, used_ = 0;
    int method_ = 0, round_ = 1, frames_ = 0;
    bool skipRound2_ = false, thirdRan_ = false;
    // Target level of the gain normalisation, set in round 1: the mean of dmean_ over the unmarked
    // key area pixels, or over the whole image for methods 6 and 8.
    double D_ = 0;
    std::vector<uint16_t> light_, dark_;
    std::vector<std::vector<uint16_t>> groups_, lights_, darks_;
    // diffSum_ adds up light minus dark unclamped and leads to dmean_, while acc_ adds up values
    // already limited to 16 bits for the group images.
    std::vector<float> diffSum_, acc_, lightMean_, lightSigma_, darkMean_, darkSigma_, dmean_;
};

// Returns 0 on success, 2 for unusable input, 3 when the buffers do not fit, 1 when a cut fails or
// memory runs out in a round, or else the code of a failed frame read. The returns ahead of the
// rounds leave the map untouched.
int Finder::Run() {
    W_ = r_.fullWidth;
    H_ = r_.fullHeight;
    if (!r_.map || W_ <= 0 || H_ <= 0 || r_.groupCount <= 0 || r_.groupCount >= DefectFinderRun::kGroupCapacity)
        return 2;
    for (int g = 0; g < r_.groupCount; ++g)
        if (r_.framesPerGroup[g] <= 0) return 2;
    method_ = s_.Cfg_FindMethod;
    const bool third = runsWeakCut6(method_) && s_.Cfg_WeakCut6RoundNum == 3;
    // Checked up front, because the rounds write to the third plane and the line flags without
    // testing the size again.
    if (r_.mapBytes < DefectMapBytes(W_, H_, method_, s_.Cfg_WeakCut6RoundNum, r_.driveMode)) return 2;
    w_ = W_ - distinctLines(r_.dummyColumns, W_);
    h_ = H_ - distinctLines(r_.dummyRows, H_);
    if (w_ < 2 || h_ < 2) return 2;
    n_ = std::size_t(w_) * std::size_t(h_);
    for (int g = 0; g < r_.groupCount; ++g) frames_ += r_.framesPerGroup[g];

    std::string narrow = fpd::WideToNarrowString(prefix_);
    std::replace(narrow.begin(), narrow.end(), '\\', '/');
    src_.prefix = prefix_;
    src_.rawMode = !isDirectory(narrow);
    src_.newSizeDump = isDirectory(narrow + "newsize");
    src_.tftCount = r_.tftCount;
    src_.tftIndex = r_.tftIndex;
    src_.tftMask = r_.tftMask;

    const std::size_t full = std::size_t(W_) * std::size_t(H_);
    try {
        if (hasGroupPath(method_)) {
            allocate(light_, full);
            allocate(dark_, full);
            groups_.resize(std::size_t(r_.groupCount));
            for (auto &g : groups_) allocate(g, n_);
        } else {
            const int g = r_.framesPerGroup[0];
            lights_.resize(std::size_t(g));
            darks_.resize(std::size_t(g));
            for (int k = 0; k < g; ++k) {
                allocate(lights_[std::size_t(k)], full);
                allocate(darks_[std::size_t(k)], full);
            }
            // Serves in turn as difference image, mean image and buffer for lights read again.
            allocate(light_, full);
        }
        allocate(diffSum_, n_);
        allocate(acc_, n_);
        allocate(dmean_, n_);
        if (isNoiseMethod(method_)) {
            allocate(lightMean_, n_);
            allocate(lightSigma_, n_);
            allocate(darkMean_, n_);
            allocate(darkSigma_, n_);
        }
    } catch (const BufferShortage &) {
        return 3;
    } catch (const std::bad_alloc &) {
        return 3;
    }

    int result = 0;
    // Plane 1 must be zero even if round 2 is skipped or not reached, since finish merges it in
    // either case.
    std::memset(plane(0), 0, 2 * full);
    try {
        for (round_ = 1; round_ <= 2; ++round_) {
            if (round_ == 2 && skipRound2_) break;
            std::memset(plane(round_ - 1), 0, full);
            if (hasGroupPath(method_))
                perGroupRound();
            else
                multiFrameRound();
        }
        if (third) {
            // The loop leaves round_ at 3, or at 2 if round 2 was skipped, hence the explicit
            // value.
            round_ = 3;
            // Set before the call: roundThree clears plane 2 first, so finish can merge it even if
            // a frame then fails, but must not read it if the round never began.
            thirdRan_ = true;
            roundThree();
        }
    } catch (const RoundFailure &f) {
        result = f.code;
    } catch (const std::bad_alloc &) {
        result = 1;
    }
    // Merge what was found so far, also after a failure.
    finish();
    return result;
}

void Finder::perGroupRound() {
    const bool r2 = round_ == 2;
    uint8_t *map = plane(round_ - 1);
    const CutFrame f = frame();
    const int last = r_.groupCount - 1;
    // With room for two gain planes, the last frame of the last group fills the second plane and
    // stays out of the mean. With 5 frames in that group, dmean_ is the mean of the first 4.
    const bool twoPlanes = r_.gainByDefect && r_.gainByDefectCapacity >= int(2 * n_);
    int frameNo = 0;
    std::fill(diffSum_.begin(), diffSum_.end(), 0.f);
    for (int g = 0; g <= last; ++g) {
        const int count = r_.framesPerGroup[g];
        // The sigma below divides by count - 1, so a group of one frame has to be left out.
        const bool noise = isNoiseMethod(method_) && count > 1;
        std::fill(acc_.begin(), acc_.end(), 0.f);
        if (noise) {
            std::fill(lightMean_.begin(), lightMean_.end(), 0.f);
            std::fill(darkMean_.begin(), darkMean_.end(), 0.f);
        }
        // Needed for the second read: if the first group has 3 frames, the second starts at frame
        // 4.
        const int firstFrameOfGroup = frameNo + 1;
        for (int k = 1; k <= count; ++k) {
            ++frameNo;
            uint16_t *light = light_.data(), *dark = dark_.data();
            load(frameNo, light, dark);
            if (r2) {
                normalise(light, dark, true);
                dumpNormalised(light, frameNo);
            } else if (g == last && k == count && twoPlanes) {
                uint16_t *p1 = r_.gainByDefect + n_;
                for (std::size_t p = 0; p < n_; ++p) p1[p] = clamp16(double(r_.base) + light[p] - dark[p]);
            }
            // value range and order
            if (method_ == 5 && r2)
                add(kValueRange, valueRange(map, light, nullptr, -1), frameNo);
            else
                add(kValueRange, valueRange(map, light, dark), frameNo);
            if (!(method_ == 5 && r2)) {
                const CutRect all{0, 0, w_ - 1, h_ - 1};
                add(kOrder,
                    r2 ? CutByLightDarkOrder(map, light, dark, f, all, true, false)
                       : CutByLightDarkOrder(map, light, dark, f, all, false, r_.equalIsGood || method_ == 5),
                    frameNo);
            }
            if (method_ == 1 || method_ == 3 || method_ == 10) {
                if (!r2) {
                    SelectionFlags sel;
                    sel.goodOnly = 1;
                    sel.iterate = 1;
                    sel.population = s_.Cfg_EnableOldStd;
                    add(kWeak4, medianSigma(map, dark, 0, 0, weak(4).min, weak(4).max, sel), frameNo);
                } else {
                    add(kWeak5, robust(map, light, weak(5), false), frameNo);
                }
            }
            // A configured round of 3 matches neither round here and leaves this cut to
            // roundThree.
            if (runsWeakCut6(method_) && round_ == s_.Cfg_WeakCut6RoundNum) add(kWeak6, weakCut6(map, dark), frameNo);
            // accumulate
            const uint16_t *dk = darkOf(dark);
            // Round 1 subtracts the dark while summing; in round 2 normalise has already taken it
            // off.
            if (!r2) {
                if (g == last && !(k == count && twoPlanes))
                    for (std::size_t p = 0; p < n_; ++p) diffSum_[p] += float(double(light[p]) - dk[p]);
                for (std::size_t p = 0; p < n_; ++p) acc_[p] += clamp16(double(r_.base) + light[p] - dk[p]);
            } else {
                // In round 2 the image of the last group is a single frame, the last one with
                // equalIsGood and otherwise the first, so its divisor below is 1.
                const int keep = r_.equalIsGood ? count : 1;
                if (g != last || k == keep)
                    for (std::size_t p = 0; p < n_; ++p) acc_[p] += light[p];
            }
            if (noise)
                for (std::size_t p = 0; p < n_; ++p) {
                    lightMean_[p] += light[p];
                    darkMean_[p] += dark[p];
                }
        }
        // group image
        const int divisor = (r2 && g == last) ? 1 : count;
        auto &img = groups_[std::size_t(g)];
        for (std::size_t p = 0; p < n_; ++p) img[p] = clamp16(std::round(acc_[p] / divisor));
        if (noise) {
            for (std::size_t p = 0; p < n_; ++p) {
                lightMean_[p] /= float(count);
                darkMean_[p] /= float(count);
                lightSigma_[p] = darkSigma_[p] = 0.f;
            }
            // The means are known only after the first read, so the frames are read again rather
            // than all kept in memory. Values 10, 12 and 14 have the mean 12, squares adding up to
            // 8 and a sigma of sqrt(8 / 2) = 2.
            for (int k = 0; k < count; ++k) {
                uint16_t *light = light_.data(), *dark = dark_.data();
                load(firstFrameOfGroup + k, light, dark);
                if (r2) normalise(light, dark, true);
                for (std::size_t p = 0; p < n_; ++p) {
                    const float a = light[p] - lightMean_[p], b = dark[p] - darkMean_[p];
                    lightSigma_[p] += a * a;
                    darkSigma_[p] += b * b;
                }
            }
            for (std::size_t p = 0; p < n_; ++p) {
                lightSigma_[p] = std::sqrt(lightSigma_[p] / float(count - 1));
                darkSigma_[p] = std::sqrt(darkSigma_[p] / float(count - 1));
            }
            add(kWeak1, CutByMeanRatio(map, darkSigma_.data(), f, roi(set()), weak(1).min, weak(1).max), g + 1);
            add(kWeak2, edgeMeanRatio(map, lightSigma_.data(), weak(2)), g + 1);
        }
        if (!r2 && g == last) {
            // Keeps the divisor at 1 when the last group has one frame and that frame was left out
            // of the sum.
            const int div = std::max(1, twoPlanes ? count - 1 : count);
            for (std::size_t p = 0; p < n_; ++p) dmean_[p] = diffSum_[p] / float(div);
            if (r_.gainByDefect)
                for (std::size_t p = 0; p < n_ && p < std::size_t(r_.gainByDefectCapacity); ++p)
                    r_.gainByDefect[p] = clamp16(double(r_.meanBase) + dmean_[p]);
            // Runs before WeakCut3 and the cuts of methods 4, 5 and 7 below, so D_ leaves out just
            // the pixels marked up to this point. Moving those cuts ahead would change the level
            // round 2 scales to.
            keyAreaMean();
        }
    }
    // Method 5: WeakCut4 over every dark, then every light frame (round 1); the robust cut of the
    // normalised lights into the scratch plane (round 2).
    if (method_ == 5) {
        SelectionFlags sel;
        sel.goodOnly = 1;
        sel.iterate = 1;
        sel.population = s_.Cfg_EnableOldStd;
        if (!r2) {
            // Darks and lights are both cut with the limits of weak(4), but the marks on lights
            // are counted under kWeak5.
            for (int pass = 0; pass < 2; ++pass)
                for (int k = 1; k <= frames_; ++k) {
                    load(k, light_.data(), dark_.data());
                    const uint16_t *img = pass == 0 ? dark_.data() : light_.data();
                    add(pass == 0 ? kWeak4 : kWeak5, medianSigma(map, img, 0, 0, weak(4).min, weak(4).max, sel), k);
                }
        } else {
            // normalise zeroes the pixels marked in map, so marking map directly would alter the
            // frames that follow and shift their statistics. With the marks held in plane 2, the
            // zeros stay the same for all frames until the merge below.
            uint8_t *scratch = plane(2);
            std::memset(scratch, 0, n_);
            for (int k = 1; k <= frames_; ++k) {
                load(k, light_.data(), dark_.data());
                normalise(light_.data(), dark_.data(), true);
                add(kWeak5, robust(scratch, light_.data(), weak(5), false), k);
            }
            for (std::size_t p = 0; p < n_; ++p) map[p] |= scratch[p];
        }
    }
    for (int g = 0; g <= last; ++g) add(kWeak3, edgeMedianSigma(map, groups_[std::size_t(g)].data(), weak(3)), g + 1);
    if (!r2 && (method_ == 4 || method_ == 7)) {
        // The raw lights are read again, because light_ holds just one frame at a time.
        for (int k = 1; k <= frames_; ++k) {
            load(k, light_.data(), dark_.data());
            int c = 0;
            if (method_ == 4) {
                if (s_.Cfg_EnablePreGridPartition) {
                    int n = 0;
                    c = checked(CutByColumnMediansInRect(map, light_.data(), f, s_.partitions[0], weak(4).min,
                                                         weak(4).max, &n),
                                n);
                } else
                    c = CutByColumnMedians(map, light_.data(), f, roi(0), weak(4).min, weak(4).max);
            } else {
                c = CutFixedColumns(map, light_.data(), f, weak(4).min, weak(4).max, s_.Cfg_EnableOldStd);
            }
            add(kWeak4, c, k);
        }
    }
}

void Finder::keyAreaMean() {
    const KeyArea &k = r_.keyArea;
    // The end coordinates are inclusive and clipped to the image. If the area lies outside the
    // image or all its pixels are marked, count stays 0 and round 2 is skipped, since scaling to a
    // level of 0 would flatten the lights to base.
    const int x0 = std::max(k.beginX, 0), y0 = std::max(k.beginY, 0);
    const int x1 = std::min(k.endX, w_ - 1), y1 = std::min(k.endY, h_ - 1);
    const uint8_t *map = plane(0);
    double sum = 0;
    std::size_t count = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const std::size_t p = std::size_t(y) * std::size_t(w_) + std::size_t(x);
            if (!map[p]) {
                sum += dmean_[p];
                ++count;
            }
        }
    D_ = count ? sum / double(count) : 0.0;
    skipRound2_ = count == 0;
}

void Finder::multiFrameRound() {
    const bool r2 = round_ == 2;
    uint8_t *map = plane(round_ - 1);
    const CutFrame f = frame();
    const int g = r_.framesPerGroup[0];
    // Chamfer length and replace area, limited to the image and written back.
    int L = s_.Cfg_ChamferingLength;
    Margins &area = s_.chamferingReplaceArea;
    if (L > 0) {
        // Limited to w_ / 2 - 1 so that the left and right corners cannot meet: for 1000 x 800,
        // 600 becomes 499. The caller's settings are changed too.
        L = std::min({L, w_ / 2 - 1, h_});
        s_.Cfg_ChamferingLength = L;
        // Here Margins holds inclusive coordinates, not widths. If they form no rectangle within
        // the image, the strip between the corners replaces them: L = 100 on 1000 x 800 gives
        // columns 100 to 899 and rows 0 to 100.
        if (area.left < 0 || area.right < area.left || area.right >= w_ || area.top < 0 || area.bottom < area.top ||
            area.bottom >= h_)
            area = Margins{L, 0, w_ - L - 1, std::min(L, h_ - 1)};
    }
    auto prepare = [&](uint16_t *light, uint16_t *dark, bool normaliseLight) {
        // Normalising comes before the filling, so the corners are filled in the image the cuts
        // will see.
        if (normaliseLight) normalise(light, dark, false);
        if (L > 0) {
            if (light) FillChamferCorners(w_, L, area.left, area.top, area.right, area.bottom, light);
            if (dark) FillChamferCorners(w_, L, area.left, area.top, area.right, area.bottom, dark);
        }
    };
    for (int k = 0; k < g; ++k) {
        uint16_t *light = lights_[std::size_t(k)].data(), *dark = darks_[std::size_t(k)].data();
        // Round 2 reads the frames anew, because it must normalise raw values and round 1 may have
        // filled the corners in place.
        load(k + 1, light, dark);
        prepare(light, dark, r2);
    }
    const CutRect all{0, 0, w_ - 1, h_ - 1};
    for (int k = 0; k < g; ++k)
        add(kValueRange, valueRange(map, lights_[std::size_t(k)].data(), r2 ? nullptr : darks_[std::size_t(k)].data()),
            k + 1);
    SelectionFlags good;
    good.goodOnly = 1;
    good.population = s_.Cfg_EnableOldStd;
    if (!r2) {
        std::fill(diffSum_.begin(), diffSum_.end(), 0.f);
        std::fill(acc_.begin(), acc_.end(), 0.f);
        // groups_ stays empty for methods 6 and 8, so the difference image goes into light_ and is
        // overwritten with each frame.
        std::vector<uint16_t> &diff = groups_.empty() ? light_ : groups_[0];
        for (int k = 0; k < g; ++k) {
            const uint16_t *light = lights_[std::size_t(k)].data(), *dark = darks_[std::size_t(k)].data();
            add(kOrder, CutByLightDarkOrder(map, light, dark, f, all, false, r_.equalIsGood), k + 1);
            add(kWeak1, medianSigma(map, dark, 0, 0, weak(1).min, weak(1).max, good), k + 1);
            add(kWeak2, medianSigma(map, light, 0, 0, weak(2).min, weak(2).max, good), k + 1);
            for (std::size_t p = 0; p < n_; ++p) {
                diff[p] = clamp16(double(light[p]) + r_.base - dark[p]);
                acc_[p] += diff[p];
                diffSum_[p] += float(double(light[p]) - dark[p]);
            }
            add(kWeak3, medianSigma(map, diff.data(), 0, 0, weak(3).min, weak(3).max, good), k + 1);
            add(kWeak6, trimmedWeakCut6(map, dark), k + 1);
        }
        double total = 0;
        for (std::size_t p = 0; p < n_; ++p) {
            dmean_[p] = diffSum_[p] / float(g);
            total += dmean_[p];
        }
        if (r_.gainByDefect)
            for (std::size_t p = 0; p < n_ && p < std::size_t(r_.gainByDefectCapacity); ++p)
                r_.gainByDefect[p] = clamp16(double(r_.meanBase) + dmean_[p]);
        D_ = total / double(n_);
        // Keeps four decimals in an integer: 1.2345 is stored as 12345. The largest possible mean,
        // 65535, gives 655350000, which still fits a 32-bit int.
        r_.counters[kMeanDiff] = int(D_ * 10000);
        // Scaling to a level near 0 would blank the light frames, so round 2 is left out.
        skipRound2_ = std::fabs(D_) < 1e-5;
        return;
    }
    // Round 2: the mean image of the normalised frames, then the light frames one by one.
    std::vector<uint16_t> &mean = light_;
    // The mean image must be used by WeakCut1 before method 8 below reads frames into the same
    // buffer.
    for (std::size_t p = 0; p < n_; ++p) {
        double sum = 0;
        for (int k = 0; k < g; ++k) sum += double(lights_[std::size_t(k)][p]) + r_.base - darks_[std::size_t(k)][p];
        mean[p] = clamp16(std::floor(sum / g + 0.5));
    }
    SelectionFlags nonZero;
    nonZero.nonZeroOnly = 1;
    nonZero.population = s_.Cfg_EnableOldStd;
    add(kWeak1, medianSigma(map, mean.data(), 1, 2, weak(1).min, weak(1).max, nonZero), 1);
    for (int k = 0; k < g; ++k) add(kWeak2, robust(map, lights_[std::size_t(k)].data(), weak(2), true), k + 1);
    for (int k = 0; k < g; ++k)
        add(kWeak3, medianSigma(map, lights_[std::size_t(k)].data(), 1, 2, weak(3).min, weak(3).max, good), k + 1);
    if (method_ == 8) {
        // Three images have three upper limits: max for the darks, edgeMax for the normalised
        // lights and edgeMin for the raw lights. The raw ones must be read again, as lights_ was
        // normalised in place.
        const int seg = s_.Cfg_StdWeakCut4S2;
        const auto &c = weak(4);
        for (int k = 0; k < g; ++k) {
            add(kWeak4, CutBandLines(map, darks_[std::size_t(k)].data(), f, c.min, seg, c.max), k + 1);
            add(kWeak4, CutBandLines(map, lights_[std::size_t(k)].data(), f, c.min, seg, c.edgeMax), k + 1);
            load(k + 1, light_.data(), nullptr);
            prepare(light_.data(), nullptr, false);
            add(kWeak4, CutBandLines(map, light_.data(), f, c.min, seg, c.edgeMin), k + 1);
        }
    }
}

void Finder::roundThree() {
    uint8_t *p2 = plane(2);
    std::memset(p2, 0, n_);
    // Marks from all dark frames gather in plane 2 before lines are judged, so a line can build up
    // over several frames.
    for (int k = 1; k <= frames_; ++k) {
        load(k, light_.data(), dark_.data());
        add(kWeak6, weakCut6(p2, dark_.data()), k);
    }
    // Line flags behind plane 2: rows of plane 2, columns (two halves when judged per half),
    // rows of plane 0, rows of plane 1.
    uint8_t *rows2 = plane(3);
    // The offsets use the full W_ and H_ to match the size given by DefectMapBytes, although the
    // flags cover w_ and h_ lines.
    uint8_t *cols = rows2 + H_;
    uint8_t *rows0 = cols + (r_.driveMode ? 2 * W_ : W_);
    uint8_t *rows1 = rows0 + H_;
    // The filter below needs row flags alone; the column flags of planes 0 and 1 land here and are
    // dropped.
    std::vector<uint8_t> scratchCols(std::size_t(2 * w_));
    fpd::MarkDefectLines(p2, w_, h_, r_.badLinePercent, r_.driveMode, true, true, nullptr, rows2, cols,
                    r_.driveMode ? cols + W_ : nullptr);
    // Plane 2 keeps exactly its flagged lines.
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            // Marks outside flagged lines vanish and gaps within them are filled. When judged per
            // half with h_ = 800, rows 0 to 399 follow the first set of column flags and the
            // others the second.
            const std::size_t p = std::size_t(y) * std::size_t(w_) + std::size_t(x);
            bool line = rows2[y] != 0;
            if (r_.driveMode)
                line = line || (y < h_ / 2 ? cols[x] != 0 : cols[W_ + x] != 0);
            else
                line = line || cols[x] != 0;
            p2[p] = line ? 255 : 0;
        }
    if (!s_.Cfg_FilterBadLinesByRound2) return;
    fpd::MarkDefectLines(plane(0), w_, h_, r_.badLinePercent, r_.driveMode, false, true, nullptr, rows0, scratchCols.data(),
                    scratchCols.data() + w_);
    fpd::MarkDefectLines(plane(1), w_, h_, r_.badLinePercent, r_.driveMode, false, false, nullptr, rows1,
                    scratchCols.data(), scratchCols.data() + w_);
    // Groups of 3, 3 and 5 frames give 11 - 5 + 1 = 7.
    const int lastGroupFirst = frames_ - r_.framesPerGroup[r_.groupCount - 1] + 1;
    auto rowMean = [&](const uint16_t *img, int y) {
        double s = 0;
        for (int x = 0; x < w_; ++x) s += img[std::size_t(y) * std::size_t(w_) + std::size_t(x)];
        return s / w_;
    };
    for (int k = lastGroupFirst; k <= frames_; ++k) {
        load(k, nullptr, dark_.data());
        for (int y = 1; y < h_; ++y) {
            // Candidates are rows flagged in plane 2 or plane 0; a row that round 2 flagged as
            // well is kept.
            if (!(rows2[y] || rows0[y]) || rows1[y]) continue;
            const int a = y == 1 ? 0 : y - 2;
            const double m0 = rowMean(dark_.data(), a), m1 = rowMean(dark_.data(), a + 1),
                         m2 = rowMean(dark_.data(), a + 2);
            // Row y is cleared when its mean lies at least 100 below a reference row while the row
            // before it lies at least 500 above that reference. The reference is row y - 2, or row
            // 2 for y = 1. Means of 1000, 1600 and 850 for rows y - 2, y - 1 and y clear row y.
            const bool clear = y == 1 ? (m0 >= m2 + 500 && m2 >= m1 + 100) : (m1 >= m0 + 500 && m0 >= m2 + 100);
            if (!clear) continue;
            // One matching frame is enough. Plane 1 is not touched, so single marks it holds in
            // this row come back with the merge in finish.
            std::memset(plane(0) + std::size_t(y) * std::size_t(w_), 0, std::size_t(w_));
            std::memset(p2 + std::size_t(y) * std::size_t(w_), 0, std::size_t(w_));
        }
    }
}

void Finder::finish() {
    uint8_t *p0 = plane(0);
    const uint8_t *p1 = plane(1);
    // The merge must come before the lines are inserted, while the planes share the packed layout;
    // afterwards the same index would mean different pixels.
    for (std::size_t p = 0; p < n_; ++p) p0[p] |= p1[p];
    if (thirdRan_)
        for (std::size_t p = 0; p < n_; ++p) p0[p] |= plane(2)[p];
    if (w_ < W_ || h_ < H_) {
        const int cc = int(r_.dummyColumns.size()), rc = int(r_.dummyRows.size());
        InsertLinesIntoMap(p0, W_, H_, r_.dummyColumns.data(), cc, r_.dummyRows.data(), rc);
        if (r_.gainByDefect) {
            // Plane 1 moves from behind the effective plane 0 to its full-size place first.
            const std::size_t full = std::size_t(W_) * std::size_t(H_);
            const std::size_t capacity = std::size_t(std::max(r_.gainByDefectCapacity, 0));
            if (capacity >= 2 * full) {
                // Source and target overlap when few lines were removed, which memcpy does not
                // allow. For 1000 x 800 without two columns the plane moves from 798400 to 800000.
                std::memmove(r_.gainByDefect + full, r_.gainByDefect + n_, n_ * sizeof(uint16_t));
                InsertLinesIntoImage(r_.gainByDefect + full, W_, H_, r_.dummyColumns.data(), cc, r_.dummyRows.data(),
                                     rc);
            }
            if (capacity >= full)
                InsertLinesIntoImage(r_.gainByDefect, W_, H_, r_.dummyColumns.data(), cc, r_.dummyRows.data(), rc);
        }
    }
}

}  // namespace

// Least size of the map the caller has to provide; Run rejects a smaller one. With a third round,
// 1000 x 800 judged per half takes 3 * 800000 + 3 * 800 + 2 * 1000 = 2404400 bytes.
std::size_t DefectMapBytes(int width, int height, int method, int weakCut6Round, bool halves) {
    if (width <= 0 || height <= 0) return 0;
    const std::size_t plane = std::size_t(width) * std::size_t(height);
    const bool third = runsWeakCut6(method) && weakCut6Round == 3;
    if (third) return 3 * plane + 3 * std::size_t(height) + (halves ? 2 : 1) * std::size_t(width);
    // Method 5 needs the third plane as scratch space in round 2, but no line flags.
    if (method == 5 || weakCut6Round == 3) return 3 * plane;
    return 2 * plane;
}

// The settings are not const because methods 6 and 8 write the limited chamfer values back. An
// empty prefix gives 2, like other unusable input.
int FindDefectPointsByGrid(const fpd::WString &prefix, DefectFinderParameters &settings, DefectFinderRun &run) {
    if (prefix.empty()) return 2;
    Finder finder(prefix, settings, run);
    return finder.Run();
}

void SetDefectFinderBufferLimit(std::size_t bytes) { gBufferLimit = bytes; }

// Matters for method 5 alone, as the other methods do not cut by quadrants.
void SetDefectFinderQuadrants(bool on) { gQuadrants = on; }

}  // namespace morvane

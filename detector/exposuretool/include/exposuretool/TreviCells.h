#pragma once
// The exposure-control (Trevi) cell grid: the detector's and the display's geometry, the cell
// mask in both orientations, rotation through the Quenby kit, and the three measuring regions.
// One lock guards geometry and masks: the SDK thread writes received cells while the GUI paints.
#include <cstdint>
#include <mutex>
#include <string>

class CLog;

namespace exposuretool {

constexpr int kMaskBytes = 2046;

struct TreviGeometry {
    uint16_t width = 0, height = 0, gateSize = 0, cellSize = 0;
    uint16_t top = 0, bottom = 0, left = 0, right = 0;
    uint16_t pitch = 0, rows = 0, columns = 0;
};
static_assert(sizeof(TreviGeometry) == 22, "eleven u16 fields");

// The display geometry of a detector geometry turned by an angle (0, 90, 180, 270); for other
// angles the display geometry is returned unchanged.
TreviGeometry RotatedGeometry(const TreviGeometry &detector, const TreviGeometry &display, int angle);

// The kit Quenby, loaded by name; both pointers or none.
class QuenbyKit {
public:
    using Fn = int (*)(int, int, uint8_t *, int);
    QuenbyKit() = default;
    // The kit's two functions linked in, without loading the module.
    QuenbyKit(Fn rotate, Fn recover) : rotate_(rotate), recover_(recover) {}
    QuenbyKit(const QuenbyKit &) = delete;
    QuenbyKit &operator=(const QuenbyKit &) = delete;
    ~QuenbyKit();
    int Load();  // 0 or 9
    bool Loaded() const { return rotate_ && recover_; }
    int Rotate(int product, int angle, uint8_t *mask, int cellWidth) const;
    int Recover(int product, int angle, uint8_t *mask, int cellWidth) const;

private:
    void *module_ = nullptr;
    Fn rotate_ = nullptr;
    Fn recover_ = nullptr;
};

// What SetupGeometry reads from the detector at connect.
struct GeometryInput {
    int product = 0;
    int width = 0, height = 0, pitch = 0;
    int gate = 0, cell = 0, top = 0, bottom = 0;  // attributes 1021-1024, in micrometres
    bool gridShown = false;                       // Trevi kind 9 or template mode
};

class TreviCells {
public:
    explicit TreviCells(const QuenbyKit *kit = nullptr, CLog *log = nullptr) : kit_(kit), log_(log) {}

    void SetupGeometry(const GeometryInput &input);
    void SetCellSize(int cellSize);
    void Rotate(int angle);
    void Mirror();
    // Event data: u16 cell size at 0, rows x columns cells from byte 2. False when ignored.
    bool ApplyReceivedCells(const uint8_t *data, int length, int angle);

    // Regions: bands of two mask rows from rows 2, 5 and 8.
    void SelectRegion(int i);
    void ClearRegion(int i);
    void MoveBack(int i);
    void MoveForward(int i);
    // In the transposed orientation with no region in the first band rows: columns 4-7 of all three.
    void PrepareDefaultRegions();

    // Whole cells: read and write under the lock.
    bool Cell(int row, int column) const;
    void SetCell(int row, int column, bool selected);
    void SetProduct(int product) { product_ = product; }
    int Product() const { return product_; }

    TreviGeometry Detector() const;
    TreviGeometry Display() const;
    bool Normal() const;
    int Angle() const;
    void DisplayMask(uint8_t *out) const;
    // The display geometry and its kMaskBytes mask, read together.
    TreviGeometry Snapshot(uint8_t *mask) const;
    void DetectorMask(uint8_t *out) const;
    void SetDisplayMask(const uint8_t *mask, int count);
    // u16 detector cell size at 0, the displayed cells from byte 2; the block holds 2048 bytes.
    void FillRegionBlock(uint8_t *block2048) const;
    std::mutex &Lock() const { return mutex_; }

private:
    void ComputeGrid(TreviGeometry &g);
    void Orient();
    void ClearMasks();
    void MirrorLocked();
    void Move(int i, bool forward);
    int Cells(const TreviGeometry &g) const { return g.rows * g.columns; }
    void SetBand(int band, int from, bool value);
    int FirstSelected(int band) const;

    const QuenbyKit *kit_;
    CLog *log_;
    mutable std::mutex mutex_;
    TreviGeometry detector_, display_;
    bool gridShown_ = false;
    int product_ = 0;
    bool normal_ = true;
    int angle_ = 0;
    uint8_t displayMask_[kMaskBytes] = {};
    uint8_t detectorMask_[kMaskBytes] = {};
};

}  // namespace exposuretool

#include "exposuretool/TreviCells.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "fpd/Log.h"
#include "exposuretool/ModuleFile.h"

namespace exposuretool {

namespace {

constexpr int kProductTransposed = 152;
constexpr int kBandRows[3] = {2, 5, 8};
constexpr int kHalf = 17;

}  // namespace

TreviGeometry RotatedGeometry(const TreviGeometry &d, const TreviGeometry &display, int angle) {
    TreviGeometry g = display;
    switch (angle) {
    case 0: return d;
    case 90:
        g.gateSize = d.cellSize, g.cellSize = d.gateSize, g.top = d.left, g.bottom = d.right;
        g.left = d.bottom, g.right = d.top, g.rows = d.columns, g.columns = d.rows;
        break;
    case 180:
        g.gateSize = d.gateSize, g.cellSize = d.cellSize, g.top = d.bottom, g.bottom = d.top;
        g.left = d.right, g.right = d.left, g.rows = d.rows, g.columns = d.columns;
        break;
    case 270:
        g.gateSize = d.cellSize, g.cellSize = d.gateSize, g.top = d.right, g.bottom = d.left;
        g.left = d.top, g.right = d.bottom, g.rows = d.columns, g.columns = d.rows;
        break;
    default: break;
    }
    return g;
}

QuenbyKit::~QuenbyKit() {
    if (module_) dlclose(module_);
}

int QuenbyKit::Load() {
    const std::string file = ModuleFile("Quenby.dll");
    if (!file.empty()) module_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_) {
        rotate_ = reinterpret_cast<Fn>(dlsym(module_, "TreviRotation"));
        recover_ = reinterpret_cast<Fn>(dlsym(module_, "TreviRotationRecover"));
    }
    if (rotate_ && recover_) return 0;
    rotate_ = recover_ = nullptr;
    if (module_) dlclose(module_);
    module_ = nullptr;
    return 9;
}

int QuenbyKit::Rotate(int product, int angle, uint8_t *mask, int cellWidth) const {
    return rotate_ ? rotate_(product, angle, mask, cellWidth) : 9;
}

int QuenbyKit::Recover(int product, int angle, uint8_t *mask, int cellWidth) const {
    return recover_ ? recover_(product, angle, mask, cellWidth) : 9;
}

void TreviCells::ComputeGrid(TreviGeometry &g) {
    g.left = 0;
    if (g.cellSize == 0 || g.gateSize == 0) {
        g.right = g.rows = g.columns = 0;
        return;
    }
    g.right = g.width % g.cellSize;
    const int columns = g.width / g.cellSize + (g.right ? 1 : 0);
    const int inner = std::max(0, int(g.height) - g.top - g.bottom);
    const int rows = inner / g.gateSize + (g.top > 0 ? 1 : 0) + (g.bottom > 0 ? 1 : 0);
    if (rows * columns > kMaskBytes) {
        // The masks cannot hold this grid: no cells at all.
        if (log_) log_->alarm(u"Product %d: %d x %d cells exceed the cell buffers", product_, rows, columns);
        g.rows = g.columns = 0;
        return;
    }
    g.rows = uint16_t(rows);
    g.columns = uint16_t(columns);
}

void TreviCells::Orient() {
    if (product_ == kProductTransposed) {
        normal_ = false;
        TreviGeometry d = detector_;
        display_ = d;
        display_.top = d.left, display_.bottom = d.right, display_.left = d.bottom, display_.right = d.top;
        display_.rows = d.columns, display_.columns = d.rows;
        detector_ = display_;
    } else {
        normal_ = true;
        display_ = detector_;
    }
}

void TreviCells::ClearMasks() {
    std::memset(displayMask_, 0, sizeof displayMask_);
    std::memset(detectorMask_, 0, sizeof detectorMask_);
}

void TreviCells::SetupGeometry(const GeometryInput &in) {
    std::lock_guard<std::mutex> lock(mutex_);
    product_ = in.product;
    gridShown_ = in.gridShown;
    TreviGeometry d;
    d.width = uint16_t(in.width), d.height = uint16_t(in.height), d.pitch = uint16_t(in.pitch);
    if (in.pitch > 0) {
        d.gateSize = uint16_t(in.gate / in.pitch), d.cellSize = uint16_t(in.cell / in.pitch);
        d.top = uint16_t(in.top / in.pitch), d.bottom = uint16_t(in.bottom / in.pitch);
    }
    d.left = 0;
    detector_ = d;
    if (!gridShown_) return;
    ComputeGrid(detector_);
    Orient();
    ClearMasks();
}

void TreviCells::SetCellSize(int cellSize) {
    std::lock_guard<std::mutex> lock(mutex_);
    detector_.cellSize = uint16_t(cellSize);
    ComputeGrid(detector_);
    Orient();
    ClearMasks();
}

void TreviCells::Rotate(int angle) {
    std::lock_guard<std::mutex> lock(mutex_);
    display_ = RotatedGeometry(detector_, display_, angle);
    angle_ = angle;
}

void TreviCells::MirrorLocked() {
    const int cells = std::min(Cells(display_), kMaskBytes);
    std::memcpy(detectorMask_, displayMask_, size_t(std::max(cells, 0)));
    if (kit_ && kit_->Loaded()) {
        kit_->Recover(product_, angle_, detectorMask_, detector_.cellSize);
    } else if (log_) {
        log_->info(u"Quenby load failed");
    }
}

void TreviCells::Mirror() {
    std::lock_guard<std::mutex> lock(mutex_);
    MirrorLocked();
}

bool TreviCells::ApplyReceivedCells(const uint8_t *data, int length, int angle) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint16_t cellSize = 0;
    if (!data || length < 2) {
        if (log_) log_->warn(u"Region data ignored: %d bytes", length);
        return false;
    }
    std::memcpy(&cellSize, data, 2);
    if (cellSize == 0) {
        if (log_) log_->warn(u"Region data ignored: cell size 0");
        return false;
    }
    TreviGeometry d = detector_;
    d.cellSize = cellSize;
    ComputeGrid(d);
    const int cells = d.rows * d.columns;
    if (cells == 0 || length - 2 < cells) {
        if (log_) log_->warn(u"Region data ignored: %d bytes for %d cells", length - 2, cells);
        return false;
    }
    detector_ = d;
    Orient();
    std::memset(displayMask_, 0, sizeof displayMask_);
    std::memcpy(displayMask_, data + 2, size_t(cells));
    display_ = RotatedGeometry(detector_, display_, angle);
    angle_ = angle;
    MirrorLocked();
    return true;
}

TreviGeometry TreviCells::Snapshot(uint8_t *mask) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::copy(displayMask_, displayMask_ + kMaskBytes, mask);
    return display_;
}

bool TreviCells::Cell(int row, int column) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (row < 0 || column < 0 || row >= display_.rows || column >= display_.columns) return false;
    return displayMask_[row * display_.columns + column] == 1;
}

void TreviCells::SetCell(int row, int column, bool selected) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (row < 0 || column < 0 || row >= display_.rows || column >= display_.columns) return;
    displayMask_[row * display_.columns + column] = selected ? 1 : 0;
}

void TreviCells::SetBand(int band, int from, bool value) {
    const int n = display_.columns;
    if (n <= 0) return;
    for (int r = kBandRows[band]; r < kBandRows[band] + 2 && r < display_.rows; ++r)
        for (int c = from; c < from + 4; ++c)
            if (c >= 0 && c < n) displayMask_[r * n + c] = value ? 1 : 0;
}

int TreviCells::FirstSelected(int band) const {
    const int r = kBandRows[band];
    if (r >= display_.rows) return -1;
    for (int c = 0; c < display_.columns; ++c)
        if (displayMask_[r * display_.columns + c] == 1) return c;
    return -1;
}

void TreviCells::ClearRegion(int i) {
    if (i < 0 || i > 2) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int r = kBandRows[i]; r < kBandRows[i] + 2 && r < display_.rows; ++r)
        std::memset(displayMask_ + r * display_.columns, 0, display_.columns);
    MirrorLocked();
}

void TreviCells::SelectRegion(int i) {
    if (i < 0 || i > 2) return;
    ClearRegion(i);
    std::lock_guard<std::mutex> lock(mutex_);
    bool secondHalf = false;
    for (int b = 0; b < 3; ++b) {
        const int k = FirstSelected(b);
        if (k >= 0) {
            secondHalf = k >= display_.columns / 2;
            break;
        }
    }
    SetBand(i, secondHalf ? display_.columns / 2 + 4 : 4, true);
    MirrorLocked();
}

void TreviCells::Move(int i, bool forward) {
    if (i < 0 || i > 2) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const int n = display_.columns;
    const int k = FirstSelected(i);
    if (k < 0 || n <= 0) return;
    const bool normalStep = forward ? (k <= 12 || (k >= kHalf && k <= 29)) : (k != 0 && k != kHalf);
    SetBand(i, k, false);
    if (normalStep) {
        SetBand(i, forward ? k + 1 : k - 1, true);
    } else {
        SetBand(i, ((forward ? k + 4 : k - 4) % n + n) % n, true);
        for (int b = 0; b < 3; ++b) {
            if (b == i) continue;
            const int m = FirstSelected(b);
            if (m < 0) continue;
            SetBand(b, m, false);
            SetBand(b, (m + n / 2) % n, true);
        }
    }
    MirrorLocked();
}

void TreviCells::MoveBack(int i) { Move(i, false); }
void TreviCells::MoveForward(int i) { Move(i, true); }

void TreviCells::PrepareDefaultRegions() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (normal_) return;
    for (int b = 0; b < 3; ++b)
        if (FirstSelected(b) >= 0) return;
    for (int b = 0; b < 3; ++b) SetBand(b, 4, true);
    MirrorLocked();
}

TreviGeometry TreviCells::Detector() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return detector_;
}

TreviGeometry TreviCells::Display() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return display_;
}

bool TreviCells::Normal() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return normal_;
}

int TreviCells::Angle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return angle_;
}

void TreviCells::DisplayMask(uint8_t *out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(out, displayMask_, kMaskBytes);
}

void TreviCells::DetectorMask(uint8_t *out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(out, detectorMask_, kMaskBytes);
}

void TreviCells::SetDisplayMask(const uint8_t *mask, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memset(displayMask_, 0, kMaskBytes);
    std::memcpy(displayMask_, mask, size_t(std::clamp(count, 0, std::min(Cells(display_), kMaskBytes))));
    MirrorLocked();
}

void TreviCells::FillRegionBlock(uint8_t *block) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(block, &detector_.cellSize, 2);
    std::memcpy(block + 2, displayMask_, size_t(std::clamp(Cells(display_), 0, kMaskBytes)));
}

}  // namespace exposuretool

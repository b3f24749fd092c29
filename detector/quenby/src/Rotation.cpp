/*
 * Moves the selected cells of a mask between two orientations, in place. Rotate and Recover both
 * start with Prepare, which looks up the product, works out the shape and says whether there is
 * work; they then fill a zeroed stack buffer and copy it over the mask. This code keeps no state
 * between calls.
 */
#include "quenby/Rotation.h"

#include <cstring>

#include "fpd/catalog/Managers.h"

namespace quenby {

namespace {

// Columns round up so that a narrower last one counts: width 2816 at cell width 700 gives 3515 /
// 700 = 5.
bool ShapeOf(const fpd::FpdProductInfo &p, int cellWidth, int &rows, int &columns) {
    if (cellWidth <= 0 || p.gateSize <= 0 || p.fullWidth <= 0 || p.fullHeight < 0) return false;
    const long long n = (static_cast<long long>(p.fullWidth) + cellWidth - 1) / cellWidth;
    const long long r = p.fullHeight / p.gateSize + (p.gateEdge > 0 ? 1 : 0);
    // This limit keeps the index computations in Rotate and Recover inside their kMaxCells work
    // buffers.
    if (n * r > kMaxCells) return false;
    rows = static_cast<int>(r);
    columns = static_cast<int>(n);
    return true;
}

// The checks both directions share; on 0 with proceed set, R and N are valid.
int Prepare(int productNumber, int angle, const uint8_t *mask, int cellWidth, int &rows, int &columns,
            bool &proceed) {
    proceed = false;
    fpd::CFpdProdManager products;
    products.Initialize();
    const fpd::FpdProductInfo *product = products.Find(productNumber);
    if (!product || angle % 90 != 0 || !mask || cellWidth == 0) return kInvalidParam;
    // Tested after the refusals, so -90 gives 0 while -45 has already been refused.
    if (angle % 360 == 0 || angle < 0) return 0;
    if (!ShapeOf(*product, cellWidth, rows, columns)) return kInvalidParam;
    proceed = true;
    return 0;
}

}  // namespace

bool MaskShape(int productNumber, int cellWidth, int &rows, int &columns) {
    fpd::CFpdProdManager products;
    products.Initialize();
    const fpd::FpdProductInfo *product = products.Find(productNumber);
    return product && ShapeOf(*product, cellWidth, rows, columns);
}

int Rotate(int productNumber, int angle, uint8_t *mask, int cellWidth) {
    int R = 0, N = 0;
    bool proceed = false;
    const int result = Prepare(productNumber, angle, mask, cellWidth, R, N, proceed);
    if (!proceed) return result;
    uint8_t work[kMaxCells] = {};
    const int a = angle % 360;
    for (int i = 0; i < R; ++i) {
        for (int j = 0; j < N; ++j) {
            if (mask[i * N + j] != 1) continue;
            int target = 0;
            // A quarter turn yields N rows of R cells. With R = 6 and N = 4, cell (5, 0) goes to 0
            // and cell (0, 3) to 3 * 6 + 5 = 23.
            if (a == 90) target = j * R + (R - 1 - i);
            else if (a == 180) target = (R - 1 - i) * N + (N - 1 - j);
            else target = (N - 1 - j) * R + i;
            work[target] = 1;
        }
    }
    // Bytes after the first R * N keep the caller's values.
    std::memcpy(mask, work, static_cast<size_t>(R * N));
    return 0;
}

int Recover(int productNumber, int angle, uint8_t *mask, int cellWidth) {
    int R = 0, N = 0;
    bool proceed = false;
    const int result = Prepare(productNumber, angle, mask, cellWidth, R, N, proceed);
    if (!proceed) return result;
    uint8_t work[kMaxCells] = {};
    const int a = angle % 360;
    if (a == 180) {
        for (int d = 0; d < R; ++d)
            for (int k = 0; k < N; ++k)
                if (mask[d * N + k] == 1) work[(R - 1 - d) * N + (N - 1 - k)] = 1;
    } else {
        // After a quarter turn the input has N rows of R cells, so d counts to N here.
        for (int d = 0; d < N; ++d)
            for (int k = 0; k < R; ++k) {
                if (mask[d * R + k] != 1) continue;
                work[a == 90 ? (R - 1 - k) * N + d : k * N + (N - 1 - d)] = 1;
            }
    }
    std::memcpy(mask, work, static_cast<size_t>(R * N));
    return 0;
}

}  // namespace quenby

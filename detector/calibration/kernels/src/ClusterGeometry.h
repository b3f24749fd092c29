#pragma once
// Index helpers shared by the cluster correctors.
#include <algorithm>

namespace morvane {

// Index i reflected into 0 ... n - 1 without repeating the edge (-k -> k, n - 1 + k -> n - 1 - k).
inline int ReflectIndex(int i, int n) {
    if (n <= 1) return 0;
    const int period = 2 * n - 2;
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - i;
}

// First line of a window of radius r around centre c, shifted (not shrunk) into 0 ... n - 1.
// The caller keeps 2r + 1 <= n.
inline int WindowStart(int c, int r, int n) {
    if (c < r) return 0;
    if (c >= n - r) return std::max(n - 1 - 2 * r, 0);
    return c - r;
}

}  // namespace morvane

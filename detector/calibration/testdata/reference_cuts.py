#!/usr/bin/env python3
"""Reference maps of the defect finder's median-sigma and MAD cuts, written independently with numpy.

Writes beside this script:
  cuts_frame.u16   a seeded 96 x 64 frame (little-endian 16-bit, row-major)
  cuts_<case>.u8   the defect map (0 or 255 per pixel) each case below leaves on an empty map
The C++ test (kernels/tests/defect_cuts_test.cpp) runs the same cases and compares the maps exactly.
Run once with: /usr/bin/python3 reference_cuts.py
"""
import os

import numpy as np

W, H = 96, 64
HERE = os.path.dirname(os.path.abspath(__file__))


def frame():
    rng = np.random.default_rng(20261217)
    img = rng.normal(1000.0, 30.0, size=(H, W))
    # hot and dead pixels, a bright short run and a dim cell
    for (y, x, v) in [(3, 5, 1400), (10, 40, 400), (33, 70, 1250), (50, 90, 20), (60, 1, 1600), (0, 0, 1300)]:
        img[y, x] = v
    img[20, 10:14] = 1200
    img[40:48, 48:56] -= 60
    return np.clip(np.rint(img), 0, 65535).astype(np.uint16)


def split_axis(start, end, length, lo=0, hi_start=0, min_len=0):
    out = []
    s = start
    first = True
    while s <= end:
        if first and lo >= 1 and lo - 1 >= s:
            e = lo - 1
        elif hi_start > 0 and s >= hi_start:
            e = end
        else:
            e = (s // length + 1) * length - 1
        e = min(e, end)
        if first and min_len > 0 and e - s + 1 < min_len:
            e = min(end, s + min_len - 1)
        out.append([s, e])
        s = e + 1
        first = False
    if min_len > 0 and len(out) > 1 and out[-1][1] - out[-1][0] + 1 < min_len:
        out[-1][0] = max(start, out[-1][1] - min_len + 1)
    return out


def cells(left, top, right, bottom, gx, gy, min_x=0, min_y=0, robust=False):
    lx = min(W, max(gx, min_x)) if robust else min(W, gx)
    ly = min(H, max(gy, min_y)) if robust else min(H, gy)
    bands = split_axis(top, H - bottom - 1, ly, min_len=min_y if robust else 0)
    cols = split_axis(left, W - right - 1, lx, min_len=min_x if robust else 0)
    return [(c[0], b[0], c[1], b[1]) for b in bands for c in cols]


def int_median(v):
    v = np.sort(v.astype(np.int64))
    n = len(v)
    return float(v[n // 2]) if n % 2 else float((v[n // 2 - 1] + v[n // 2]) // 2)


def median_sigma(img, grid, low, high, iterate, trim):
    m = np.zeros((H, W), dtype=np.uint8)
    for (x0, y0, x1, y1) in cells(*grid):
        while True:
            sel = img[y0:y1 + 1, x0:x1 + 1].astype(np.float64).ravel()
            med = int_median(sel)
            if trim >= 0.1:
                sel = np.where(np.abs(sel - med) > trim, med, sel)
            mean = sel.mean()
            s = np.sqrt(((sel - mean) ** 2).sum() / (len(sel) - 1))
            cell = img[y0:y1 + 1, x0:x1 + 1].astype(np.float64)
            mk = m[y0:y1 + 1, x0:x1 + 1]
            new = (mk == 0) & ((cell < med - low * s) | (cell > med + high * s))
            mk[new] = 255
            if not iterate or not new.any():
                break
    return m


def mad(img, grid, min_x, min_y, low, high, corner):
    m = np.zeros((H, W), dtype=np.uint8)
    for (x0, y0, x1, y1) in cells(*grid, min_x=min_x, min_y=min_y, robust=True):
        f = 2.0 if corner and y0 == 0 and (x0 == 0 or x1 == W - 1) else 1.0
        while True:
            cell = img[y0:y1 + 1, x0:x1 + 1].astype(np.float64)
            med = float(np.median(cell))
            s = cell.std(ddof=1)
            r = float(np.median(np.abs(cell - med) / s))
            z = (cell - med) / s
            mk = m[y0:y1 + 1, x0:x1 + 1]
            new = (mk == 0) & ((z < -f * low * r) | (z > f * high * r))
            mk[new] = 255
            if not new.any():
                break
    return m


def main():
    img = frame()
    img.astype('<u2').tofile(os.path.join(HERE, 'cuts_frame.u16'))
    # Multipliers of the MAD cases are chosen so that no integer deviation sits exactly on a band edge.
    # grid: left, top, right, bottom, grid X, grid Y
    cases = {
        'median_sigma_plain': median_sigma(img, (2, 1, 3, 2, 32, 32), 3.0, 3.5, True, 0.0),
        'median_sigma_trim': median_sigma(img, (0, 0, 0, 0, 24, 16), 2.5, 2.5, False, 50.0),
        'mad_corner': mad(img, (0, 0, 0, 0, 20, 20), 16, 16, 3.03, 2.97, True),
        'mad_bounds': mad(img, (5, 3, 4, 2, 40, 24), 32, 16, 2.53, 3.01, False),
    }
    for name, m in cases.items():
        m.tofile(os.path.join(HERE, 'cuts_%s.u8' % name))
        print(name, int((m != 0).sum()))


if __name__ == '__main__':
    main()

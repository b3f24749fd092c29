#!/usr/bin/env python3
"""Reference outputs of the correction kernels, written independently with numpy.

Writes little-endian 16-bit fixtures kernels_<bits>_<name>.u16 beside this script for random
64 x 48 frames at 14 and 16 bits. The C++ tests read them; numpy is needed only to
regenerate them: /usr/bin/python3 reference_kernels.py
"""
import os

import numpy as np

W, H = 64, 48
N = W * H
BASE = 100
HERE = os.path.dirname(os.path.abspath(__file__))


def clamp(v, m):
    return np.clip(v, 0, m)


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = np.abs(a) // np.abs(b)
    return np.where((a < 0) != (b < 0), -q, q)


def finish(num, den, add, m):
    """num / den + add by the path of the bit depth."""
    if m == 65535:
        x = num.astype(np.float64) / den.astype(np.float64) + add
        return np.where(x <= 0.5, 0, np.where(x >= 65534.5, 65535, np.trunc(x))).astype(np.int64)
    return clamp(add + tdiv(num, den), m)


def gain(src, g, level, base, m):
    den = np.where(g == base, 1, g - base)
    out = finish((src - base) * (level - base), den, base, m)
    return np.where(g == base, base, out)


def offset_gain(src, off, g, level, base, m):
    den = np.where(g == base, 1, g - base)
    out = finish((src - off) * (level - base), den, base, m)
    return np.where(g == base, base, out)


def multi(r, T, L, base, m, mode):
    n = len(L)
    key = np.broadcast_to(np.array(L)[:, None], T.shape) if mode == 1 else T
    # segment index: number of leading keys (among the first n - 1) that r exceeds in a row
    j = np.zeros(r.shape, dtype=np.int64)
    going = np.ones(r.shape, dtype=bool)
    for k in range(n - 1):
        going &= r > key[k]
        j += going
    if mode == 1:
        j = np.where((j == n - 1) & (r > L[n - 1]), n, j)
    out = np.zeros(r.shape, dtype=np.int64)
    Ls = np.array(L, dtype=np.int64)
    for seg in range(0, n + 1):
        sel = j == seg
        if not sel.any():
            continue
        if seg == 0 or seg == n:
            k = 0 if seg == 0 else n - 1
            tk = T[k][sel]
            den = np.where(tk == base, 1, tk - base)
            v = finish((Ls[k] - base) * (r[sel] - base), den, base, m)
            out[sel] = np.where(tk == base, base, v)
        else:
            t0, t1 = T[seg - 1][sel], T[seg][sel]
            den = np.where(t1 == t0, 1, t1 - t0)
            v = finish((Ls[seg] - Ls[seg - 1]) * (r[sel] - t0), den, Ls[seg - 1], m)
            out[sel] = np.where(t1 == t0, base, v)
    return out


def write(bits, name, values):
    arr = np.asarray(values, dtype=np.int64)
    assert arr.min() >= -32768 and arr.max() <= 65535
    arr.astype('<u2' if arr.min() >= 0 else '<i2').tofile(os.path.join(HERE, f"kernels_{bits}_{name}.u16"))


def lag_pixel(v, m):
    return np.where(v <= 0.5, 0, np.where(v >= m - 0.5, m, np.trunc(v + 0.5))).astype(np.int64)


def lag_sequence(frames, depth, p, m):
    """Frames corrected one after the other; p = (a1, a2, b1, b2, c1, c2, d1, d2)."""
    a1, a2, b1, b2, c1, c2, d1, d2 = p
    n = frames.shape[1]
    hist = np.zeros((depth + 1, n))
    s1 = np.zeros(n)
    s2 = np.zeros(n)
    out = []
    for k, raw in enumerate(frames.astype(np.float64)):
        if k == 0:
            hist[0] = raw
            out.append(raw.astype(np.int64))
            continue
        if k <= depth:
            prev = hist[(k - 1) % (depth + 1)]
            s1 = s1 * np.exp(a1) + prev
            s2 = s2 * np.exp(a2) + prev
            x = raw - b1 * np.exp(a1) * s1 - b2 * np.exp(a2) * s2
        else:
            if k == depth + 1:
                s1 = hist[0].copy()
                s2 = hist[0].copy()
            else:
                o = lag_pixel(hist[k % (depth + 1)], m)
                s1 = np.exp(c1) * s1 + o
                s2 = np.exp(c2) * s2 + o
            tail = d1 * np.exp(c1) * np.exp(depth * c1) * s1 + d2 * np.exp(c2) * np.exp(depth * c2) * s2
            near = np.zeros(n)
            for age in range(depth, 0, -1):  # oldest first
                frame = k - age
                near = near + (b1 * np.exp(a1 * age) + b2 * np.exp(a2 * age)) * hist[frame % (depth + 1)]
            x = raw - tail - near
        hist[k % (depth + 1)] = x
        out.append(lag_pixel(x, m))
    return np.stack(out)


def max_tile_median(img):
    h, w = img.shape
    tops = []
    for i, r in enumerate(range(0, h, 64)):
        tops.append(r if r + 63 <= h - 1 or i == 0 else h - 64)
    lefts = []
    for j, c in enumerate(range(0, w, 64)):
        lefts.append(c if c + 63 <= w - 1 or j == 0 else w - 64)
    best = 0
    for t in tops:
        for l in lefts:
            tile = np.sort(img[t:min(t + 64, h), l:min(l + 64, w)].ravel())
            best = max(best, int(tile[len(tile) // 2]))
    return best


def main():
    rng = np.random.default_rng(20261217)
    for bits, m, level, levels in ((16, 65535, 3000, (3000, 9000, 30000)), (14, 16383, 3000, (2000, 6000, 12000))):
        raw = rng.integers(0, m + 1, N).astype(np.int64)
        raw[:8] = [0, 1, 99, 100, 101, m - 1, m, m // 2]
        off = rng.integers(0, 4000, N).astype(np.int64)
        second = rng.integers(-1000, 1001, N).astype(np.int64)
        g = rng.integers(90, 6000, N).astype(np.int64)
        g[::37] = BASE
        t0 = rng.integers(95, 1500, N)
        t1 = t0 + rng.integers(0, 4000, N)
        t2 = t1 + rng.integers(0, 9000, N)
        t0[::41] = BASE
        t2[::29] = t1[::29]
        T = np.stack([t0, t1, t2]).astype(np.int64)

        write(bits, "raw", raw)
        write(bits, "offset", off)
        write(bits, "second", second)
        write(bits, "gain", g)
        write(bits, "templates", T.reshape(-1))
        write(bits, "out_offset", clamp(raw + BASE - off, m))
        write(bits, "out_offset_second", clamp(raw - second + BASE - off, m))
        write(bits, "out_gain", gain(raw, g, level, BASE, m))
        write(bits, "out_offset_gain", offset_gain(raw, off, g, level, BASE, m))
        for mode in (0, 1):
            write(bits, f"out_multi{mode}", multi(raw, T, levels, BASE, m, mode))

    # A lag sequence of 8 frames, D = 3, at 16 bits.
    frames = rng.integers(0, 65536, (8, N)).astype(np.int64)
    frames[:, :4] = [0, 65535, 7, 30000]
    params = (-0.9, -0.2, 0.05, 0.02, -0.05, -0.01, 0.01, 0.004)
    write(16, "lag_raw", frames.reshape(-1))
    write(16, "lag_out", lag_sequence(frames, 3, params, 65535).reshape(-1))

    # Tile medians of a 200 x 150 image (width 200), its largest median as a one-value file.
    img = rng.integers(0, 60000, (150, 200)).astype(np.int64)
    img[100:150, 150:200] += rng.integers(0, 5000, (50, 50))
    img = np.minimum(img, 65535)
    write(16, "tiles_image", img.reshape(-1))
    write(16, "tiles_max_median", [max_tile_median(img)])

    # A degree-3 least-squares fit of 40 noisy points: x, y and the coefficients as text.
    xs = np.linspace(0.0, 8.0, 40)
    ys = 1.5 - 0.75 * xs + 0.25 * xs ** 2 - 0.02 * xs ** 3 + rng.normal(0.0, 0.05, 40)
    coef = np.linalg.lstsq(np.vander(xs, 4, increasing=True), ys, rcond=None)[0]
    with open(os.path.join(HERE, "fit_degree3.txt"), "w") as f:
        f.write(" ".join(repr(float(v)) for v in xs) + "\n")
        f.write(" ".join(repr(float(v)) for v in ys) + "\n")
        f.write(" ".join(repr(float(v)) for v in coef) + "\n")


if __name__ == "__main__":
    main()

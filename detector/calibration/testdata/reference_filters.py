#!/usr/bin/env python3
"""Reference outputs of the image filters, written independently with numpy.

Writes beside this script:
  filters_image.u16        a random 96 x 64 16-bit image (little-endian)
  filters_detail_<k>.f64   the self-guided filter detail of that image for the passes
                           v (vertical, radius 2), h (horizontal, radius 3), 2d (radius 1 across
                           every second column, 2 down) and dd (vertical radius 1 on the detail
                           of pass v), epsilon 4000, the image mirrored without repeating the edge
  filters_grid.u16         a 96 x 64 image with a grid at 30/96 cycles per sample along the rows
  filters_grid_weights.f64 the 48 notch weights of that frequency (line transform of 96)
  filters_grid_notched.u16 every row of filters_grid.u16 notched through numpy.fft.rfft
  filters_symlets.txt      the analysis and synthesis filters of sym5 and sym20 (pywt)
  filters_sym20_line.f64   a random line of 64 samples, then its sym20 detail band transformed
                           back (half-sample mirror), 64 samples
  filters_sym5_image.f64   a random 40 x 48 array, then its band smooth along the rows and
                           detailed along the columns transformed back (sym5), 40 x 48
numpy and pywt are needed only to regenerate them: /usr/bin/python3 reference_filters.py
"""
import os

import numpy as np
import pywt

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 96, 64
EPS = 4000


def reflect(i, n):
    i = np.abs(i)
    return np.where(i >= n, 2 * n - 2 - i, i)


def window_sums(img, rx, ry):
    """Sums over each pixel's window, positions outside mirrored into the image."""
    h, w = img.shape
    ys, xs = np.arange(h), np.arange(w)
    total = np.zeros_like(img)
    if ry == 0:
        offsets = [(0, c) for c in range(-rx, rx + 1)]
    elif rx == 0:
        offsets = [(r, 0) for r in range(-ry, ry + 1)]
    else:
        offsets = [(r, 2 * k) for r in range(-ry, ry + 1) for k in range(-rx, rx + 1)]
    for dy, dx in offsets:
        total = total + img[reflect(ys + dy, h)][:, reflect(xs + dx, w)]
    return total, len(offsets)


def guided_detail(img, rx, ry, eps):
    """img - (img * mean a + mean b): the self-guided filter's residual."""
    if img.dtype == np.int64:
        s1, n = window_sums(img, rx, ry)
        s2, _ = window_sums(img * img, rx, ry)
        t = (n * s2 - s1 * s1).astype(np.float64)
        s1 = s1.astype(np.float64)
        value = img.astype(np.float64)
    else:
        s1, n = window_sums(img, rx, ry)
        s2, _ = window_sums(img * img, rx, ry)
        t = n * s2 - s1 * s1
        value = img
    h = float(eps) * n * n
    a = t / (h + t)
    b = (h / (h + t)) * (s1 / n)
    sa, _ = window_sums(a, rx, ry)
    sb, _ = window_sums(b, rx, ry)
    return value - (value * sa + sb) / n


def round_pixels(v):
    u = v + 0.5
    return np.where(u <= 0.5, 0, np.where(u >= 65534.5, 65535, np.trunc(u))).astype('<u2')


def main():
    rng = np.random.default_rng(42)
    img = rng.integers(500, 9000, size=(H, W)).astype(np.int64)
    img[20:23, :] += 3000  # some structure
    img.astype('<u2').tofile(os.path.join(HERE, 'filters_image.u16'))
    passes = {'v': (0, 2), 'h': (3, 0), '2d': (1, 2)}
    details = {}
    for name, (rx, ry) in passes.items():
        details[name] = guided_detail(img, rx, ry, EPS)
        details[name].astype('<f8').tofile(os.path.join(HERE, 'filters_detail_%s.f64' % name))
    guided_detail(details['v'], 0, 1, EPS).astype('<f8').tofile(os.path.join(HERE, 'filters_detail_dd.f64'))

    # Grid: 30 cycles over 96 samples along the rows, on noise.
    x = np.arange(W)
    grid = 3000 + 400 * np.sin(2 * np.pi * 30 * x / W)[None, :] + rng.normal(0, 5, size=(H, W))
    grid = np.round(grid).astype(np.int64)
    grid.astype('<u2').tofile(os.path.join(HERE, 'filters_grid.u16'))
    lf, b = W, W // 2
    f0 = np.float32(np.float32(30) * np.float32(1.0 / W))  # bin times the float reciprocal
    f = np.arange(b) * (1.0 / (2 * b - 2))
    weights = 1 - np.exp(-(f - float(f0)) ** 2 / 0.00125)
    weights.astype('<f8').tofile(os.path.join(HERE, 'filters_grid_weights.f64'))
    spectrum = np.fft.rfft(grid.astype(np.float64), n=lf, axis=1)
    spectrum[:, :b] *= weights[None, :]
    notched = np.fft.irfft(spectrum, n=lf, axis=1)[:, :W]
    round_pixels(notched).tofile(os.path.join(HERE, 'filters_grid_notched.u16'))

    with open(os.path.join(HERE, 'filters_symlets.txt'), 'w') as out:
        for name in ('sym5', 'sym20'):
            w = pywt.Wavelet(name)
            for kind in ('dec_lo', 'dec_hi', 'rec_lo', 'rec_hi'):
                out.write('%s %s %s\n' % (name, kind, ' '.join('%.17g' % v for v in getattr(w, kind))))
    line = rng.normal(1000, 300, size=64)
    detail = pywt.idwt(None, pywt.dwt(line, 'sym20', mode='symmetric')[1], 'sym20', mode='symmetric')[:64]
    np.concatenate([line, detail]).astype('<f8').tofile(os.path.join(HERE, 'filters_sym20_line.f64'))
    array = rng.normal(1000, 300, size=(40, 48))
    c_h = pywt.dwt2(array, 'sym5', mode='symmetric')[1][0]  # low along the rows, high along the columns
    band = pywt.idwt2((None, (c_h, None, None)), 'sym5', mode='symmetric')[:40, :48]
    np.concatenate([array.ravel(), band.ravel()]).astype('<f8').tofile(os.path.join(HERE, 'filters_sym5_image.f64'))


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Reference templates of the generators, computed independently with numpy.

For a small synthetic series (16 x 12 frames, 16-bit, pedestal 100) it writes beside this script:
  generators_inputs.u16    11 frames: 4 dark frames, 2 x 2 flood frames of two doses (dose-major),
                           2 equal flood frames for the shading map, 1 factory gain frame
  generators_expected.u16  4 frames: the offset average, the two gain frames, the shading frame
  generators_expected.txt  gain target 0, gain target 1, shading target, shading ratio x 2^21
Regenerate with /usr/bin/python3 reference_generators.py (numpy needed only here).
"""
import os

import numpy as np

W, H = 16, 12
BASE = 100
FACTORY_TARGET = 1100
HERE = os.path.dirname(os.path.abspath(__file__))

rng = np.random.default_rng(7)
y, x = np.mgrid[0:H, 0:W]
offset_truth = 800 + 3 * x + 2 * y
vignette = 1.0 - 0.4 * ((x - W / 2) ** 2 + (y - H / 2) ** 2) / ((W / 2) ** 2 + (H / 2) ** 2)

darks = offset_truth + rng.integers(0, 20, (4, H, W))
lights = np.array([offset_truth + dose * vignette + rng.integers(0, 30, (H, W))
                   for dose in (3000, 6000) for _ in range(2)]).astype(np.int64)
# Shading input: even signal above the pedestal so the factory halving is exact.
shading_light = BASE + 2 * ((2000 * vignette + rng.integers(0, 50, (H, W))) // 2).astype(np.int64)
shading_light[0, 5] = BASE + 6  # a weak pixel the map replaces by its mean
factory = np.full((H, W), BASE + 2 * (FACTORY_TARGET - BASE), dtype=np.int64)

# Offset: truncated average of the dark frames.
offset = darks.sum(axis=0) // 4

# Multi-dose gain: per dose the truncated average, raised above the pedestal (dose 0) and
# above the previous dose's frame (dose 1); targets: truncated mean of the whole frame.
g0 = lights[0:2].sum(axis=0) // 2
g0 = np.where(g0 <= BASE, BASE + 1, g0)
g1 = lights[2:4].sum(axis=0) // 2
g1 = np.where(g1 <= g0, np.maximum(g0, BASE) + 1, g1)
targets = [int(g.sum() // g.size) for g in (g0, g1)]

# Shading map: average, factory gain b + (v - b)(t - b)/(g - b), 3 x 3 median with a zero
# border (middle element of the sorted window), weak pixels replaced by the truncated mean.
s = shading_light.copy()
n = s.size
sum0 = float(s.sum())
s = BASE + (s - BASE) * (FACTORY_TARGET - BASE) // (factory - BASE)
sum1 = float(s.sum())
ratio = (sum1 - n * BASE) / (sum0 - n * BASE)
padded = np.pad(s, 1)
windows = np.lib.stride_tricks.sliding_window_view(padded, (3, 3)).reshape(H, W, 9)
s = np.sort(windows, axis=2)[:, :, 4]
m = int(s.sum() / n)
s = np.where((s <= BASE) | ((m - BASE) >= (s - BASE) * 100), m, s)

inputs = np.concatenate([darks, lights, shading_light[None], shading_light[None], factory[None]])
expected = np.stack([offset, g0, g1, s])
inputs.astype('<u2').tofile(os.path.join(HERE, 'generators_inputs.u16'))
expected.astype('<u2').tofile(os.path.join(HERE, 'generators_expected.u16'))
with open(os.path.join(HERE, 'generators_expected.txt'), 'w') as f:
    f.write('%d %d %d %d\n' % (targets[0], targets[1], m, int(ratio * 2097152)))

#!/usr/bin/env python3
"""Draws the picker's loading animation (a ring of eight dots, one lit, going round) as an
animated GIF, and the scroll bar arrows of the full-mouth pages. Plain Python (zlib only, the
PNG helpers of the tooth chart pictures); run it from this folder to write the files next to it."""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'HVKWidget', 'images'))
from make_images import GREY, render, write_png  # noqa: E402

PALETTE = [(46, 50, 58), (80, 88, 102), (0, 206, 180), (165, 176, 194)]  # ground, dim, lit, trail
SIZE = 48
DOTS = 8


def lzw(indices, min_code=2):
    """GIF LZW data that never grows its code size: a clear code before the table would."""
    clear, end = 1 << min_code, (1 << min_code) + 1
    width = min_code + 1
    run = (1 << min_code) - 2  # literals between two clear codes
    codes = []
    for i, index in enumerate(indices):
        if i % run == 0:
            codes.append(clear)
        codes.append(index)
    codes.append(end)
    bits, count, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    blocks = bytearray([min_code])
    for i in range(0, len(out), 255):
        piece = out[i:i + 255]
        blocks += bytes([len(piece)]) + piece
    return bytes(blocks + b'\x00')


def frame(lit):
    pixels = []
    for y in range(SIZE):
        for x in range(SIZE):
            colour = 0
            for d in range(DOTS):
                a = 2 * math.pi * d / DOTS
                cx, cy = SIZE / 2 + 16 * math.sin(a), SIZE / 2 - 16 * math.cos(a)
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= 4.2 ** 2:
                    colour = 2 if d == lit else 3 if d == (lit - 1) % DOTS else 1
            pixels.append(colour)
    return pixels


def loading_gif(path):
    out = bytearray(b'GIF89a')
    out += struct.pack('<HHBBB', SIZE, SIZE, 0x80 | 0x01, 0, 0)  # global table of 4 colours
    for r, g, b in PALETTE:
        out += bytes([r, g, b])
    out += b'\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00'  # loop for ever
    for lit in range(DOTS):
        out += b'\x21\xF9\x04\x00' + struct.pack('<H', 10) + b'\x00\x00'  # 100 ms a frame
        out += b'\x2C' + struct.pack('<HHHHB', 0, 0, SIZE, SIZE, 0)
        out += lzw(frame(lit))
    out += b'\x3B'
    with open(path, 'wb') as f:
        f.write(out)


def arrow(path, direction, size=12):
    def inside(u, v):
        if direction in ('up', 'down'):
            along, across = (1 - v if direction == 'up' else v), u
        else:
            along, across = (1 - u if direction == 'left' else u), v
        return 0.3 <= along <= 0.7 and abs(across - 0.5) <= (0.7 - along) * 0.9

    write_png(path, size, size, render(size, size, inside, GREY, outline=GREY))


def main():
    loading_gif('patient/13.gif')
    for direction in ('up', 'down', 'left', 'right'):
        arrow('patient/%s.png' % direction, direction)


if __name__ == '__main__':
    main()

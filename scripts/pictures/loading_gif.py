#!/usr/bin/env python3
"""Writes the busy animation (a ring of twelve dots, one bright dot going round) as a GIF.
Usage: loading_gif.py OUT.gif [SIZE]. Plain Python: 9-bit LZW codes with a clear code often
enough that the table never grows."""
import math, struct, sys

def lzw(pixels, min_code=8):
    clear, end = 1 << min_code, (1 << min_code) + 1
    codes, out, bits, nbits = [clear], bytearray(), 0, 0
    for i, p in enumerate(pixels):
        if i and i % 250 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    for c in codes:
        bits |= c << nbits
        nbits += 9
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    return out

def frame(size, step, n=12):
    # palette index: 0 transparent, 1..16 a ramp from dim to the accent colour
    px = [0] * (size * size)
    r_ring, r_dot = size * 0.36, size * 0.075
    for k in range(n):
        a = 2 * math.pi * k / n
        cx, cy = size / 2 + r_ring * math.sin(a), size / 2 - r_ring * math.cos(a)
        age = (step - k) % n
        level = max(1, 16 - age * 2)
        for y in range(int(cy - r_dot - 1), int(cy + r_dot + 2)):
            for x in range(int(cx - r_dot - 1), int(cx + r_dot + 2)):
                if 0 <= x < size and 0 <= y < size and (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r_dot ** 2:
                    px[y * size + x] = level
    return px

def main():
    out, size = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 64
    dim, accent = (60, 66, 77), (0, 206, 180)
    palette = [(38, 41, 48)]
    for i in range(1, 17):
        t = i / 16
        palette.append(tuple(int(dim[c] + (accent[c] - dim[c]) * t) for c in range(3)))
    palette += [(0, 0, 0)] * (256 - len(palette))
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF7, 0, 0))
    for c in palette:
        data += bytes(c)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for step in range(12):
        data += b"\x21\xF9\x04\x09" + struct.pack("<H", 8) + b"\x00\x00"  # 80 ms, index 0 transparent
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0)
        data += b"\x08"
        body = lzw(frame(size, step))
        for i in range(0, len(body), 255):
            chunk = body[i:i + 255]
            data += bytes([len(chunk)]) + chunk
        data += b"\x00"
    data += b"\x3B"
    with open(out, "wb") as f:
        f.write(data)

main()

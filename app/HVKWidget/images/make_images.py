#!/usr/bin/env python3
"""Draws the tooth chart pictures: 64 tooth silhouettes, the four chart switch
figures and the popup's close mark. Plain Python (zlib only); run it from this
folder to write the PNG files next to it."""
import math
import struct
import zlib

GREY = (165, 176, 194)
TEAL = (0, 206, 180)
DARK = (60, 66, 77)

UPPER = [(29, 46), (26, 43), (25, 41), (16, 44), (15, 46), (16, 50), (14, 41), (17, 41),
         (17, 41), (14, 41), (16, 50), (14, 46), (16, 44), (26, 41), (26, 43), (30, 46)]
LOWER = [(36, 44), (28, 43), (27, 40), (16, 44), (15, 44), (14, 44), (14, 40), (17, 41),
         (17, 41), (14, 40), (15, 44), (15, 44), (16, 44), (27, 40), (28, 43), (36, 44)]


def write_png(path, w, h, pixels):
    """pixels: list of rows, each a list of (r, g, b, a)."""
    raw = b''.join(b'\x00' + bytes(c for px in row for c in px) for row in pixels)

    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def render(w, h, inside, colour, outline=None, samples=4):
    """Binary silhouette (fully opaque or fully clear, so its mask is exact) with a darker rim."""
    cov = [[0.0] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    if inside((x + (sx + 0.5) / samples) / w, (y + (sy + 0.5) / samples) / h):
                        hits += 1
            cov[y][x] = hits / (samples * samples)
    solid = [[cov[y][x] >= 0.5 for x in range(w)] for y in range(h)]
    rim = outline or tuple(int(c * 0.78) for c in colour)
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if not solid[y][x]:
                row.append((0, 0, 0, 0))
                continue
            edge = any(not (0 <= x + dx < w and 0 <= y + dy < h and solid[y + dy][x + dx])
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            row.append(rim + (255,) if edge else colour + (255,))
        rows.append(row)
    return rows


def tooth_shape(w, h, upper, roots):
    crown = 0.44  # share of the height taken by the crown, from the biting edge

    def inside(u, y):
        v = 1.0 - y if upper else y  # 0 at the biting edge, 1 at the root tip
        if v <= crown + 0.04:
            cu = (u - 0.5) / 0.47
            cv = (v - crown / 2) / (crown / 2 + 0.02)
            if abs(cu) ** 4 + abs(cv) ** 4 > 1.0:
                return False
            if roots == 2 and v < 0.05 and abs(u - 0.5) < 0.07:
                return False  # the notch between two cusps
            return True
        t = (v - crown) / (1.0 - crown)
        if roots == 2:
            if t < 0.18:
                return abs(u - 0.5) < 0.42
            for c in (0.27, 0.73):
                hw = 0.19 * (1.0 - t) ** 0.7 + 0.03
                if abs(u - c) < hw:
                    return True
            return False
        hw = 0.40 * (1.0 - t) ** 0.75 + 0.04
        return abs(u - 0.5) < hw

    return inside


def person(child, mark_dark):
    def inside(u, v):
        x, y = u * 54, v * 54
        if child:
            head = (x - 27) ** 2 + (y - 17) ** 2 <= 8.5 ** 2
            body = 29 <= y <= 47 and abs(x - 27) <= 8 + (y - 29) * 0.28
        else:
            head = (x - 27) ** 2 + (y - 12) ** 2 <= 7.5 ** 2
            body = 23 <= y <= 49 and abs(x - 27) <= 11 + (y - 23) * 0.12
        return head or body

    def detail(u, v):
        x, y = u * 54, v * 54
        if child:
            return 37 <= y <= 39 and abs(x - 27) <= 11
        return abs(x - 27) <= 1 and 25 <= y <= 47  # the coat's front

    return inside, detail


def figure(path, child, colour, width=54):
    inside, detail = person(child, DARK)
    rows = render(width, 54, lambda u, v: inside(u * width / 54, v), colour)
    for y in range(54):
        for x in range(width):
            if rows[y][x][3] and detail((x + 0.5) / 54, (y + 0.5) / 54):
                rows[y][x] = DARK + (255,)
    write_png(path, width, 54, rows)


def close_mark(path):
    def inside(u, v):
        x, y = u * 14 - 7, v * 14 - 7
        if max(abs(x), abs(y)) > 5.5:
            return False
        return abs(x - y) < 1.2 or abs(x + y) < 1.2

    write_png(path, 14, 14, render(14, 14, inside, (164, 177, 196), outline=(164, 177, 196)))


def main():
    for upper, sizes, jaw in ((True, UPPER, 'u'), (False, LOWER, 'd')):
        for n, (w, h) in enumerate(sizes, start=1):
            roots = 2 if w >= 24 else 1
            shape = tooth_shape(w, h, upper, roots)
            write_png('tooth/%s%d.png' % (jaw, n), w, h, render(w, h, shape, GREY))
            write_png('tooth/%s%d_%d.png' % (jaw, n, n), w, h, render(w, h, shape, TEAL))
    figure('icon/adult.png', False, GREY, width=55)
    figure('icon/adult_click.png', False, TEAL)
    figure('icon/child.png', True, GREY)
    figure('icon/child_click.png', True, TEAL)
    close_mark('close-n.png')


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Draws the pictures of the image details dialog and its neighbours: the close mark, the three
rating buttons (plain and selected), the help page's scroll arrows and the placeholder tooth
picture of the thumbnails. Plain Python (zlib only), using the drawing helpers of
make_images.py; run it from this folder to write the PNG files next to it."""
from make_images import GREY, TEAL, render, tooth_shape, write_png

BACK = (46, 50, 58)
GOOD = (0, 190, 120)
FAIR = (230, 170, 40)
BAD = (220, 70, 70)


def close_mark(path, size=40, colour=GREY):
    def inside(u, v):
        x, y = u * 2 - 1, v * 2 - 1
        if max(abs(x), abs(y)) > 0.72:
            return False
        return abs(x - y) < 0.16 or abs(x + y) < 0.16

    write_png(path, size, size, render(size, size, inside, colour, outline=colour))


def rating(path, symbol, colour, selected, size=60):
    """A ring with a symbol: grey outline when not selected, a filled disc of the rating's colour
    with a dark symbol when selected."""
    def ring(u, v):
        d = ((u - 0.5) ** 2 + (v - 0.5) ** 2) ** 0.5
        return 0.40 <= d <= 0.47 if not selected else d <= 0.47

    def mark(u, v):
        x, y = u * 2 - 1, v * 2 - 1
        if symbol == 'tick':
            return (abs(y - (x + 0.05)) < 0.11 and -0.45 <= x <= -0.05) or \
                   (abs(y - (-1.4 * x + 0.0)) < 0.12 and -0.1 <= x <= 0.45 and y <= 0.1)
        if symbol == 'dash':
            return abs(y) < 0.1 and abs(x) < 0.45
        return (abs(x - y) < 0.12 or abs(x + y) < 0.12) and max(abs(x), abs(y)) < 0.42

    shade = colour if selected else GREY
    disc = render(size, size, ring, shade, outline=shade)
    symbol_colour = BACK if selected else colour
    sym = render(size, size, mark, symbol_colour, outline=symbol_colour)
    rows = [[sym[y][x] if sym[y][x][3] else disc[y][x] for x in range(size)] for y in range(size)]
    write_png(path, size, size, rows)


def arrow(path, direction, colour, size=18):
    def inside(u, v):
        if direction in ('up', 'down'):
            along, across = (1 - v if direction == 'up' else v), u
        else:
            along, across = (1 - u if direction == 'left' else u), v
        # a triangle pointing along its direction
        return 0.3 <= along <= 0.7 and abs(across - 0.5) <= (0.7 - along) * 0.9

    write_png(path, size, size, render(size, size, inside, colour, outline=colour))


def tooth_demo(path, w=160, h=120):
    """The placeholder of a thumbnail that is still loading: a grey tooth on the dark ground."""
    tw, th = 56, 96
    shape = tooth_shape(tw, th, False, 2)
    tooth = render(tw, th, shape, GREY)
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            tx, ty = x - (w - tw) // 2, y - (h - th) // 2
            px = tooth[ty][tx] if 0 <= tx < tw and 0 <= ty < th else (0, 0, 0, 0)
            row.append((px[0], px[1], px[2], 255) if px[3] else BACK + (255,))
        rows.append(row)
    write_png(path, w, h, rows)


def main():
    close_mark('patient/clear.png')
    for name, symbol, colour in (('good', 'tick', GOOD), ('Acceptable', 'dash', FAIR),
                                 ('UnAcceptable', 'cross', BAD)):
        rating('icon/%s.png' % name, symbol, colour, False)
        rating('icon/%s_click.png' % name, symbol, colour, True)
    for direction in ('up', 'down'):
        arrow('patient/scroll_%s.png' % direction, direction, GREY)
        arrow('patient/scroll_%s_hover.png' % direction, direction, TEAL)
    tooth_demo('Logo/toothDemo.png')


if __name__ == '__main__':
    main()

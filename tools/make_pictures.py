#!/usr/bin/env python3
"""Draws the program's pictures and writes them as XPM files.

Every picture is drawn here from simple shapes (discs, rings, thick strokes,
polygons) and a few small hand-drawn pixel grids, so the artwork can be
reviewed and changed as text. The output goes to src/resources/pictures/ and
is committed together with this script, and so are the program icon's PNGs
for the desktop's icon theme (data/icons/hicolor/); run it again after any
change:

    python3 tools/make_pictures.py            # write the XPM and PNG files
    python3 tools/make_pictures.py --check    # exit 1 if a file is out of date

Shapes are drawn with 4 x 4 samples per pixel; a pixel takes a shape's colour
when at least half of its samples fall inside. There is no blending: every
picture keeps to the 16 classic VGA colours plus "None" (transparent).

The splash picture (550 x 100) carries its own lettering: the words
"Internet Vimble" and "2.0" are drawn as thick strokes of a small built-in
stroke font, slanted, with an outline, an embossed edge and a drop shadow,
over a dithered night-sky gradient with a swoosh. The splash window only has
to show the picture; it paints no text of its own.

Only the Python 3 standard library is used.
"""

import math
import os
import struct
import sys
import zlib

# The 16 VGA colours, each with the character that stands for it in the XPM.
PALETTE = {
    "k": "#000000",  # black
    "m": "#800000",  # maroon
    "g": "#008000",  # green
    "o": "#808000",  # olive
    "n": "#000080",  # navy
    "p": "#800080",  # purple
    "t": "#008080",  # teal
    "s": "#C0C0C0",  # silver
    "d": "#808080",  # gray (dark)
    "r": "#FF0000",  # red
    "l": "#00FF00",  # lime
    "y": "#FFFF00",  # yellow
    "b": "#0000FF",  # blue
    "f": "#FF00FF",  # fuchsia
    "a": "#00FFFF",  # aqua
    "w": "#FFFFFF",  # white
    ".": "None",  # transparent
}

SS = 4  # samples per pixel along each axis


class Canvas:
    """A grid of palette characters with a few anti-alias-free shape fills."""

    def __init__(self, width, height, background="."):
        self.width = width
        self.height = height
        self.px = [[background] * width for _ in range(height)]

    def get(self, x, y):
        if 0 <= x < self.width and 0 <= y < self.height:
            return self.px[y][x]
        return "~"  # outside the picture: matches no colour

    def set(self, x, y, c):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = c

    # -- shapes ---------------------------------------------------------------

    def fill(self, inside, c, box=None):
        """Sets every pixel whose samples lie at least half inside `inside`."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        x0, y0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        x1, y1 = min(self.width, int(math.ceil(x1))), min(self.height, int(math.ceil(y1)))
        half = SS * SS / 2
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for j in range(SS):
                    sy = y + (j + 0.5) / SS
                    for i in range(SS):
                        if inside(x + (i + 0.5) / SS, sy):
                            hits += 1
                if hits >= half:
                    self.px[y][x] = c

    def ellipse(self, cx, cy, rx, ry, c):
        self.fill(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0, c,
                  (cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1))

    def disc(self, cx, cy, r, c):
        self.ellipse(cx, cy, r, r, c)

    def ring(self, cx, cy, r_out, r_in, c):
        self.ellipse_ring(cx, cy, r_out, r_out, r_out - r_in, c)

    def ellipse_ring(self, cx, cy, rx, ry, thickness, c):
        def inside(x, y):
            outer = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0
            inner = ((x - cx) / (rx - thickness)) ** 2 + ((y - cy) / (ry - thickness)) ** 2 < 1.0
            return outer and not inner

        self.fill(inside, c, (cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1))

    def rect(self, x0, y0, x1, y1, c):
        """Fills the pixels x0..x1, y0..y1 (inclusive)."""
        for y in range(max(0, y0), min(self.height, y1 + 1)):
            for x in range(max(0, x0), min(self.width, x1 + 1)):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, light, dark):
        """A one-pixel bevel: light on the top and left, dark on the bottom and right."""
        for x in range(x0, x1 + 1):
            self.set(x, y0, light)
            self.set(x, y1, dark)
        for y in range(y0, y1 + 1):
            self.set(x0, y, light)
            self.set(x1, y, dark)

    def polygon(self, points, c):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.fill(lambda x, y: point_in_polygon(points, x, y), c,
                  (min(xs) - 1, min(ys) - 1, max(xs) + 1, max(ys) + 1))

    def stroke(self, points, width, c):
        """A polyline drawn with a round pen of the given width."""
        r = width / 2.0
        segs = list(zip(points, points[1:])) or [(points[0], points[0])]
        for a, b in segs:
            box = (min(a[0], b[0]) - r - 1, min(a[1], b[1]) - r - 1,
                   max(a[0], b[0]) + r + 1, max(a[1], b[1]) + r + 1)
            self.fill(lambda x, y, a=a, b=b: seg_dist2(x, y, a, b) <= r * r, c, box)

    def art(self, x, y, rows, mapping=None):
        """Stamps a hand-drawn grid; '.' and ' ' leave the pixel as it is."""
        for j, row in enumerate(rows):
            for i, ch in enumerate(row):
                if ch in ". ":
                    continue
                self.set(x + i, y + j, mapping.get(ch, ch) if mapping else ch)

    def outline(self, fg, edge, onto=".", diagonal=False):
        """Puts `edge` on every `onto` pixel that touches a pixel of a colour in `fg`."""
        steps = [(1, 0), (-1, 0), (0, 1), (0, -1)]
        if diagonal:
            steps += [(1, 1), (1, -1), (-1, 1), (-1, -1)]
        marks = []
        for y in range(self.height):
            for x in range(self.width):
                if self.px[y][x] not in onto:
                    continue
                if any(self.get(x + dx, y + dy) in fg for dx, dy in steps):
                    marks.append((x, y))
        for x, y in marks:
            self.px[y][x] = edge

    # -- output ---------------------------------------------------------------

    def xpm(self, name):
        used = sorted({c for row in self.px for c in row}, key=lambda c: (c != ".", c))
        lines = ["/* XPM */", "static const char *const %s_xpm[] = {" % name,
                 '"%d %d %d 1",' % (self.width, self.height, len(used))]
        lines += ['"%s c %s",' % (c, PALETTE[c]) for c in used]
        rows = ['"%s"' % "".join(row) for row in self.px]
        lines += [r + "," for r in rows[:-1]] + [rows[-1], "};"]
        return "\n".join(lines) + "\n"

    def png(self):
        """The picture as an RGBA PNG (transparent where the XPM says None)."""
        raw = bytearray()
        for row in self.px:
            raw.append(0)  # no filter
            for ch in row:
                colour = PALETTE[ch]
                if colour == "None":
                    raw += b"\0\0\0\0"
                else:
                    raw += bytes.fromhex(colour[1:]) + b"\xff"

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def point_in_polygon(points, x, y):
    inside = False
    n = len(points)
    for i in range(n):
        (x1, y1), (x2, y2) = points[i], points[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            if x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                inside = not inside
    return inside


def seg_dist2(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / ll))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return qx * qx + qy * qy


def arc(cx, cy, rx, ry, a0, a1, steps=None, y_up=False):
    """Points on an elliptic arc from angle a0 to a1 (degrees)."""
    steps = steps or max(4, int(abs(a1 - a0) / 10))
    sign = -1 if not y_up else 1
    pts = []
    for k in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * k / steps)
        pts.append((cx + rx * math.cos(a), cy + sign * ry * math.sin(a)))
    return pts


def bezier(p0, p1, p2, p3, steps=24):
    pts = []
    for k in range(steps + 1):
        t = k / steps
        u = 1 - t
        pts.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                    u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
    return pts


def along(points, t):
    """The point at fraction t of a polyline's length."""
    lengths = [math.dist(a, b) for a, b in zip(points, points[1:])]
    goal = t * sum(lengths)
    for (a, b), ln in zip(zip(points, points[1:]), lengths):
        if goal <= ln and ln > 0:
            f = goal / ln
            return (a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]))
        goal -= ln
    return points[-1]


def sub_path(points, t0, t1, steps=8):
    return [along(points, t0 + (t1 - t0) * k / steps) for k in range(steps + 1)]


# ---------------------------------------------------------------------------
# Program icon: a yellow smiling face on black.


def vimble_icon(size=32):
    """The face at any size: every shape is scaled from its place on the
    32-pixel grid and filled again at the new size, so large icons are drawn
    afresh (crisp) instead of being blown up from the small one."""
    k = size / 32.0
    c = Canvas(size, size, "k")
    c.disc(16 * k, 16 * k, 14.6 * k, "o")  # a dark rim gives the face some roundness
    c.disc(15.6 * k, 15.6 * k, 13.8 * k, "y")
    c.ellipse(11.5 * k, 11.5 * k, 2.0 * k, 3.2 * k, "k")  # eyes
    c.ellipse(20.5 * k, 11.5 * k, 2.0 * k, 3.2 * k, "k")
    glint = max(0.5, 0.5 * k)  # at least one pixel, so the smallest icon keeps it
    c.disc(11.5 * k, 9.5 * k, glint, "w")  # a glint in each eye
    c.disc(20.5 * k, 9.5 * k, glint, "w")
    c.stroke(arc(15.6 * k, 15.0 * k, 8.6 * k, 8.4 * k, 205, 335), 2.4 * k, "k")  # the smile
    return c


# ---------------------------------------------------------------------------
# Sleeping monitor, three frames: yellow Z's that grow in number and size.

Z_SMALL = ["yyyy", "..y.", ".y..", "yyyy"]
Z_MEDIUM = ["yyyyy", "...y.", "..y..", ".y...", "yyyyy"]
Z_LARGE = ["yyyyyyy", "yyyyyyy", "....yy.", "...yy..", "..yy...", ".yy....", "yyyyyyy",
           "yyyyyyy"]


def monitor(c, x0, y0, x1, y1, screen):
    """A monitor case with its screen inset by three pixels."""
    c.rect(x0, y0, x1, y1, "s")
    c.frame(x0, y0, x1, y1, "w", "d")
    c.frame(x0 - 1, y0 - 1, x1 + 1, y1 + 1, "k", "k")
    c.rect(x0 + 3, y0 + 3, x1 - 3, y1 - 3, screen)
    c.frame(x0 + 2, y0 + 2, x1 - 2, y1 - 2, "d", "w")


def sleep_frame(n):
    c = Canvas(30, 29)
    monitor(c, 1, 1, 28, 21, "n")
    c.rect(11, 23, 18, 24, "d")  # neck
    c.rect(5, 25, 24, 27, "s")  # foot
    c.frame(5, 25, 24, 27, "w", "d")
    c.frame(4, 24, 25, 28, "k", "k")
    c.rect(11, 22, 18, 22, "k")
    c.outline("d", "k", onto=".")
    c.art(6, 14, Z_SMALL)
    if n >= 2:
        c.art(11, 10, Z_MEDIUM)
    if n >= 3:
        c.art(18, 5, Z_LARGE)
    return c


# ---------------------------------------------------------------------------
# Two plugs joined by a cable; a red-and-yellow spark travels along the cable.

CABLE = bezier((8.5, 9.5), (13, 30), (17, 30), (21.5, 9.5))


def plug(c, x, y, facing_left):
    """A plug 7 pixels wide and 9 high whose prongs point outwards."""
    c.rect(x, y, x + 6, y + 8, "s")
    c.frame(x, y, x + 6, y + 8, "w", "d")
    c.rect(x + 1, y + 6, x + 5, y + 7, "d")  # grip ridges
    c.rect(x + 1, y + 6, x + 5, y + 6, "s")
    c.frame(x - 1, y - 1, x + 7, y + 9, "k", "k")
    px = x - 4 if facing_left else x + 8
    for py in (y + 2, y + 5):
        c.rect(px, py, px + 3, py + 1, "o")
        c.rect(px, py, px + 3, py, "y")


def connect_frame(n):
    c = Canvas(30, 29)
    c.stroke(CABLE, 2.6, "k")
    plug(c, 5, 2, facing_left=True)
    plug(c, 18, 2, facing_left=False)
    t = (0.2, 0.5, 0.8)[n - 1]
    c.stroke(sub_path(CABLE, t - 0.11, t + 0.11), 3.6, "r")
    c.stroke(sub_path(CABLE, t - 0.05, t + 0.05), 2.2, "y")
    return c


# ---------------------------------------------------------------------------
# Failed ping: a skull and crossbones on a yellow disc.


def bad_icon():
    c = Canvas(32, 32)
    c.disc(16, 16, 15.8, "o")
    c.disc(15.6, 15.6, 14.8, "y")
    for a, b in (((8, 17), (24, 26)), ((24, 17), (8, 26))):
        c.stroke([a, b], 3.0, "w")
        for end in (a, b):
            dx = -1.2 if end[0] < 16 else 1.2
            c.disc(end[0] + dx, end[1] - 1.1, 1.7, "w")
            c.disc(end[0] + dx * 0.2, end[1] + 1.3, 1.7, "w")
    c.disc(16, 11, 8.0, "w")  # cranium
    c.rect(12, 16, 19, 21, "w")  # jaw
    c.outline("w", "k", onto="yo")
    c.ellipse(12.6, 11.4, 2.3, 2.6, "k")  # eye sockets
    c.ellipse(19.4, 11.4, 2.3, 2.6, "k")
    c.polygon([(16, 14), (14.6, 17), (17.4, 17)], "k")  # nose
    for x in (13, 15, 17):
        c.rect(x, 19, x, 21, "d")  # teeth
    c.rect(12, 19, 19, 19, "d")
    return c


# ---------------------------------------------------------------------------
# Idle picture: a computer with a telephone beside it.


def extra_icon():
    c = Canvas(32, 32)
    monitor(c, 1, 2, 21, 17, "t")
    c.rect(4, 5, 8, 5, "a")  # a little reflection on the screen
    c.rect(4, 6, 5, 7, "a")
    c.rect(8, 19, 14, 19, "d")  # neck
    c.rect(1, 20, 21, 23, "s")  # base with drive slot
    c.frame(1, 20, 21, 23, "w", "d")
    c.rect(4, 21, 11, 21, "k")
    c.set(18, 21, "l")
    c.rect(1, 26, 15, 29, "s")  # keyboard
    c.frame(1, 26, 15, 29, "w", "d")
    for x in range(3, 14, 2):
        c.set(x, 27, "d")
        c.set(x + 1, 28, "d")
    c.outline("sdwl", "k", onto=".")
    # the telephone: a red base with a dial and the handset resting on top
    c.polygon([(19, 31), (31, 31), (29.5, 24), (20.5, 24)], "r")
    c.rect(22, 23, 28, 23, "r")
    c.disc(25, 27.5, 2.2, "w")
    c.set(25, 27, "k")
    c.stroke([(18.5, 21.5), (31, 21.5)], 2.4, "r")
    c.disc(19.2, 21.6, 2.0, "r")
    c.disc(30.2, 21.6, 2.0, "r")
    c.rect(20, 20, 29, 20, "f")  # highlight on the handset
    c.outline("rf", "k", onto=".")
    c.outline("rf", "m", onto="st")
    return c


# ---------------------------------------------------------------------------
# Not shown by the program: a globe with a green tick.


def connected_icon():
    c = Canvas(32, 32)
    c.disc(15.5, 15.5, 14.5, "n")
    c.disc(15.0, 15.0, 13.4, "b")
    land = [
        [(6, 9), (11, 5), (15, 6), (14, 10), (10, 12), (11, 16), (7, 17), (4, 13)],
        [(17, 13), (22, 12), (25, 15), (23, 20), (20, 26), (17, 22), (18, 18)],
        [(19, 4), (24, 5), (22, 8)],
    ]
    for shape in land:
        c.polygon(shape, "g")
    c.outline("g", "l", onto="b")
    c.stroke([(4, 19), (10, 25), (26, 7)], 4.4, "k")
    c.stroke([(4.6, 19.2), (10, 24.4), (25.4, 7.4)], 2.4, "l")
    return c


# ---------------------------------------------------------------------------
# Button glyphs.


def glyph_connect():
    c = Canvas(17, 16)
    c.disc(8.5, 8, 7.9, "k")
    c.disc(8.5, 8, 6.9, "w")
    c.disc(8.9, 8.4, 6.0, "s")
    c.disc(8.5, 8, 6.0, "w")
    for x, y in ((8, 2), (14, 8), (8, 13), (3, 8)):
        c.set(x, y, "k")
        c.set(x + (1 if x == 8 else 0), y, "k")
    c.stroke([(8.5, 8), (5.5, 5.0)], 1.4, "k")  # hour hand
    c.stroke([(8.5, 8), (12.6, 3.4)], 1.3, "r")  # red minute hand
    c.set(8, 7, "m")
    c.set(8, 8, "m")
    return c


def glyph_stop():
    c = Canvas(15, 16)
    c.rect(3, 14, 11, 15, "d")  # the dark mark beneath the sign
    c.rect(5, 15, 9, 15, "k")
    c.disc(7.5, 7.2, 7.0, "m")
    c.disc(7.3, 7.0, 6.2, "r")
    c.rect(3, 6, 11, 8, "w")
    return c


def glyph_exit():
    c = Canvas(15, 16)
    c.ring(7.5, 8, 7.4, 5.0, "m")
    c.ring(7.3, 7.8, 7.0, 5.0, "r")
    c.fill(lambda x, y: (x - 7.5) ** 2 + (y - 8) ** 2 <= 5.2 ** 2 and abs((x - 7.5) - (y - 8)) <= 1.5,
           "r")
    return c


# ---------------------------------------------------------------------------
# The splash picture.

# A stroke font: each glyph is a list of polylines in units (y grows upwards,
# baseline at 0, capitals 10 high, small letters 7) and its width.
def _glyphs():
    g = {}
    g["I"] = ([[(0, 0), (0, 10)]], 0)
    g["l"] = ([[(0, 0), (0, 10)]], 0)
    g["i"] = ([[(0, 0), (0, 7)], [(0, 9.7)]], 0)
    g["n"] = ([[(0, 0), (0, 7)], arc(2.1, 4.6, 2.1, 2.4, 180, 0, y_up=True) + [(4.2, 0)]], 4.2)
    g["r"] = ([[(0, 0), (0, 7)], arc(2.6, 4.6, 2.6, 2.4, 180, 45, y_up=True)], 3.2)
    g["t"] = ([[(1.2, 9.6), (1.2, 1.6)] + arc(2.8, 1.6, 1.6, 1.6, 180, 270, y_up=True),
               [(0, 7), (3.2, 7)]], 3.2)
    g["e"] = ([[(0.1, 3.7), (4.5, 3.7)] + arc(2.3, 3.5, 2.3, 3.5, 5, 320, y_up=True)], 4.6)
    g["V"] = ([[(0, 10), (3.3, 0), (6.6, 10)]], 6.6)
    g["m"] = ([[(0, 0), (0, 7)],
               arc(1.85, 4.6, 1.85, 2.4, 180, 0, y_up=True) + [(3.7, 0)],
               arc(5.55, 4.6, 1.85, 2.4, 180, 0, y_up=True) + [(7.4, 0)]], 7.4)
    g["b"] = ([[(0, 0), (0, 10)], arc(2.35, 3.5, 2.35, 3.5, 0, 360, y_up=True)], 4.7)
    g["2"] = ([arc(2.6, 7.4, 2.6, 2.6, 165, -35, y_up=True) + [(0, 0), (5.4, 0)]], 5.4)
    g["."] = ([[(0, 0)]], 0)
    g["0"] = ([arc(2.8, 5, 2.8, 5, 0, 360, steps=48, y_up=True)], 5.6)
    g[" "] = ([], 1.6)
    return g


GLYPHS = _glyphs()


def text_strokes(text, x, baseline, unit, pen, slant, gap=1.15):
    """Places `text` with its left edge at x; returns pixel polylines and the right edge."""
    strokes = []
    pen_units = pen / unit
    for ch in text:
        lines, width = GLYPHS[ch]
        ox = x + pen / 2
        for line in lines:
            strokes.append([(ox + u * unit + slant * v * unit, baseline - v * unit) for u, v in line])
        x += (width + pen_units + gap) * unit
    return strokes, x - gap * unit


class Mask:
    """A set of pixels covered by thick strokes."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.on = set()

    def add_strokes(self, strokes, pen):
        c = Canvas(self.width, self.height, ".")
        for s in strokes:
            c.stroke(s, pen, "x")
        for y in range(self.height):
            for x in range(self.width):
                if c.px[y][x] == "x":
                    self.on.add((x, y))

    def grown(self, r):
        out = set(self.on)
        disc = [(dx, dy) for dx in range(-r, r + 1) for dy in range(-r, r + 1)
                if dx * dx + dy * dy <= r * r + r]
        for x, y in self.on:
            for dx, dy in disc:
                out.add((x + dx, y + dy))
        return out


BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def dither(x, y, f):
    """True where an ordered dither of level f (0..1) is set."""
    return (BAYER4[y % 4][x % 4] + 0.5) / 16.0 < f


def paint_lettering(c, strokes, pen, fill, light, dark, edge, shadow, shadow_offset):
    m = Mask(c.width, c.height)
    m.add_strokes(strokes, pen)
    outline = m.grown(2)
    sx, sy = shadow_offset
    for x, y in outline:
        c.set(x + sx, y + sy, shadow)
    for x, y in outline:
        c.set(x, y, edge)
    for x, y in m.on:
        if (x - 1, y - 1) not in m.on or (x - 1, y - 2) not in m.on:
            colour = light
        elif (x + 1, y + 1) not in m.on:
            colour = dark
        else:
            colour = fill
        c.set(x, y, colour)


def splash():
    w, h = 550, 100
    c = Canvas(w, h, "k")
    # night sky: black at the top through navy to blue at the bottom, dithered
    for y in range(h):
        f = y / (h - 1)
        for x in range(w):
            if f < 0.55:
                c.px[y][x] = "n" if dither(x, y, f / 0.55) else "k"
            else:
                c.px[y][x] = "b" if dither(x, y, (f - 0.55) / 0.9) else "n"
    # stars, placed by a fixed pseudo-random sequence so the picture never changes
    seed = 12345
    for _ in range(70):
        seed = (seed * 1103515245 + 12345) % (1 << 31)
        x = seed % w
        seed = (seed * 1103515245 + 12345) % (1 << 31)
        y = seed % 60
        c.set(x, y, "w" if seed % 3 else "a")
    for x, y in ((470, 12), (95, 8), (300, 6)):  # a few bigger twinkles
        c.rect(x - 2, y, x + 2, y, "s")
        c.rect(x, y - 2, x, y + 2, "s")
        c.set(x, y, "w")
    # the swoosh: a comet tail sweeping under the words and up behind the version
    swoosh = bezier((20, 92), (180, 70), (390, 98), (540, 30), steps=80)
    for k, (colour, width) in enumerate((("m", 9.0), ("r", 6.0), ("y", 2.6))):
        c.stroke(sub_path(swoosh, 0.02 * k, 1.0, steps=80), width, colour)
    # "Internet Vimble"
    strokes, right = text_strokes("Internet Vimble", 14, 66, 4.0, 7.6, 0.22)
    paint_lettering(c, strokes, 7.6, "y", "w", "o", "m", "k", (4, 4))
    # "2.0", bigger, in a ring
    cx, cy = right + 72, 49
    c.ellipse_ring(cx, cy, 56, 45, 4, "y")
    c.ellipse_ring(cx, cy, 52, 41, 2, "r")
    _, width = text_strokes("2.0", 0, 0, 4.9, 9.0, 0.18, gap=0.9)
    strokes, _ = text_strokes("2.0", cx - width / 2 - 4, 70, 4.9, 9.0, 0.18, gap=0.9)
    paint_lettering(c, strokes, 9.0, "r", "y", "m", "w", "k", (4, 4))
    return c


# ---------------------------------------------------------------------------

# The program icon for the desktop's icon theme, one PNG per size, installed
# into the hicolor theme under the name of the desktop entry.
APP_ID = "org.internetvimble.Vimble"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

PICTURES = {
    "vimble_icon": vimble_icon,
    "sleep1": lambda: sleep_frame(1),
    "sleep2": lambda: sleep_frame(2),
    "sleep3": lambda: sleep_frame(3),
    "connect1": lambda: connect_frame(1),
    "connect2": lambda: connect_frame(2),
    "connect3": lambda: connect_frame(3),
    "bad": bad_icon,
    "extra": extra_icon,
    "connected": connected_icon,
    "glyph_connect": glyph_connect,
    "glyph_stop": glyph_stop,
    "glyph_exit": glyph_exit,
    "splash": splash,
}


def outputs(root):
    """(path, bytes) for every file this script writes."""
    pictures = os.path.join(root, "src", "resources", "pictures")
    for name, draw in PICTURES.items():
        yield os.path.join(pictures, name + ".xpm"), draw().xpm(name).encode("ascii")
    icons = os.path.join(root, "data", "icons", "hicolor")
    for size in ICON_SIZES:
        path = os.path.join(icons, "%dx%d" % (size, size), "apps", APP_ID + ".png")
        yield path, vimble_icon(size).png()


def main(argv):
    check = "--check" in argv
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
    stale = []
    for path, data in outputs(root):
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(path)
            except OSError:
                stale.append(path)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date: " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

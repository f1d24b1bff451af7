#!/usr/bin/env python3
"""Draws the program icon and the six button pictures into resources/.

The PNG files are committed; rerun this only to change the artwork, then rebuild
the Windows icon:
    convert resources/icon-16.png resources/icon-32.png resources/zavorora.ico
and the Windows button pictures, for each NAME of the six:
    convert resources/NAME.png -type TrueColor BMP3:resources/NAME.bmp

Button pictures are opaque 24-bit images: the program treats the colour of the
bottom-left pixel as transparent, so their background must stay a solid key
colour. The icons carry real alpha. Light falls from the top left everywhere.
"""
import math
import pathlib
import struct
import zlib

OUT = pathlib.Path(__file__).resolve().parent.parent / "resources"

BLUE = (0, 0, 255)
MAGENTA = (255, 0, 255)

# The pink card, sheet and tile share one palette.
PINK = {
    "O": (160, 16, 56),  # crimson outline
    "L": (255, 230, 236),  # lit edge
    "P": (255, 186, 202),  # face
    "S": (232, 140, 166),  # shaded edge
    "F": (255, 246, 248),  # back of the folded corner
    "B": (136, 72, 32),  # brown text bars
    "H": (128, 0, 24),  # dark red letter
}

SEND = [
    "................",
    "................",
    "................",
    "...OOOO.........",
    "..OLLLLO........",
    ".OOLPPPOOOOOOOO.",
    ".OLPPPPPPPPPPSO.",
    ".OLPBBBBPBBBPSO.",
    ".OLPPPPPPPPPPSO.",
    ".OLPBBPBBBBBPSO.",
    ".OLPPPPPPPPPPSO.",
    ".OLPBBBBBBPPPSO.",
    ".OLSSSSSSSSSSSO.",
    ".OOOOOOOOOOOOOO.",
    "................",
    "................",
]

CLEAR = [
    "................",
    "..OOOOOOOO......",
    "..OLLLLLLOO.....",
    "..OLPPPPPOFO....",
    "..OLPPPPPOFFO...",
    "..OLPPPPPOOOOO..",
    "..OLPPPPPPPPSO..",
    "..OLPPPPPPPPSO..",
    "..OLPPPPPPPPSO..",
    "..OLPPPPPPPPSO..",
    "..OLPPPPPPPPSO..",
    "..OLPPPPPPPPSO..",
    "..OLPPPPPPPPSO..",
    "..OLSSSSSSSSSO..",
    "..OOOOOOOOOOOO..",
    "................",
]

HISTORY = [
    "................",
    "...OOOOOOOOOO...",
    "..OLLLLLLLLLLO..",
    ".OLLPPPPPPPPPSO.",
    ".OLPHHPPPPHHPSO.",
    ".OLPHHPPPPHHPSO.",
    ".OLPHHPPPPHHPSO.",
    ".OLPHHHHHHHHPSO.",
    ".OLPHHHHHHHHPSO.",
    ".OLPHHPPPPHHPSO.",
    ".OLPHHPPPPHHPSO.",
    ".OLPHHPPPPHHPSO.",
    ".OLPPPPPPPPPSSO.",
    "..OSSSSSSSSSSO..",
    "...OOOOOOOOOO...",
    "................",
]



# Square tiles with a white sign and its shadow ("d").
HELP = [
    "................",
    ".OOOOOOOOOOOOOO.",
    ".OLLLLLLLLLLLLO.",
    ".OLPPPPPPPPPPSO.",
    ".OLPPPWWWWPPPSO.",
    ".OLPPWWddWWPPSO.",
    ".OLPPPddPWWdPSO.",
    ".OLPPPPPWWddPSO.",
    ".OLPPPPWWddPPSO.",
    ".OLPPPPWWdPPPSO.",
    ".OLPPPPPddPPPSO.",
    ".OLPPPPWWPPPPSO.",
    ".OLPPPPWWdPPPSO.",
    ".OSSSSSSSSSSSSO.",
    ".OOOOOOOOOOOOOO.",
    "................",
]

CLOSE = [
    "................",
    ".OOOOOOOOOOOOOO.",
    ".OLLLLLLLLLLLLO.",
    ".OLPPPPPPPPPPSO.",
    ".OLPWWPPPPWWPSO.",
    ".OLPWWWPPWWWdSO.",
    ".OLPPWWWWWWddSO.",
    ".OLPPPWWWWddPSO.",
    ".OLPPPWWWWdPPSO.",
    ".OLPPWWWWWWPPSO.",
    ".OLPWWWddWWWPSO.",
    ".OLPWWddPPWWdSO.",
    ".OLPPddPPPPddSO.",
    ".OSSSSSSSSSSSSO.",
    ".OOOOOOOOOOOOOO.",
    "................",
]

HELP_COLOURS = {
    "O": (0, 24, 96),
    "L": (112, 168, 255),
    "P": (24, 88, 216),
    "S": (8, 52, 152),
    "W": (255, 255, 255),
    "d": (16, 64, 168),
}

CLOSE_COLOURS = {
    "O": (120, 24, 0),
    "L": (255, 160, 112),
    "P": (232, 76, 24),
    "S": (176, 44, 8),
    "W": (255, 255, 255),
    "d": (144, 36, 0),
}

CLEAR_HISTORY = [
    ".....OOOOOO.....",
    "...OOLLLLLLOO...",
    "..OLLLPPPPLLLO..",
    ".OLLgGPPPPaAPSO.",
    ".OLPgGPPPaaaASO.",
    "OLLPgGPPaaaaaASO",
    "OLPPgGPPPPaAPPSO",
    "OLPPgGPPPPaAPPSO",
    "OLPPgGPPPPaAPPSO",
    "OLPPgGPPPPaAPPSO",
    "OLggggGGPPaAPSSO",
    ".OLgggGPPPaAPSO.",
    ".OLPgGPPPPaASSO.",
    "..OSSSPPPPSSSO..",
    "...OOSSSSSSOO...",
    ".....OOOOOO.....",
]

DISC_COLOURS = {
    "O": (136, 128, 104),
    "L": (255, 255, 244),
    "P": (244, 238, 212),
    "S": (212, 202, 168),
    "g": (24, 168, 48),
    "G": (0, 112, 24),
    "a": (248, 112, 88),
    "A": (192, 64, 44),
}


CARD_COLOURS = {
    "O": (112, 112, 0),  # olive frame
    "L": (255, 255, 236),
    "Y": (255, 250, 184),  # pale-yellow face
    "S": (232, 222, 136),
    "g": (40, 176, 40),  # green text, lit row
    "G": (0, 120, 0),
    # The small icon's hand-drawn warning ring, lit from the top left.
    "r": (236, 48, 48),
    "R": (208, 0, 0),
    "q": (160, 0, 0),
    "W": (255, 255, 255),
    "E": (200, 0, 0),
}

ICON_32 = [
    "................................",
    "................................",
    ".....OOOOOOO....................",
    "....OLLLLLLLO...................",
    "....OLYYYYYYO...................",
    "....OLYYYYYYO...................",
    ".OOOOLYYYYYYOOOOOOOOOOOOOOO.....",
    ".OLLLLYYYYYYLLLLLLLLLLLLLSO.....",
    ".OLYYYYYYYYYYYYYYYYYYYYYYSO.....",
    ".OLYYYYYYYYYYYYYYYYYYYYYYSO.....",
    ".OLYYYYYYYYYYYYYYYYYYYYYYSO.....",
    ".OLYYggggggggggggggggggYYSO.....",
    ".OLYYGGGGGGGGGGGGGGGGGGYYSO.....",
    ".OLYYYYYYYYYYYYYYYYYYYYYYSO.....",
    ".OLYYYYYYYYYYYYYYYYYYYYYYSO.....",
    ".OLYYggggggggggggggggYYYYSO.....",
    ".OLYYGGGGGGGGGGGGGGGGYYYYSO.....",
    ".OLYYYYYYYYYYYYYYYYYYYYYYSO.....",
    ".OLYYYYYYYYYYYYYYYYYYYYYYSO.....",
    ".OLYYggggggggggYYYYYYYYYYSO.....",
    ".OLYYGGGGGGGGGGYYYYYYYYYYSO.....",
    ".OLYYYYYYYYYYYYYYYYYYYYYYSO.....",
    ".OLYYYYYYYYYYYYYYYYYYYYYYSO.....",
    ".OLYYYYYYYYYYYYYYYYYYYYYYSO.....",
    ".OSSSSSSSSSSSSSSSSSSSSSSSSO.....",
    ".OOOOOOOOOOOOOOOOOOOOOOOOOO.....",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
]

ICON_16 = [
    "................",
    "..OOO...........",
    ".OLLLO..........",
    "OOLYYOOOOOOOO...",
    "OLLYYLLLLLLSO...",
    "OLYYYYYYYYYSO...",
    "OLggggggggYSO...",
    "OLYYYYYYYrrrrr..",
    "OLgggggYrrWWWRR.",
    "OLYYYYYrrWWEWWRR",
    "OLggggYrWWWEWWWq",
    "OSSSSSSrWWWEWWWq",
    "OOOOOOOrWWWWWWWq",
    ".......rRWWEWWqq",
    "........RRWWWqq.",
    ".........Rqqqq..",
]

def write_png(path, rows, alpha):
    """Writes rows of (r, g, b) or (r, g, b, a) tuples as an 8-bit RGB or RGBA PNG."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                     chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def from_grid(grid, colours, background):
    """One colour per character; "." is the background."""
    lookup = dict(colours, **{".": background})
    return [[lookup[c] for c in row] for row in grid]


def warning_ring(image, centre, outer, inner, bar, dot, samples=8):
    """Paints a red ring with a white inside and a red exclamation mark, antialiased.

    bar and dot are (left, top, right, bottom) rectangles in continuous pixel coordinates.
    """
    cx, cy = centre
    white = (255, 255, 255, 255)

    def ring_red(x, y):
        lit = -((x - cx) + (y - cy)) / (outer * 1.5)  # about -1 lower right .. 1 upper left
        return (int(208 + 40 * lit), int(16 + 24 * max(lit, 0)), int(16 + 24 * max(lit, 0)), 255)

    def within(rect, x, y):
        return rect[0] <= x < rect[2] and rect[1] <= y < rect[3]

    for py, row in enumerate(image):
        for px, under in enumerate(row):
            total = [0.0] * 4
            for sy in range(samples):
                for sx in range(samples):
                    x, y = px + (sx + 0.5) / samples, py + (sy + 0.5) / samples
                    d = math.hypot(x - cx, y - cy)
                    if d <= inner:
                        c = (200, 0, 0, 255) if within(bar, x, y) or within(dot, x, y) else white
                    elif d <= outer:
                        c = ring_red(x, y)
                    else:
                        c = under
                    for i in range(3):
                        total[i] += c[i] * c[3]
                    total[3] += c[3]
            alpha = total[3] / samples**2
            if alpha:
                row[px] = tuple(round(t / total[3]) for t in total[:3]) + (round(alpha),)


BUTTONS = [
    ("send", SEND, PINK, BLUE),
    ("clear", CLEAR, PINK, BLUE),
    ("history", HISTORY, PINK, BLUE),
    ("help", HELP, HELP_COLOURS, MAGENTA),
    ("close", CLOSE, CLOSE_COLOURS, MAGENTA),
    ("clearhistory", CLEAR_HISTORY, DISC_COLOURS, BLUE),
]

if __name__ == "__main__":
    for name, grid, colours, key in BUTTONS:
        assert key not in colours.values() and grid[-1][0] == ".", name
        write_png(OUT / f"{name}.png", from_grid(grid, colours, key), alpha=False)

    transparent = (0, 0, 0, 0)
    icon_colours = {k: v + (255,) for k, v in CARD_COLOURS.items()}
    icon32 = from_grid(ICON_32, icon_colours, transparent)
    warning_ring(icon32, (24, 24), 7.6, 5.4, (23, 19, 25, 25), (23, 26, 25, 28))
    write_png(OUT / "icon-32.png", icon32, alpha=True)
    write_png(OUT / "icon-16.png", from_grid(ICON_16, icon_colours, transparent), alpha=True)

#!/usr/bin/env python3
"""Draws the program's icon: icon.ico (embedded as the window icon: one 32 x 32 image, 32-bit
BGRA, no palette), icon.png (the same pixels, for the desktop's icon theme) and icon.svg (the same
picture as shapes, for large launchers).

A light-blue tile whose rim fades out, carrying two white sheets drawn in near-black: the back
sheet shows its left edge and broken strokes at its corners, the front sheet has a full outline
and bars for lines of text. Run it again after changing the art; the build embeds the result.
"""
import math
import pathlib
import struct
import zlib

SIZE = 32
TILE = (191, 213, 240)
INK = (24, 28, 36)
PAPER = (255, 255, 255)


def tile_alpha(x, y):
    # Three corners are rounded; the lower right one stays almost square, like a sheet's corner.
    i, j = min(x, SIZE - 1 - x), min(y, SIZE - 1 - y)
    rounded = not (x > SIZE // 2 and y > SIZE // 2)
    reach = i + j
    if reach <= (2 if rounded else 0):
        return 0
    if i == 0 or j == 0:
        return max(40, 150 - 30 * max(0, 4 - reach))  # the rim fades out towards the corners
    if rounded and reach <= 5:
        return 120 + 25 * (reach - 2)
    return 255


def draw():
    pixels = [[(*TILE, tile_alpha(x, y)) for x in range(SIZE)] for y in range(SIZE)]

    def put(x, y, colour):
        pixels[y][x] = (*colour, 255)

    def fill(x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                put(x, y, colour)

    # Back sheet: white, its left edge in full, its other corners as broken strokes.
    fill(6, 4, 21, 23, PAPER)
    for y in range(4, 24):
        put(6, y, INK)
    for x, y in [(7, 4), (8, 4), (9, 4), (19, 4), (20, 4), (21, 4), (21, 5), (21, 6), (7, 23)]:
        put(x, y, INK)

    # Front sheet: white with a full outline and five lines of text.
    fill(10, 8, 26, 28, PAPER)
    for x in range(10, 27):
        put(x, 8, INK)
        put(x, 28, INK)
    for y in range(8, 29):
        put(10, y, INK)
        put(26, y, INK)
    for row, last in zip(range(12, 26, 3), (23, 21, 23, 22, 18)):
        for x in range(13, last + 1):
            put(x, row, INK)
    return pixels


def ico_bytes(pixels):
    colour = b"".join(
        struct.pack("<4B", b, g, r, a) for row in reversed(pixels) for (r, g, b, a) in row
    )
    mask = bytes(SIZE * SIZE // 8)  # transparency comes from the alpha channel alone
    bitmap_header = struct.pack(
        "<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0
    )
    image = bitmap_header + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22
    )
    return directory + image


def png_bytes(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def svg_text():
    def colour(rgb):
        return "#%02x%02x%02x" % rgb

    ink, paper, tile = colour(INK), colour(PAPER), colour(TILE)
    # Rounded but for the lower right corner, as in the pixel art.
    tile_path = "M5 1H27A4 4 0 0 1 31 5V31H5A4 4 0 0 1 1 27V5A4 4 0 0 1 5 1Z"
    bars = "".join(
        f'<rect x="13" y="{row}" width="{last - 12}" height="1" fill="{ink}"/>'
        for row, last in zip(range(12, 26, 3), (23, 21, 23, 22, 18))
    )
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">
  <defs>
    <filter id="soft" x="-10%" y="-10%" width="120%" height="120%">
      <feGaussianBlur stdDeviation="0.6"/>
    </filter>
  </defs>
  <path d="{tile_path}" fill="{tile}" opacity="0.6" filter="url(#soft)"/>
  <path d="{tile_path}" fill="{tile}" transform="translate(16 16) scale(0.96) translate(-16 -16)"/>
  <rect x="6" y="4" width="16" height="20" fill="{paper}"/>
  <path d="M6.5 4V24M6.5 4.5H10M19 4.5H21.5V7M6.5 23.5H8" stroke="{ink}" fill="none"/>
  <rect x="10.5" y="8.5" width="16" height="20" fill="{paper}" stroke="{ink}"/>
  {bars}
</svg>
"""


if __name__ == "__main__":
    pixels = draw()
    data = ico_bytes(pixels)
    alphas = [p[3] for row in pixels for p in row]
    print(f"{len(data)} bytes; {alphas.count(0)} transparent, {alphas.count(255)} opaque pixels")
    here = pathlib.Path(__file__).parent
    (here / "icon.ico").write_bytes(data)
    (here / "icon.png").write_bytes(png_bytes(pixels))
    (here / "icon.svg").write_text(svg_text(), encoding="utf-8")

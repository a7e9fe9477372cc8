#!/usr/bin/env python3
"""Writes the window framework tests' bitmap and icon into the given folder.

ui_test.bmp: 16 x 16, 8 bits per pixel with a four-colour palette, so that the
platform's colour mapping on load (which works on the palette) can be seen:
top-left pixel magenta, the next one grey 192, the next one grey 128, the
bottom-left pixel magenta too (platforms differ in which corner they take for
the background), the rest blue. ui_test.ico: one 16 x 16 image, 32 bits per pixel, opaque.
"""
import os
import struct
import sys

W = H = 16
PALETTE = [(255, 0, 255), (192, 192, 192), (128, 128, 128), (0, 0, 255)]


def top_row_first_indices():
    rows = []
    for y in range(H):
        row = [3] * W
        if y == 0:
            row[0], row[1], row[2] = 0, 1, 2
        if y == H - 1:
            row[0] = 0
        rows.append(row)
    return rows


def bitmap():
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 0, W * H, 2835, 2835, len(PALETTE), 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    pixels = b"".join(bytes(row) for row in reversed(top_row_first_indices()))
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


def icon():
    info = struct.pack("<IiiHHIIiiII", 40, W, H * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(struct.pack("<BBBB", 0x20, 0x80, 0xE0, 0xFF) for _ in range(W * H))
    mask = bytes(4 * H)  # rows padded to 32 bits, all opaque
    image = info + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", W, H, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "ui_test.bmp"), "wb") as f:
        f.write(bitmap())
    with open(os.path.join(out, "ui_test.ico"), "wb") as f:
        f.write(icon())


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Turns an 8-bit RGB or RGBA PNG, as rsvg-convert writes it, into a 24-bit BMP, as NSIS wants
# its pictures, with nothing but Python's standard library. Transparency is dropped: the PNG's
# ground should be opaque.
#   scripts/png-to-bmp.py IN.png OUT.bmp
import struct
import sys

# The source tree stays as it is: no compiled copy of the module beside it.
sys.dont_write_bytecode = True
import pngrows  # noqa: E402

width, height, bpp, rows = pngrows.read(sys.argv[1])

# A BMP holds its rows bottom up, each pixel blue, green, red, each row padded to 4 bytes.
padding = b"\0" * ((4 - width * 3 % 4) % 4)
pixels = b"".join(
    bytes(v for x in range(width) for v in (row[bpp * x + 2], row[bpp * x + 1], row[bpp * x]))
    + padding for row in reversed(rows))
file_header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[2], "wb").write(file_header + info + pixels)

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Turns an 8-bit RGBA PNG, as rsvg-convert writes it, into its bare pixels: the rows top first,
# each pixel four bytes, red, green, blue and alpha (not premultiplied), nothing before or after.
# The program takes its window icon in from these at start without decoding a PNG.
#   scripts/png-to-rgba.py IN.png OUT.rgba
import sys

# The source tree stays as it is: no compiled copy of the module beside it.
sys.dont_write_bytecode = True
import pngrows  # noqa: E402

width, height, bpp, rows = pngrows.read(sys.argv[1])
if bpp != 4:
    sys.exit(f"{sys.argv[1]} has no alpha channel")
open(sys.argv[2], "wb").write(b"".join(rows))

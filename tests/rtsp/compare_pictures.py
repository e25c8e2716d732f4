#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""A picture decoded from an RTSP stream against the element's own picture.

    compare_pictures.py ELEMENT.png DECODED.png [BLOCK]

The decoded picture must be the element's grown to whole blocks of BLOCK
pixels (8, JPEG over RTP; 2, H.264): the
element's picture in its top-left corner (JPEG's loss aside; the two are
different frames of the simulated cards, whose frame counter and moving
square differ), and every added column and row a copy of the picture's edge,
never garbage.
"""
import sys

import cv2
import numpy

element = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR).astype(int)
decoded = cv2.imread(sys.argv[2], cv2.IMREAD_COLOR).astype(int)
block = int(sys.argv[3]) if len(sys.argv) > 3 else 8
height, width = element.shape[:2]
whole = ((height + block - 1) // block * block, (width + block - 1) // block * block)
print(f"element {width} x {height}, decoded {decoded.shape[1]} x {decoded.shape[0]}")
if decoded.shape[:2] != whole:
    sys.exit(f"the decoded picture is not {whole[1]} x {whole[0]}")

corner = numpy.abs(decoded[:height, :width] - element)
close = (corner.max(axis=2) <= 40).mean()
print(f"corner: mean difference {corner.mean():.2f}, {close * 100:.2f} % of pixels within 40")
if corner.mean() > 4 or close < 0.98:
    sys.exit("the picture differs from the element's (colours, place or size)")

right = numpy.abs(decoded[:height, width:] - decoded[:height, width - 1:width])
below = numpy.abs(decoded[height:, :] - decoded[height - 1:height, :])
for name, border in (("right", right), ("bottom", below)):
    if border.size:
        print(f"{name} border: mean difference from the edge {border.mean():.2f}, "
              f"largest {border.max()}")
        if border.mean() > 3 or border.max() > 48:
            sys.exit(f"the {name} border is not the picture's edge repeated")
print("the picture matches")

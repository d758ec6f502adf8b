#!/usr/bin/env python3
"""Writes the fuzz seed files for the BMP variants that need coding to make: OS/2 RLE24 and
Huffman 1D, 64-bit pixels, odd bit-field widths and a V5 header with an embedded profile.
Run from the source root: scripts/make-bmp-seeds.py (writes into fuzz/corpus/bmp/)."""

import os
import struct

OUT = os.path.join("fuzz", "corpus", "bmp")

# One-dimensional fax codes: terminating codes for runs 0..63, make-up codes for 64..1728.
WHITE = ("00110101 000111 0111 1000 1011 1100 1110 1111 10011 10100 00111 01000 001000 000011 "
         "110100 110101 101010 101011 0100111 0001100 0001000 0010111 0000011 0000100 0101000 "
         "0101011 0010011 0100100 0011000 00000010 00000011 00011010 00011011 00010010 00010011 "
         "00010100 00010101 00010110 00010111 00101000 00101001 00101010 00101011 00101100 "
         "00101101 00000100 00000101 00001010 00001011 01010010 01010011 01010100 01010101 "
         "00100100 00100101 01011000 01011001 01011010 01011011 01001010 01001011 00110010 "
         "00110011 00110100").split()
BLACK = ("0000110111 010 11 10 011 0011 0010 00011 000101 000100 0000100 0000101 0000111 "
         "00000100 00000111 000011000 0000010111 0000011000 0000001000 00001100111 00001101000 "
         "00001101100 00000110111 00000101000 00000010111 00000011000 000011001010 000011001011 "
         "000011001100 000011001101 000001101000 000001101001 000001101010 000001101011 "
         "000011010010 000011010011 000011010100 000011010101 000011010110 000011010111 "
         "000001101100 000001101101 000011011010 000011011011 000001010100 000001010101 "
         "000001010110 000001010111 000001100100 000001100101 000001010010 000001010011 "
         "000000100100 000000110111 000000111000 000000100111 000000101000 000001011000 "
         "000001011001 000000101011 000000101100 000001011010 000001100110 000001100111").split()
WHITE_MAKEUP = {64: "11011", 128: "10010"}
BLACK_MAKEUP = {64: "0000001111", 128: "000011001000"}
EOL = "000000000001"


def fax(rows):
    bits = EOL
    for row in rows:
        colour, x = 0, 0
        while x < len(row):
            end = x
            while end < len(row) and row[end] == colour:
                end += 1
            n = end - x
            if n >= 64:
                bits += (BLACK_MAKEUP if colour else WHITE_MAKEUP)[n // 64 * 64]
                n %= 64
            bits += (BLACK if colour else WHITE)[n]
            x, colour = end, colour ^ 1
        bits += EOL
    bits += EOL * 5
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def bmp(header_size, width, height, bpp, compression, pixels, palette=b"", masks=(),
        profile=b""):
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bpp, compression,
                       len(pixels), 2835, 2835, len(palette) // 4, 0)
    after = b""
    if header_size == 40:
        after = b"".join(struct.pack("<I", m) for m in masks)
    elif header_size >= 56:
        info += b"".join(struct.pack("<I", m) for m in (list(masks) + [0] * 4)[:4])
    if header_size == 124:
        info += struct.pack("<I", 0x4D424544 if profile else 0)
    info = info.ljust(header_size, b"\0")
    offset = 14 + header_size + len(after) + len(palette)
    if header_size == 124 and profile:
        at = offset + len(pixels) - 14
        info = info[:112] + struct.pack("<II", at, len(profile)) + info[120:]
    body = info + after + palette + pixels + profile
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offset) + body


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    # RLE24: runs, a literal run, a delta and the end of bitmap.
    rle24 = bytes([4, 0, 0, 255, 0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,
                   0, 2, 1, 1, 2, 10, 20, 30, 0, 1])
    write("os2-rle24.bmp", bmp(64, 5, 4, 24, 4, rle24))
    rows = [[(x // (y + 1)) & 1 for x in range(150)] for y in range(8)]
    write("os2-huffman.bmp", bmp(64, 150, 8, 1, 3, fax(rows), palette=b"\0\0\0\0\xff\xff\xff\0"))
    px64 = b"".join(struct.pack("<hhhh", (x * 700) - 500, 8192 - x * 600, x * 300, 8192)
                    for x in range(16))
    write("rgba64.bmp", bmp(40, 4, 4, 64, 0, px64))
    masks = (0xFFE00000, 0x001FFC00, 0x000003FF)
    px = b"".join(struct.pack("<I", (i * 0x01234567) & 0xFFFFFFFF) for i in range(12))
    write("bitfields-11-11-10.bmp", bmp(40, 4, 3, 32, 3, px, masks=masks))
    px16 = b"".join(struct.pack("<H", i * 0x0911) for i in range(8))
    write("bitfields16-7-1-1.bmp", bmp(56, 4, 2, 16, 3, px16, masks=(0x7F00, 0x80, 1, 0)))
    write("v5-profile.bmp", bmp(124, 2, 2, 24, 0, bytes(range(16)), profile=bytes(range(200))))


if __name__ == "__main__":
    main()

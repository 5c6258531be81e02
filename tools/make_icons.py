#!/usr/bin/env python3
"""Draws the application icons into icons/app/ (run once; the results are committed).

The artwork is a rounded square in the window's background colour (#0D0E0D) with a light "Z"
mark, anti-aliased by supersampling; everything outside the rounded square is transparent.
Only the standard library is used, so the output is the same on every machine.
"""
import math
import os
import struct
import sys
import zlib

INK = (0x0D, 0x0E, 0x0D)
PAPER = (0xF5, 0xF3, 0xEC)
RADIUS = 0.22  # corner radius, as a fraction of the side
SAMPLES = 4    # supersampling per axis


def in_rounded_square(x, y):
    cx = min(max(x, RADIUS), 1 - RADIUS)
    cy = min(max(y, RADIUS), 1 - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2


def in_z(x, y):
    left, right = 0.29, 0.71
    if left <= x <= right and (0.27 <= y <= 0.37 or 0.63 <= y <= 0.73):
        return True
    # The diagonal: a slanted band between the bars, flush with the top bar's right end and
    # the bottom bar's left end.
    top, bottom, half_width = 0.37, 0.63, 0.075
    if not top <= y <= bottom:
        return False
    t = (y - top) / (bottom - top)
    centre = (right - half_width) + t * ((left + half_width) - (right - half_width))
    return abs(x - centre) <= half_width


def render(size):
    rows = []
    n = SAMPLES * SAMPLES
    for j in range(size):
        row = bytearray()
        for i in range(size):
            inside = mark = 0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    x = (i + (si + 0.5) / SAMPLES) / size
                    y = (j + (sj + 0.5) / SAMPLES) / size
                    if in_rounded_square(x, y):
                        inside += 1
                        if in_z(x, y):
                            mark += 1
            if inside == 0:
                row += bytes(4)
                continue
            f = mark / inside
            rgb = [round(INK[c] + (PAPER[c] - INK[c]) * f) for c in range(3)]
            row += bytes(rgb + [round(255 * inside / n)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = b""
    for size, data in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + directory + b"".join(data for _, data in images)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "icons", "app")
    pngs = {size: png(size, render(size)) for size in (16, 32, 48, 128, 256)}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns([(b"ic07", pngs[128]), (b"ic08", pngs[256])]),
        "icon.ico": ico([(s, pngs[s]) for s in (16, 32, 48, 256)]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

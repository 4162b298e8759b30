#!/usr/bin/env python3
"""Draws the program's icons: a clock face on the platform's dark blue and green.

Writes 32x32.png, 128x128.png, 128x128@2x.png (256 px), icon.png (512 px) and icon.ico
(16, 24, 32, 48, 64 and 128 px as 32-bit bitmaps with an AND mask, 256 px as PNG) into the
folder given (default: this script's folder). Standard library only, and deterministic: the
same script always writes the same bytes, so the committed files can be checked against it
with --check, which compares instead of writing.
"""

import math
import os
import struct
import sys
import zlib

DARK_BLUE = (0x0B, 0x2A, 0x4A)
GREEN = (0x22, 0xB5, 0x73)
LIGHT = (0xF2, 0xF7, 0xF4)

# 10:10, the hands leave the face readable and the centre free.
HOUR_ANGLE = math.radians(305.0)
MINUTE_ANGLE = math.radians(60.0)


def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def _hand_tip(angle, length):
    # Clockwise from twelve o'clock; image y grows downwards.
    return math.sin(angle) * length, -math.cos(angle) * length


def draw(size):
    """Returns the icon at size x size as RGBA rows, top row first."""
    pixel = 2.0 / size  # one pixel in face units (the face spans -1..1)
    # Thin strokes never get thinner than about a pixel, or small icons lose their hands.
    def half_width(units):
        return max(units, 0.55 * pixel)

    tick_count = 12 if size >= 48 else 4
    ticks = []
    for i in range(tick_count):
        angle = 2.0 * math.pi * i / tick_count
        ticks.append((_hand_tip(angle, 0.60), _hand_tip(angle, 0.71)))
    hour_tip = _hand_tip(HOUR_ANGLE, 0.40)
    minute_tip = _hand_tip(MINUTE_ANGLE, 0.60)

    def coverage(distance):
        # Signed distance (negative inside) to an anti-aliased coverage over one pixel.
        return min(1.0, max(0.0, 0.5 - distance / pixel))

    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            px = (x + 0.5) * pixel - 1.0
            py = (y + 0.5) * pixel - 1.0
            r = math.sqrt(px * px + py * py)
            layers = [
                (DARK_BLUE, coverage(r - 0.95)),
                (GREEN, coverage(abs(r - 0.87) - 0.08)),
            ]
            if 0.5 < r < 0.8:
                tick = min(_segment_distance(px, py, a[0], a[1], b[0], b[1]) for a, b in ticks)
                layers.append((LIGHT, coverage(tick - half_width(0.025))))
            if r < 0.7:
                hour = _segment_distance(px, py, 0.0, 0.0, hour_tip[0], hour_tip[1])
                minute = _segment_distance(px, py, 0.0, 0.0, minute_tip[0], minute_tip[1])
                layers.append((LIGHT, coverage(hour - half_width(0.055))))
                layers.append((LIGHT, coverage(minute - half_width(0.04))))
                layers.append((GREEN, coverage(r - max(0.08, pixel))))
            # Premultiplied "over", bottom layer first.
            red = green = blue = alpha = 0.0
            for (cr, cg, cb), a in layers:
                red = cr * a + red * (1.0 - a)
                green = cg * a + green * (1.0 - a)
                blue = cb * a + blue * (1.0 - a)
                alpha = a + alpha * (1.0 - a)
            if alpha <= 0.0:
                row += b"\0\0\0\0"
                continue
            row += bytes(
                (
                    min(255, int(red / alpha + 0.5)),
                    min(255, int(green / alpha + 0.5)),
                    min(255, int(blue / alpha + 0.5)),
                    min(255, int(alpha * 255.0 + 0.5)),
                )
            )
        rows.append(bytes(row))
    return rows


def encode_png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on every row
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def encode_ico_bitmap(size, rows):
    """A 32-bit BMP icon image: BGRA rows bottom-up, then the 1-bit AND mask."""
    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = row[4 * x : 4 * x + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack(
        "<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0
    )
    return header + bytes(pixels) + bytes(mask)


def encode_ico(images):
    """images: (size, data) in directory order."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = b""
    for size, data in images:
        side = 0 if size >= 256 else size  # 0 means 256 in an icon directory
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return directory + blobs


def render():
    """The icon files by name."""
    drawn = {size: draw(size) for size in (16, 24, 32, 48, 64, 128, 256, 512)}
    bitmaps = [(s, encode_ico_bitmap(s, drawn[s])) for s in (16, 24, 32, 48, 64, 128)]
    return {
        "32x32.png": encode_png(32, drawn[32]),
        "128x128.png": encode_png(128, drawn[128]),
        "128x128@2x.png": encode_png(256, drawn[256]),
        "icon.png": encode_png(512, drawn[512]),
        "icon.ico": encode_ico(bitmaps + [(256, encode_png(256, drawn[256]))]),
    }


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    folder = args[0] if args else os.path.dirname(os.path.abspath(__file__))
    stale = []
    for name, data in render().items():
        path = os.path.join(folder, name)
        if check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("draw_icons: out of date, rerun the script: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

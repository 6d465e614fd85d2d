#!/usr/bin/env python3
"""Reads what a screenshot (a PNG of the screen, as brindlet-screen-grab
writes it) shows of task rows inside a rectangle, with Python alone:

  screen-rows.py <png> <x> <y> <width> <height> buttons
      the vertical centre of each row button (the white check box or
      radio button at the left of a row), one a line, top to bottom
  screen-rows.py <png> <x> <y> <width> <height> mark
      the vertical centre of the horizontal drop mark (a line of the mark's
      blue across the row), or "none"
"""
import struct
import sys
import zlib


def read_rows(path, last_row):
    """The pixel rows 0..last_row of an 8-bit RGB or RGBA PNG, as bytes."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path} is no PNG")
    position, compressed = 8, []
    while position < len(data):
        (length,) = struct.unpack(">I", data[position:position + 4])
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise SystemExit(f"{path}: only 8-bit RGB(A) PNG files without interlace are read")
        elif kind == b"IDAT":
            compressed.append(body)
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(compressed))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(min(height, last_row + 1)):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return rows, channels


def runs(values):
    """Runs of consecutive integers, as (first, last)."""
    found = []
    for value in values:
        if found and value == found[-1][1] + 1:
            found[-1][1] = value
        else:
            found.append([value, value])
    return found


def main():
    path, x, y, width, height, what = sys.argv[1:7]
    x, y, width, height = int(x), int(y), int(width), int(height)
    rows, channels = read_rows(path, y + height)

    def pixels(row):
        line = rows[row]
        for column in range(x, x + width):
            yield line[column * channels:column * channels + 3]

    if what == "buttons":
        # A ring: at least its two sides are white on every line it spans.
        white = [row for row in range(y, y + height) if sum(1 for p in pixels(row) if min(p) >= 190) >= 2]
        for first, last in runs(white):
            if last - first >= 7:
                print((first + last) / 2)
    elif what == "mark":
        # The mark's blue over any card colour: much more blue than red.
        blue = [row for row in range(y, y + height)
                if sum(1 for r, g, b in pixels(row) if b >= 150 and b - r >= 100 and b - g >= 60) >= width // 2]
        print(sum(blue) / len(blue) if blue else "none")
    else:
        raise SystemExit(f"unknown question {what}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

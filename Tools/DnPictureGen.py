#!/usr/bin/python3
"""Draws the download windows' built-in pictures and writes them as C++ data.

    DnPictureGen.py KVIMG KVCMP OUT.cpp

Each picture is drawn with Pillow (DejaVu fonts), written as a 32-bit TGA,
converted to DXT1 blocks by kvimg (the engine's own block compressor), cut
out of the DDS file kvimg writes, compressed by kvcmp and emitted into OUT
as a byte array with its DnPicture record. The drawing uses no randomness
and no time, so running the script again gives the same file.

Pictures: the banner (460 x 136) and its full-window variant for Traditional
Chinese systems (512 x 360), the shade band (512 x 84), the folder icon
(16 x 16, transparent around the folder) and the logo (80 x 64, transparent
around its badge).
"""

import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")
REGULAR = os.path.join(FONT_DIR, "DejaVuSans.ttf")


def vertical_gradient(width, height, top, bottom):
    image = Image.new("RGBA", (width, height))
    draw = ImageDraw.Draw(image)
    for y in range(height):
        t = y / max(height - 1, 1)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)
        draw.line([(0, y), (width - 1, y)], fill=colour)
    return image


def centred_text(draw, box, text, font, fill):
    left, top, right, bottom = draw.textbbox((0, 0), text, font=font)
    x = box[0] + (box[2] - box[0] - (right - left)) // 2 - left
    y = box[1] + (box[3] - box[1] - (bottom - top)) // 2 - top
    draw.text((x, y), text, font=font, fill=fill)


def draw_title(image, box, size):
    """The product name with a shadow and a thin rule under it."""
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype(BOLD, size)
    shadow = (box[0] + 2, box[1] + 2, box[2] + 2, box[3] + 2)
    centred_text(draw, shadow, "KAVRENTH", font, (20, 16, 10, 255))
    centred_text(draw, box, "KAVRENTH", font, (236, 200, 120, 255))
    middle = (box[0] + box[2]) // 2
    rule_y = box[3] - 4
    draw.line([(middle - 120, rule_y), (middle + 120, rule_y)], fill=(200, 160, 90, 255), width=2)
    draw.polygon([(middle, rule_y - 6), (middle + 6, rule_y), (middle, rule_y + 6), (middle - 6, rule_y)],
                 fill=(236, 200, 120, 255))


def banner():
    image = vertical_gradient(460, 136, (38, 52, 86), (12, 16, 30))
    draw = ImageDraw.Draw(image)
    # Mountains along the bottom edge.
    draw.polygon([(0, 136), (0, 104), (60, 80), (110, 100), (170, 70), (240, 102), (300, 84), (370, 108),
                  (420, 88), (460, 100), (460, 136)], fill=(22, 28, 46, 255))
    # The download windows cover the banner's lower part from row 108 on
    # (the error box's panel): the title and the line under it stay above.
    draw_title(image, (0, 6, 460, 80), 48)
    centred_text(draw, (0, 82, 460, 104), "Updating the game files", ImageFont.truetype(REGULAR, 15),
                 (190, 196, 210, 255))
    draw.rectangle([0, 0, 459, 135], outline=(120, 100, 60, 255), width=2)
    return image


def banner_variant():
    image = vertical_gradient(512, 360, (44, 30, 30), (10, 8, 12))
    draw = ImageDraw.Draw(image)
    for i in range(0, 512, 32):
        draw.line([(i, 0), (i + 180, 360)], fill=(60, 40, 36, 255), width=1)
    draw_title(image, (26, 50, 486, 150), 56)
    draw.rectangle([0, 0, 511, 359], outline=(140, 96, 60, 255), width=3)
    return image


def shade():
    # Multiplied into the window: white leaves the pixel, darker greys dim it.
    image = Image.new("RGBA", (512, 84))
    draw = ImageDraw.Draw(image)
    for y in range(84):
        distance = abs(y - 41.5) / 41.5
        level = round(110 + 145 * distance ** 3)
        draw.line([(0, y), (511, y)], fill=(level, level, level, 255))
    return image


def folder():
    image = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rectangle([1, 3, 6, 5], fill=(214, 164, 48, 255))
    draw.rectangle([1, 5, 14, 13], fill=(240, 196, 72, 255))
    draw.rectangle([1, 5, 14, 13], outline=(150, 104, 20, 255))
    draw.line([(2, 7), (13, 7)], fill=(252, 228, 140, 255))
    return image


def logo():
    image = Image.new("RGBA", (80, 64), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse([8, 0, 71, 63], fill=(30, 36, 60, 255), outline=(200, 160, 90, 255), width=3)
    centred_text(draw, (8, 0, 72, 62), "K", ImageFont.truetype(BOLD, 40), (236, 200, 120, 255))
    return image


PICTURES = [
    ("kDnPictureBanner", banner),
    ("kDnPictureBannerTraditional", banner_variant),
    ("kDnPictureShade", shade),
    ("kDnPictureFolder", folder),
    ("kDnPictureLogo", logo),
]


def to_blocks(kvimg, image, work):
    """DXT1 blocks of the picture, encoded by kvimg."""
    tga = os.path.join(work, "picture.tga")
    dds = os.path.join(work, "picture.dds")
    image.save(tga)
    subprocess.run([kvimg, "-f", "DXT1", tga, dds], check=True, stdout=subprocess.DEVNULL)
    with open(dds, "rb") as f:
        data = f.read()
    width, height = image.size
    size = width // 4 * (height // 4) * 8
    # A DDS file: "DDS " and a 124-byte header, then the first level.
    if data[:4] != b"DDS " or len(data) < 128 + size:
        raise SystemExit("kvimg wrote an unexpected DDS file")
    return data[128:128 + size]


def compress(kvcmp, blocks, work):
    raw = os.path.join(work, "blocks.bin")
    packed = os.path.join(work, "blocks.cmp")
    with open(raw, "wb") as f:
        f.write(blocks)
    subprocess.run([kvcmp, "compress", raw, packed], check=True, stdout=subprocess.DEVNULL)
    with open(packed, "rb") as f:
        return f.read()


def emit(out, records):
    lines = [
        "// The download windows' built-in pictures: DXT1 blocks compressed with the",
        "// program's compressor. Made by Tools/DnPictureGen.py; do not edit.",
        '#include "Products/Kv/Content/DnCtl.h"',
        "",
        "namespace {",
        "",
    ]
    for name, image, packed, size in records:
        lines.append("const uint8_t %sBytes[%d] = {" % (name, len(packed)))
        for i in range(0, len(packed), 20):
            lines.append("    " + ", ".join("%d" % b for b in packed[i:i + 20]) + ",")
        lines.append("};")
        lines.append("")
    lines.append("} // namespace")
    lines.append("")
    for name, image, packed, size in records:
        width, height = image.size
        lines.append("extern const DnPicture %s;" % name)
        lines.append("const DnPicture %s = {%d, %d, %d, %sBytes, %d};" % (name, width, height, len(packed), name, size))
    lines.append("")
    with open(out, "w") as f:
        f.write("\n".join(lines))


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: DnPictureGen.py KVIMG KVCMP OUT.cpp")
    kvimg, kvcmp, out = sys.argv[1:]
    records = []
    with tempfile.TemporaryDirectory() as work:
        for name, draw in PICTURES:
            image = draw()
            blocks = to_blocks(kvimg, image, work)
            records.append((name, image, compress(kvcmp, blocks, work), len(blocks)))
    emit(out, records)


if __name__ == "__main__":
    main()

"""Packs district list item values as little-endian bytes: the district
number and kind share the low 16-bit word (kind in its top four bits), then
the language byte, then the territory as a signed byte. Reads lines
"territory language kind district" and prints the packed value in hex."""
import struct
import sys

for line in sys.stdin:
    if not line.strip():
        continue
    territory, language, kind, district = (int(v) for v in line.split())
    packed = struct.pack('<HBb', (kind << 12) | district, language, territory)
    print('%08x' % struct.unpack('<I', packed)[0])

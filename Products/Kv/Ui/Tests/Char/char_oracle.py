#!/usr/bin/env python3
"""An independent model of the front end's character data, written from the
format descriptions (not from the C++):

- the packed character summary, version 6: u16 version, u16 map id, u32
  district code, u32 appearance, 16-byte location id, u32 bit field (bits 0-3
  campaign, 4-8 level, 9 campaign-free, 10-13 secondary profession, 14 flag;
  15-31 zero), byte item count (at most 5), 4 reserved zero bytes, then one
  {u16 item, u16 second, byte third} per item; besides it the 8-byte short
  form (the appearance word alone) and the one-zero-byte empty form;
- the stance sequence id of a letter: 0x30000000 + k * 65302307 + L (32-bit),
  k = 23 and L = c - 97 - [c >= 107] - [c >= 118] - [c >= 122] - [c = 122]
  - 4 [c = 118] for a lower-case letter of code c, else k = 1 and L = 0.

Reads one request per line on standard input and writes one answer per line:
  encode {json record}  -> the packed bytes in hex
  decode <hex>          -> the record as json, or "fail"
  stance <letter>       -> the sequence id in decimal
"""
import json
import struct
import sys

DISTRICT = 0x6E657762
FIELDS = ("appearance", "campaign", "location", "items", "level", "mapId", "district", "campaignFree",
          "secondary", "flag14")


def defaults():
    return {"appearance": 0, "campaign": 1, "location": [0, 0, 0, 0], "items": [], "level": 0, "mapId": 0,
            "district": DISTRICT, "campaignFree": 0, "secondary": 0, "flag14": 0}


def encode(r):
    bits = (r["campaign"] & 0xF) | (r["level"] & 0x1F) << 4 | (r["campaignFree"] & 1) << 9 | \
        (r["secondary"] & 0xF) << 10 | (r["flag14"] & 1) << 14
    out = struct.pack("<HHII4II", 6, r["mapId"] & 0xFFFF, r["district"], r["appearance"], *r["location"], bits)
    out += bytes([len(r["items"])]) + bytes(4)
    for item, second, third in r["items"]:
        out += struct.pack("<HHB", item & 0xFFFF, second & 0xFFFF, third & 0xFF)
    return out


def decode(data):
    r = defaults()
    if len(data) == 8:
        r["appearance"] = struct.unpack_from("<I", data)[0]
        return r
    if len(data) == 1 and data[0] == 0:
        return r
    if len(data) < 37:
        return None
    version, = struct.unpack_from("<H", data)
    if version != 6:
        return None
    count = data[32]
    if count > 5 or len(data) < 37 + 5 * count:
        return None
    _, r["mapId"], r["district"], r["appearance"], *loc, bits = struct.unpack_from("<HHII4II", data)
    r["location"] = loc
    r["campaign"], r["level"] = bits & 0xF, bits >> 4 & 0x1F
    r["campaignFree"], r["secondary"], r["flag14"] = bits >> 9 & 1, bits >> 10 & 0xF, bits >> 14 & 1
    r["items"] = [list(struct.unpack_from("<HHB", data, 37 + 5 * i)) for i in range(count)]
    return r


def stance(letter):
    c = ord(letter)
    if ord("a") <= c <= ord("z"):
        k = 23
        l = c - 97 - (c >= 107) - (c >= 118) - (c >= 122) - (c == 122) - 4 * (c == 118)
    else:
        k, l = 1, 0
    return (0x30000000 + k * 65302307 + l) & 0xFFFFFFFF


def main():
    for line in sys.stdin:
        verb, _, arg = line.strip().partition(" ")
        if verb == "encode":
            print(encode(json.loads(arg)).hex())
        elif verb == "decode":
            r = decode(bytes.fromhex(arg))
            print("fail" if r is None else json.dumps(r, sort_keys=True))
        elif verb == "stance":
            print(stance(arg))


if __name__ == "__main__":
    main()

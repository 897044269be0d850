#!/usr/bin/python3
"""The download windows' pictures are reproducible: running the generator
again with the built kvimg and kvcmp gives exactly the checked-in data.

    dnpicture_test.py GENERATOR KVIMG KVCMP CHECKED_IN.cpp
"""
import os
import subprocess
import sys
import tempfile


def main():
    generator, kvimg, kvcmp, checked_in = sys.argv[1:]
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "pictures.cpp")
        subprocess.run([sys.executable, generator, kvimg, kvcmp, out], check=True)
        with open(out, "rb") as f:
            made = f.read()
    with open(checked_in, "rb") as f:
        kept = f.read()
    if made != kept:
        sys.exit("the generated pictures differ from %s: run Tools/DnPictureGen.py again" % checked_in)
    print("pictures reproduced")


if __name__ == "__main__":
    main()

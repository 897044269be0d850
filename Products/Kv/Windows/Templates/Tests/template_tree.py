#!/usr/bin/env python3
"""Writes a skill template folder tree below a user folder for the template
windows' tests, and prints what the list should show.

Reads JSON on standard input: {"source": "/repo", "user": "/tmp/kv-..."}.

The tree (below user/Templates/Skills), codes by the reference codec
(Products/Kv/Text/Tests/templatecode.py):
  name9, name10, name2 (primary 1: usable by a character of profession 1)
  alpha (primary 2: valid, usable by nobody of profession 1)
  broken (not a template code)
  gone (a link to a file that does not exist: it cannot be read)
  Mixed and mixed (names differing only in case: one template)
  sub/inner (primary 1), sub/deeper/leaf (primary 1), sub2/ (empty)

Prints lines:
  folders NAME...     the root's folders
  plain NAME...       the root's templates ("mixed" for the two cased names)
  usable NAME...      those a character of profession 1 can use
  code NAME CODE      the code written for each valid template
The test orders the names the list shows with GNU sort -V, the reference for
names with digit runs.
"""
import json
import os
import sys

sys.dont_write_bytecode = True


def main():
    job = json.loads(sys.stdin.read())
    sys.path.insert(0, os.path.join(job["source"], "Products", "Kv", "Text", "Tests"))
    import templatecode as tc
    root = os.path.join(job["user"], "Templates", "Skills")
    os.makedirs(os.path.join(root, "sub", "deeper"), exist_ok=True)
    os.makedirs(os.path.join(root, "sub2"), exist_ok=True)

    def skill(primary, first):
        return {"primary": primary, "secondary": 0, "attributes": [], "skills": [first, 0, 0, 0, 0, 0, 0, 0]}

    templates = {
        "name9": skill(1, 0), "name10": skill(1, 0), "name2": skill(1, 0), "alpha": skill(2, 0),
        "mixed": skill(1, 0), "sub/inner": skill(1, 0), "sub/deeper/leaf": skill(1, 0),
    }
    codes = {}
    for name, t in templates.items():
        code = tc.encode_skill(t).text()
        codes[name] = code
        with open(os.path.join(root, name + ".txt"), "w") as f:
            f.write(code)
    # The same name in other case: the store keeps one template for both.
    with open(os.path.join(root, "Mixed.txt"), "w") as f:
        f.write(codes["mixed"])
    with open(os.path.join(root, "broken.txt"), "w") as f:
        f.write("!not a code")
    os.symlink(os.path.join(root, "missing-target"), os.path.join(root, "gone.txt"))

    listed = os.listdir(root)
    folders = [n for n in listed if os.path.isdir(os.path.join(root, n))]
    files = [n[:-4] for n in listed if n.endswith(".txt") and not os.path.isdir(os.path.join(root, n))]
    # One entry of the two cased names: whichever the store met first.
    files = [n for n in files if n != "Mixed"]
    print("folders " + " ".join(sorted(folders)))
    print("plain " + " ".join(sorted(files)))
    print("usable " + " ".join(sorted(n for n in files if n in templates and templates[n]["primary"] == 1)))
    for name, code in sorted(codes.items()):
        print("code " + name + " " + code)
    return 0


if __name__ == "__main__":
    sys.exit(main())

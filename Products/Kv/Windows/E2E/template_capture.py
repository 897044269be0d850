#!/usr/bin/env python3
"""The skill template a character's build gives, derived from what the game
server sent (its professions, its attribute message and its skill bar)
with the constant tables read through the table generator's reader, and
the template's code by the reference codec (Products/Kv/Text/Tests/
templatecode.py). Written from the template rules: attributes above rank 0
in attribute order, at most eleven; a bar skill whose flags carry 0x400000
and that names a linked skill is stored as the linked one; the secondary
profession becomes 0 when no attribute and no skill of the template is of
that profession.

Reads JSON on standard input:

  {"source": "/repo", "primary": 1, "secondary": 2,
   "attributes": [[id, rank], ...], "bar": [8 skill ids]}

Prints the template's 35 words on one line and its code on the next.
"""
import json
import os
import sys

sys.dont_write_bytecode = True

USE_LINKED = 0x400000
SKILL_COUNT = 3405
MAX_ATTRIBUTES = 11


def main():
    job = json.loads(sys.stdin.read())
    sys.path.insert(0, os.path.join(job["source"], "Products", "Kv", "Text", "Tests"))
    import templatecode as tc
    rules = tc.Rules(job["source"])
    attributes = sorted((a, r) for a, r in job["attributes"] if r > 0)[:MAX_ATTRIBUTES]
    skills = []
    for skill in job["bar"]:
        record = rules.skills[skill] if skill != 0 else None
        if record is not None and record["flags"] & USE_LINKED and record["linked"] < SKILL_COUNT:
            skill = record["linked"]
        skills.append(skill)
    secondary = job["secondary"]
    used = any(rules.attributes[a]["profession"] == secondary for a, _ in attributes) or any(
        s != 0 and rules.skills[s]["profession"] == secondary for s in skills)
    t = {"primary": job["primary"], "secondary": secondary if used else 0, "attributes": attributes,
         "skills": skills}
    print(" ".join(str(w) for w in tc.skill_fields(t)))
    print(tc.encode_skill(t).text())
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Packs the folder libraries' sources into unity batches that cannot clash.

A unity build compiles the sources of a batch as one translation unit, so a
file-local name (a static function or variable, anything in an anonymous
namespace) of one source meets the names of the others. Most such meetings
are compile errors, but two file-local functions of one name and different
parameters silently become one overload set, and a macro defined in one
source rewrites the sources after it. This script lists every source's
namespace-level names and macros with universal-ctags and packs the sources
of each folder library (the .cpp files beside a CMakeLists.txt calling
kv_module or kv_window_library, but those cmake/UnitySolo.txt lists) into batches of at most BATCH sources where no two sources clash:
a file-local name of one is a name of the other, or a macro of one is a word
of the other. A source whose own named class has a member or base of a
file-local type is never batched either: g++ treats the sources a batch
includes as headers and warns (-Wsubobject-linkage) about such a class.
cmake/UnityBatches.txt keeps the batches, one per line:

    <folder> <source> <source> ...

CMake (KV_UNITY_LIBS) builds each line as one batch and every source no line
names alone, so a new source is safe until the list is written again.

    unity_batches.py --write     writes the list from the current sources
    unity_batches.py --check     exit status 1 (the clashes printed) when a
                                 listed batch clashes
"""
import argparse
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST = os.path.join(ROOT, "cmake", "UnityBatches.txt")
# Sources always built alone: clashes the names alone do not show (a
# file-local name meeting one a neighbour's header declares).
SOLO = os.path.join(ROOT, "cmake", "UnitySolo.txt")
BATCH = 8
NAMESPACE_KINDS = {"function", "prototype", "variable", "class", "struct", "union", "enum", "typedef", "enumerator"}
HEADER = """# Unity batches of the folder libraries (KV_UNITY_LIBS), written by
# scripts/unity_batches.py --write: one batch a line, its folder then its
# sources. A source no line names is built alone.
"""


def library_folders():
    with open(SOLO, encoding="utf-8") as f:
        solo = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    folders = []
    for folder, dirs, files in os.walk(ROOT):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "build" and not d.startswith("build"))
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            if not re.search(r"^\s*kv_(module|window_library)\(", f.read(), re.M):
                continue
        rel = os.path.relpath(folder, ROOT)
        if f"{rel}/" in solo:
            continue  # a folder listed whole: all its sources build alone
        sources = sorted(n for n in files if n.endswith(".cpp") and f"{rel}/{n}" not in solo)
        if len(sources) > 1:
            folders.append((rel, sources))
    return folders


def names_of(paths):
    """Per file: (file-local names, namespace-level names, macros)."""
    out = {p: (set(), set(), set()) for p in paths}
    for chunk in range(0, len(paths), 200):
        part = paths[chunk:chunk + 200]
        text = subprocess.run(["ctags", "--output-format=json", "--fields=+KZSfE", "--kinds-C++=+fvdp", "-o", "-"] + part,
                              cwd=ROOT, check=True, capture_output=True, text=True).stdout
        for line in text.splitlines():
            tag = json.loads(line)
            if tag.get("_type") != "tag" or tag["path"] not in out:
                continue
            local, every, macros = out[tag["path"]]
            kind = tag["kind"]
            if kind == "macro":
                macros.add(tag["name"])
                continue
            if kind not in NAMESPACE_KINDS:
                continue
            if kind in ("function", "prototype") and "typeref" not in tag:
                continue  # a macro invoked at namespace level, as TEST(...) is
            scope = tag.get("scope", "")
            scope_kind = tag.get("scopeKind", "namespace")
            parts = scope.split("::") if scope else []
            if kind == "enumerator":
                # The values of an anonymous enumeration live in the enclosing namespace.
                if scope_kind != "enum" or not parts or not parts[-1].startswith("__anon"):
                    continue
                parts = parts[:-1]
            elif scope_kind != "namespace":
                continue
            anonymous = any(p.startswith("__anon") for p in parts)
            key = "::".join([p for p in parts if not p.startswith("__anon")] + [tag["name"]])
            every.add(key)
            if anonymous or tag.get("file") or kind == "enumerator":
                local.add(key)
    return out


def local_subobjects(paths):
    """Per source: the named classes of its own whose members or bases have a
    type of its anonymous namespace (which g++ warns about in a header)."""
    found = {}
    for chunk in range(0, len(paths), 200):
        part = paths[chunk:chunk + 200]
        text = subprocess.run(["ctags", "--output-format=json", "--fields=+KZSfEti", "--kinds-C++=+m", "-o", "-"] + part,
                              cwd=ROOT, check=True, capture_output=True, text=True).stdout
        tags = {}
        for line in text.splitlines():
            tag = json.loads(line)
            if tag.get("_type") == "tag":
                tags.setdefault(tag["path"], []).append(tag)
        for path, of_path in tags.items():
            local_types = {t["name"] for t in of_path
                           if t["kind"] in ("class", "struct", "union", "enum", "typedef")
                           and "__anon" in t.get("scope", "") and t.get("scopeKind", "namespace") == "namespace"}
            if not local_types:
                continue
            named = {}
            for t in of_path:
                if (t["kind"] in ("class", "struct") and "__anon" not in t.get("scope", "")
                        and t.get("scopeKind", "namespace") == "namespace" and not t["name"].startswith("__anon")):
                    full = (t["scope"] + "::" if t.get("scope") else "") + t["name"]
                    named[full] = t
            for full, t in named.items():
                if set(re.findall(r"\w+", t.get("inherits", "") or "")) & local_types:
                    found.setdefault(path, set()).add(full)
            for t in of_path:
                if t["kind"] == "member" and t.get("scope") in named:
                    if set(re.findall(r"\w+", t.get("typeref", ""))) & local_types:
                        found.setdefault(path, set()).add(t["scope"])
    return found


def sources_names(paths):
    """Per source: (file-local names, every namespace-level name it sees,
    macros, words). What it sees includes the names the project headers it
    includes declare, also without the namespaces it opens with using."""
    texts = {}
    for path in paths:
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            texts[path] = f.read()
    headers = {}
    for path, text in texts.items():
        found = []
        for name in re.findall(r'^\s*#\s*include\s+"([^"]+)"', text, re.M):
            for base in (ROOT, os.path.join(ROOT, os.path.dirname(path))):
                full = os.path.normpath(os.path.join(base, name))
                if os.path.isfile(full):
                    found.append(os.path.relpath(full, ROOT))
                    break
        headers[path] = found
    own = names_of(list(paths))
    of_headers = names_of(sorted({h for hs in headers.values() for h in hs}))
    result = {}
    for path, (local, every, macros) in own.items():
        seen = set(every)
        for header in headers[path]:
            seen |= of_headers[header][1]
        for opened in re.findall(r"^\s*using\s+namespace\s+([\w:]+)\s*;", texts[path], re.M):
            prefix = opened.strip(":") + "::"
            seen |= {key[len(prefix):] for key in seen if key.startswith(prefix)}
        words = set(re.findall(r"[A-Za-z_]\w*", texts[path]))
        result[path] = (local, seen, set(own[path][2]), words)
    return result


def clash(a, b):
    """What two sources' names have in common that a batch would merge."""
    a_local, a_all, a_macros, a_words = a
    b_local, b_all, b_macros, b_words = b
    names = (a_local & b_all) | (b_local & a_all)
    names |= {m for m in a_macros if m in b_words} | {m for m in b_macros if m in a_words}
    return sorted(names)


def pack(folder, sources, names):
    batches = []
    for source in sources:
        path = f"{folder}/{source}"
        for batch in batches:
            if len(batch) < BATCH and not any(clash(names[path], names[f"{folder}/{other}"]) for other in batch):
                batch.append(source)
                break
        else:
            batches.append([source])
    return [b for b in batches if len(b) > 1]


def read_list():
    batches = []
    with open(LIST, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if words and not words[0].startswith("#"):
                batches.append((words[0], words[1:]))
    return batches


def main():
    parser = argparse.ArgumentParser()
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--write", action="store_true")
    group.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if args.write:
        folders = library_folders()
        risky = local_subobjects([f"{folder}/{s}" for folder, sources in folders for s in sources])
        folders = [(folder, [s for s in sources if f"{folder}/{s}" not in risky]) for folder, sources in folders]
        names = sources_names([f"{folder}/{s}" for folder, sources in folders for s in sources])
        lines = [HEADER]
        for folder, sources in folders:
            for batch in pack(folder, sources, names):
                lines.append(" ".join([folder] + batch) + "\n")
        with open(LIST, "w", encoding="utf-8") as f:
            f.writelines(lines)
        return 0
    batches = [(folder, [s for s in sources if os.path.exists(os.path.join(ROOT, folder, s))])
               for folder, sources in read_list()]
    names = sources_names(sorted({f"{folder}/{s}" for folder, sources in batches for s in sources}))
    found = 0
    risky = local_subobjects(sorted({f"{folder}/{s}" for folder, sources in batches for s in sources}))
    for path, classes in sorted(risky.items()):
        found += 1
        print(f"{path}: {', '.join(sorted(classes))}: a member or base of a file-local type (g++ -Wsubobject-linkage in a batch)")
    for folder, sources in batches:
        for j, later in enumerate(sources):
            for earlier in sources[:j]:
                common = clash(names[f"{folder}/{earlier}"], names[f"{folder}/{later}"])
                if common:
                    found += 1
                    print(f"{folder}: {later} and {earlier} share {', '.join(common[:6])}")
    if found:
        print("run scripts/unity_batches.py --write to pack the batches again")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

// Helpers of the constant-table tests: the readable forms of encoded texts
// from the Python oracle (enctext.py), and the start of a script that reads
// the data files with the generator's own reader (ConstTablesGen.read).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "Products/Kv/Text/Tests/TextTestSupport.h"

namespace consttest {

using texttest::Words;

// The lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The readable form of each text (enctext.dump), in order.
inline std::vector<std::string> Readable(const std::vector<Words>& texts) {
    std::string input;
    for (const Words& words : texts)
        input += texttest::Hex(words) + "\n";
    return Lines(KvRunPython(texttest::OracleScript() + R"(
for line in sys.stdin:
    print(enctext.dump([int(x, 16) for x in line.split()]))
)",
                             input));
}

// The readable form of one text.
inline std::string Readable(EncodedText text) {
    const std::vector<std::string> lines = Readable(std::vector<Words>{texttest::Of(text)});
    return lines.empty() ? std::string("(no oracle)") : lines[0];
}

// The first lines of a script in which `tables` holds the data files' tables
// as the generator reads them ({name: Table}) and `TEXT` is the folder.
inline std::string TablesScript() {
    return std::string("import glob, os, sys\nsys.dont_write_bytecode = True\nTEXT = '") + KV_SOURCE_DIR +
           "/Products/Kv/Text'\nsys.path.insert(0, TEXT)\nimport ConstTablesGen\n"
           "tables = ConstTablesGen.read(sorted(glob.glob(os.path.join(TEXT, 'Const*.txt'))))\n";
}

// Runs the generator over copies of the data files, each copy with one file
// edited. `cases` is Python that defines CASES, a list of (file name, edit)
// where edit(lines) changes the file's lines in place and returns the index
// of the line the generator must report (its helper find(lines, prefix) gives
// the index of the first line starting with prefix); (None, None) runs the
// unchanged copy. Prints "<edit name> ok" (or "unchanged ok") for each case
// in which the generator stopped with that file and line and wrote nothing
// (or generated), else a FAILED line.
inline std::vector<std::string> BrokenCopies(const std::string& cases) {
    return Lines(KvRunPython(R"(import os, subprocess, sys, tempfile, glob
TEXT = ')" + std::string(KV_SOURCE_DIR) + R"(/Products/Kv/Text'
DATA = sorted(glob.glob(os.path.join(TEXT, 'Const*.txt')))

def find(lines, text):
    return next(i for i, l in enumerate(lines) if l.startswith(text))
)" + cases + R"(
for name, edit in CASES:
    d = tempfile.mkdtemp()
    paths = []
    expected = None
    for path in DATA:
        with open(path, encoding='utf-8') as f:
            lines = f.read().split('\n')
        target = os.path.join(d, os.path.basename(path))
        if os.path.basename(path) == name:
            expected = '%s:%d: ' % (target, edit(lines) + 1)
        with open(target, 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines))
        paths.append(target)
    out = os.path.join(d, 'out.cpp')
    r = subprocess.run([sys.executable, os.path.join(TEXT, 'ConstTablesGen.py'), out] + paths,
                       capture_output=True, text=True)
    label = edit.__name__ if edit else 'unchanged'
    if edit is None:
        ok = r.returncode == 0 and os.path.exists(out)
    else:
        ok = r.returncode == 1 and r.stderr.startswith(expected) and not os.path.exists(out)
    print(label, 'ok' if ok else 'FAILED: exit %d, %s' % (r.returncode, r.stderr.strip()))
)"));
}

}  // namespace consttest

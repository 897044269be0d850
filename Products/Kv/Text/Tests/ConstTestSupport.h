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

}  // namespace consttest

// Runs a command of the terrain tests' oracles (the texture writer, the
// Python models, Debian's tools) and returns what it printed; a command that
// fails gives its output after "FAILED: ".
#pragma once

#include <string>

#include "TestSupport/KvTest.h"

namespace trntest {

inline std::string RunCommand(const std::string& command)
{
    std::string out;
    if (KvRunCommand(command, &out) != 0)
        out = "FAILED: " + out;
    return out;
}

}  // namespace trntest

// Runs a command of the terrain tests' oracles (the texture writer, the
// Python models, Debian's tools) and returns what it printed; a command that
// fails gives its output after "FAILED: ".
#pragma once

#include <cstdio>
#include <string>

namespace trntest {

inline std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    if (pclose(pipe) != 0)
        out = "FAILED: " + out;
    return out;
}

}  // namespace trntest

// Runs a python3 script as an independent oracle: the script reads the
// given input on standard input and its standard output is returned.
// Empty when python3 could not be run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

inline std::string RunPython(const std::string& script, const std::string& input = "")
{
    namespace fs = std::filesystem;
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("kv-oracle-" + std::to_string(random()));
    fs::create_directories(dir);
    std::ofstream(dir / "oracle.py") << script;
    std::ofstream(dir / "input.txt", std::ios::binary) << input;
    const std::string command = "python3 '" + (dir / "oracle.py").string() + "' < '" + (dir / "input.txt").string() +
                                "' > '" + (dir / "output.txt").string() + "'";
    std::string output;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(dir / "output.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        output = text.str();
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return output;
}

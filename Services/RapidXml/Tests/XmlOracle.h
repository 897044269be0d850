// Runs xmllint (libxml2-utils) as an independent well-formedness oracle.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace xmltest {

// True when `xmllint --noout` accepts the document; a missing xmllint
// fails the calling test.
inline bool XmllintAccepts(const std::string& document)
{
    namespace fs = std::filesystem;
    if (std::system("command -v xmllint > /dev/null 2>&1") != 0) {
        ADD_FAILURE() << "xmllint is not installed (Debian package libxml2-utils)";
        return false;
    }
    std::random_device random;
    const fs::path path = fs::temp_directory_path() / ("lanthorn-xmllint-" + std::to_string(random()) + ".xml");
    std::ofstream(path, std::ios::binary) << document;
    const std::string command = "xmllint --noout '" + path.string() + "' 2> /dev/null";
    const bool accepted = std::system(command.c_str()) == 0;
    std::error_code ignored;
    fs::remove(path, ignored);
    return accepted;
}

} // namespace xmltest

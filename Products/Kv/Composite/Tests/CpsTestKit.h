// Shared set-up of the composite tests: a temporary archive made the
// default for the whole run, files written into it, the tools run through
// python3, and a recorder of log lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cpstest {

// The run's temporary folder.
const std::string& Folder();
// Writes bytes as stream of id in the default archive; Remove deletes id.
void Store(uint32_t id, const std::vector<uint8_t>& bytes, uint32_t stream = 0);
void Remove(uint32_t id);
bool Held(uint32_t id);
// Runs a tool of Tools/ with arguments (python3); true on exit code 0.
bool RunTool(const std::string& tool, const std::string& arguments);
// The composite data file of a JSON description (Tools/CpsWrite.py).
std::vector<uint8_t> CpsFile(const std::string& json);
// Reads a whole file.
std::vector<uint8_t> ReadFile(const std::string& path);
// Writes text to a file below the folder and returns its path.
std::string WriteText(const std::string& name, const std::string& text);

// Log lines recorded while it lives ("E " level 2, "W " level 1, "I " else).
class CpsLog {
public:
    CpsLog();
    ~CpsLog();
    bool Has(const std::string& text) const;
    uint32_t Count(const std::string& text) const;
    std::vector<std::string> Lines() const;
};

}  // namespace cpstest

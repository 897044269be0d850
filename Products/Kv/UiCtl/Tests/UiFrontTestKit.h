// The fixture of the language, API and district-count tests: the UI kit's
// framework with the neighbour fakes of UiFrontFakes.h reset, an answering
// Game frame whose screen code the test sets, and a listener recording the
// broadcasts a test names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/Tests/UiFrontFakes.h"

struct UiFrontHeard {
    uint32_t message;
    std::array<uint32_t, 2> words;   // the first two words of the argument (0 without one)
    std::string text;                // the argument as a narrow text, for the web-link broadcast
    bool operator==(const UiFrontHeard&) const = default;
};

class UiFrontTest : public UiKitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The screen code the Game frame answers; -1: no Game frame answers.
    void SetScreen(int32_t code);
    // Records every later broadcast of message at the listener.
    void Listen(uint32_t message);
    std::vector<UiFrontHeard> Heard(uint32_t message) const;
    // The recorded calls of one function, arguments only.
    static std::vector<std::vector<std::string>> CallsOf(const std::string& fn);

    HFrame listener = 0;
};

// ConstTitle: the title tracks.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_TITLE_COUNT = 48;
// The title id that means no title (byte 42 of a skill).
constexpr uint32_t CONST_TITLE_NONE = 48;

// A title: its id (the index) and its name's string id.
struct ConstTitleRecord {
    uint32_t id;
    uint32_t name;
};

// Title 0-47 (above is an assertion: a title from a server is checked
// against CONST_TITLE_COUNT first).
const ConstTitleRecord* ConstGetTitle(uint32_t title);

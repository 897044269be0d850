// CiCliParse: the cut-scene script format. A script is a header flag byte
// and records one after the other; each record starts with its kind byte
// (0-94), which selects the kind's field list in the script command table
// (Products/Kv/Text/CiCommand.h, filled by CiCliParseInit). Commands become
// 32-byte records grouped by scene; kinds 8 and 9 are position tokens; texts
// go to a string pool. Main context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One field of a kind's list: its id (where the value goes) and its
// encoding (0: 8 bits, 1: 16 bits, 2 and 4: 32 bits, 3: a zero-terminated
// wide text put in the string pool, the value being its offset).
struct CiCliField {
    uint8_t id;
    uint8_t encoding;
};

// Field ids.
enum : uint8_t {
    CICLI_FIELD_KIND = 0,
    CICLI_FIELD_SCENE = 1,
    CICLI_FIELD_TIME = 2,
    CICLI_FIELD_GROUP = 23,
    CICLI_FIELD_END = 24,
};

// A kind's field list, as the script command table holds it.
struct CiCommandParamList {
    uint32_t count;
    CiCliField fields[10];  // at most eight, then the end mark
};

// A script command (32 bytes): kind, group, scene, time in seconds from the
// scene's start and four parameter words (integers, or float bits where the
// kind's fields convert to floats or angles).
struct CiCliCommand {
    uint32_t kind;
    uint32_t group;
    uint32_t scene;
    float time;
    uint32_t p[4];
};
static_assert(sizeof(CiCliCommand) == 32);

// A scene: its first command and the number of consecutive commands.
struct CiCliScene {
    uint32_t first;
    uint32_t count;
};

// A position token (kind 9, z from the terrain) or a relative one (kind 8).
struct CiCliToken {
    uint32_t id;
    float x, y, z;
    bool relative;
};

struct CiCliScript {
    std::vector<CiCliScene> scenes;    // indexed by scene number
    std::vector<CiCliCommand> commands;
    std::u16string pool;               // texts, each with its terminator
    std::unordered_map<uint32_t, CiCliToken> tokens;
};

// The kinds of position tokens.
constexpr uint32_t CICLI_KIND_RELATIVE_TOKEN = 8;
constexpr uint32_t CICLI_KIND_POSITION_TOKEN = 9;

// Fills the script command table with the 95 kinds' field lists (once; the
// cut-scene context's creation calls it, the first one being at start-up).
void CiCliParseInit();
// Parses size bytes of script into script (which it extends). Returns false
// when the data ended inside a record or named a kind outside the table:
// that is logged ("Invalid cinematic script received") and the records
// parsed before it stay.
bool CiCliParse(const uint8_t* data, size_t size, CiCliScript* script);
// An angle in whole degrees as radians, wrapped into [-pi, pi].
float CiCliAngle(int32_t degrees);

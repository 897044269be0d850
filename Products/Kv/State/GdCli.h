// GdCli: the gadget client's functions that the gadget group's server
// messages reach through their stubs (server codes 253-267; code 256 goes to
// the character client and 257 is collected by the stub). Numbers are 32-bit
// (narrower fields zero-extended); texts and records are passed by address
// and valid only during the call. Main event context's thread.
#pragma once

#include <cstdint>

#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrTypes.h"

// The words of a gadget table entry handed over by message 253.
struct GdCliEntryWords {
    uint32_t word0;
    uint32_t entryFlags;
    uint8_t word2;        // the 8-bit field, as one byte
    uint8_t zero[3];      // always 0
};
static_assert(sizeof(GdCliEntryWords) == 12);

// Message 253: table index, the entry's words, kind name (text < 32).
void GdCliSetEntry(uint32_t index, const GdCliEntryWords* words, const char16_t* name);
// Message 254: table index of a gadget kind without avatar.
void GdCliSetNoAvatar(uint32_t index);
// Message 255: value (u32), text (< 122).
void GdCliMsg255(uint32_t value, const char16_t* text);
// Message 258: value (u32) and the text collected from messages 257 (null
// when none was collected).
void GdCliMsg258(uint32_t value, const char16_t* text);
// Message 259: agent id.
void GdCliMsg259(uint32_t agentId);
// Message 260: prop key (u16), sequence index (u8), flags (u32).
void GdCliMsg260(uint32_t propKey, uint32_t sequence, uint32_t flags);
// Message 261: prop key (u16), colour (u8).
void GdCliMsg261(uint32_t propKey, uint32_t colour);
// Message 262: prop key (u16), value (u32).
void GdCliMsg262(uint32_t propKey, uint32_t value);
// Message 263: prop key (u16), mask a (u32), mask b (u32).
void GdCliMsg263(uint32_t propKey, uint32_t maskA, uint32_t maskB);
// Message 264: agent id, colour (u8).
void GdCliMsg264(uint32_t agentId, uint32_t colour);
// Message 265: agent id, name (text < 32).
void GdCliMsg265(uint32_t agentId, const char16_t* name);
// Message 266: agent id, value (u32).
void GdCliMsg266(uint32_t agentId, uint32_t value);
// Message 267: agent id, flags (u32).
void GdCliMsg267(uint32_t agentId, uint32_t flags);

// The gadget table (property-context slot 14): one entry per gadget kind,
// indexed by table index, filled per map by messages 253 and 254. Word 0 is
// the kind's model file id, word 2 its scale percent (100 = unscaled); entry
// flag 0x1 marks a kind without avatar, 0x2 and 0x4 a selectable one.
struct GdCliEntry {
    uint32_t word0;
    uint32_t entryFlags;
    uint32_t word2;
    const char16_t* name;  // kind name, null when none
};

// Table indexes at or above this are refused (a message naming one is
// dropped with a log line), so a server cannot grow the table unbounded.
constexpr uint32_t GDCLI_MAX_ENTRIES = 65536;
// Entry flag of a gadget kind that has no avatar.
constexpr uint32_t GDCLI_ENTRY_NO_AVATAR = 0x1;
// The agent types the gadget table owns: gadgets and silent gadgets.
constexpr uint32_t GDCLI_AGENT_TYPE = 2;
constexpr uint32_t GDCLI_SILENT_TYPE = 3;

// UI messages: a gadget text (255) and a long gadget text (258).
// Their record: {value, text}; the long text is null when none was
// collected. Valid only during the broadcast.
struct GdCliTextMsg {
    uint32_t value;
    const char16_t* text;
};

// The entry at index; an index beyond the table is an assertion.
const GdCliEntry* GdCliGetEntry(uint32_t index);
// The entry at index, or null beyond the table or without a table.
const GdCliEntry* GdCliFindEntry(uint32_t index);
// The number of table entries (0 without a table).
uint32_t GdCliEntryCount();

// The per-agent record of a gadget agent (type 2).
struct GdCliGadget {
    uint32_t agent;
    uint32_t entryFlags;   // copied from the table entry at creation
    uint32_t tableIndex;   // the agent's type word
    uint32_t gadgetFlags;  // message 267
    char16_t* ownName;     // message 265; owned, null when none
};
// The record of agent when it is a gadget agent (type 2), else null.
GdCliGadget* GdCliFindGadget(uint32_t agent);

// The prop sequence values that message 260 hands to a prop: index 0 is
// none; message 260's sequence index n names entry n + 1.
constexpr uint32_t GDCLI_SEQUENCE_COUNT = 10;
uint32_t GdCliSequenceValue(uint32_t entry);

// The texture painter of message 262: dyes texture by the colour of the
// combat instance's entry callerKey (through the composite when composite is
// set and the entry has extras, else by its colour record). Without an
// instance entry for the key it logs and leaves the texture alone.
void GdCliTextureCallback(HGrTexture texture, uint32_t callerKey, uint32_t composite);

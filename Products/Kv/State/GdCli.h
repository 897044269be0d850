// GdCli: the gadget client's functions that the gadget group's server
// messages reach through their stubs (server codes 253-267; code 256 goes to
// the character client and 257 is collected by the stub). Numbers are 32-bit
// (narrower fields zero-extended); texts and records are passed by address
// and valid only during the call. Main event context's thread.
#pragma once

#include <cstdint>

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

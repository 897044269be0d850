// The recording back end of the graphics engine's tests: it defines
// DxDdiProcess and Dx9DdiProcess, which the engine's tests link in place of
// the back ends (the engine library does not depend on them).
//
// It walks each buffer as a back end does (by the size words, a draw batch
// as one step), records every call and every record, and answers each record
// from a per-opcode script (0 when none is set), folding 2 and 3 into 0 as
// the back ends do; a call returns the answer of its last record. Like a back
// end it copies the service table from DDI_OP_CREATE_DEVICE (per back end and
// slot) and forgets it at DDI_OP_DESTROY_DEVICE. A script may write the
// record's outputs, call the copied service entries or any engine function,
// and append records (GrDeviceSlotAppendRecord): the recorder copies each
// buffer before running the first script, so appends never disturb the walk.
//
// Typical use:
//   ddirec::Reset();
//   ddirec::Script(DDI_OP_APPLY_CHANGES, ddirec::Answers({1, 0}));
//   HGrDevice device = GrDeviceCreate(3, 0, nullptr);
//   ... EXPECT_EQ(ddirec::Opcodes(), (std::vector<uint32_t>{12, 17, ...}));
//   ... ddirec::Decode() lists every call through Tests/ddi.py.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Engine/Gr/GrDdi.h"

namespace ddirec {

// One record as executed.
struct Exec {
    uint32_t backEnd;            // 2 or 3
    uint32_t slot;
    uint32_t call;               // index into Calls()
    uint32_t opcode;
    bool inBatch;                // a record of a draw batch (opcodes 22..25)
    std::vector<uint8_t> bytes;  // the whole record
    uint32_t answer;             // before folding

    // The record's bytes as the record type T (copied).
    template <typename T>
    T As() const
    {
        T record{};
        std::memcpy(&record, bytes.data(), std::min(sizeof(T), bytes.size()));
        return record;
    }
    // 32-bit word at byte offset.
    uint32_t Word(uint32_t offset) const;
};

// One call of a back end's entry.
struct Call {
    uint32_t backEnd;
    uint32_t slot;
    std::vector<uint8_t> bytes;   // the buffer as handed over
    uint32_t result;              // what the entry returned
};

// What a script sees besides the record.
struct Context {
    uint32_t backEnd;
    uint32_t slot;
    const GrDdiServiceTable* services;   // copied at DDI_OP_CREATE_DEVICE, null before
};

// Runs for each record of its opcode; returns the record's answer. The
// record lies in the recorder's copy of the buffer; its address fields point
// into the caller's memory.
using Script = std::function<uint32_t(const Context& context, DdiRecord* record)>;

// Forgets the calls, the records and every script (the service tables copied
// per slot stay, as a back end's would).
void Reset();
// Sets the script of opcode for backEnd (0: both back ends).
void SetScript(uint32_t opcode, Script script, uint32_t backEnd = 0);
// A script answering from a list: one answer per record, the last repeated.
Script Answers(std::initializer_list<uint32_t> answers);

// Every call, in order.
const std::vector<Call>& Calls();
// Every record executed, in order (batch records follow their batch).
const std::vector<Exec>& Records();
// The opcodes of the records executed (outside batches), in order.
std::vector<uint32_t> Opcodes();
// The records of one opcode, in order.
std::vector<Exec> RecordsOf(uint32_t opcode);
// The service table the back end copied for slot, or null.
const GrDdiServiceTable* Services(uint32_t backEnd, uint32_t slot);

// The calls as input of ddi.py: one line "backEnd slot hexbytes" per call.
std::string HexCalls(const std::vector<Call>& calls);
// The listing ddi.py prints for calls (all calls by default), one line each;
// empty when python3 could not be run.
std::vector<std::string> Decode();
std::vector<std::string> Decode(const std::vector<Call>& calls);

// The geoset a decoded DRAW_GEOSET line draws: its index list and vertices
// as the back end's services hand them out.
struct DrawnGeoset {
    uint32_t indexCount = 0, active = 0, vertexCount = 0, format = 0;
    const uint16_t* indices = nullptr;
    const uint8_t* vertices = nullptr;
};
// False for a line that is not a DRAW_GEOSET draw.
inline bool DrawnGeosetOf(const std::string& line, const GrDdiServiceTable* services, DrawnGeoset* out)
{
    if (line.find("DRAW_GEOSET") == std::string::npos)
        return false;
    uint32_t source = 0, vertexSet = 0;
    for (size_t at = 0; at < line.size();) {
        const size_t end = std::min(line.find(' ', at), line.size());
        const std::string word = line.substr(at, end - at);
        if (word.rfind("source=", 0) == 0)
            source = uint32_t(std::stoul(word.substr(7)));
        if (word.rfind("vertices=", 0) == 0)
            vertexSet = uint32_t(std::stoul(word.substr(9)));
        at = end + 1;
    }
    services->geosetGetIndexInfo(source, &out->indexCount, &out->indices, &out->active);
    services->geosetGetInfo(vertexSet, &out->vertexCount, &out->vertices, &out->format);
    return true;
}

}  // namespace ddirec

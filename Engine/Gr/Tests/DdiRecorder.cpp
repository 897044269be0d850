// The recording back end (see DdiRecorder.h).

#include "Engine/Gr/Tests/DdiRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "TestSupport/KvTest.h"

namespace ddirec {
namespace {

// Stands in for both back ends and keeps everything they are handed in one state. Each entry
// passes its buffer to Process, which stores the call and walks a copy of it; Execute then logs
// each record, runs the matching script and notes the answer. Scripts can cause further calls in
// the middle of a walk, so the lists may grow at any such point and are reached again by index.
// The query functions read the same lists, which Reset empties between tests.
struct State {
    std::vector<Call> calls;
    std::vector<Exec> records;
    std::map<std::pair<uint32_t, uint32_t>, Script> scripts;   // (back end or 0, opcode)
    std::map<std::pair<uint32_t, uint32_t>, const GrDdiServiceTable*> services;   // (back end, slot)
};

State& S()
{
    static State state;
    return state;
}

const Script* FindScript(uint32_t backEnd, uint32_t opcode)
{
    // A script set for this back end wins over one set for both, which is stored under 0.
    auto& scripts = S().scripts;
    auto it = scripts.find({backEnd, opcode});
    if (it == scripts.end())
        it = scripts.find({0u, opcode});
    return it == scripts.end() ? nullptr : &it->second;
}

uint32_t Execute(uint32_t backEnd, uint32_t slot, uint32_t call, DdiRecord* record, bool inBatch)
{
    // What a back end does on its own with these records.
    if (record->opcode == DDI_OP_CREATE_DEVICE)
        S().services[{backEnd, slot}] = reinterpret_cast<DdiCreateDevice*>(record)->services;
    // Looked up after the create record has stored its table, so a create script already sees it;
    // the destroy record erases it after its script, which can still use it.
    const auto it = S().services.find({backEnd, slot});
    const Context context = {backEnd, slot, it == S().services.end() ? nullptr : it->second};
    // Recorded before its script runs, so that whatever the script causes
    // (appends, direct calls) is recorded after it.
    const auto* const bytes = reinterpret_cast<const uint8_t*>(record);
    // An index, not a reference: calls made by the script append records and may reallocate the
    // list.
    const size_t index = S().records.size();
    // The bytes are copied before the script runs, so outputs it writes do not show in them.
    // DDI_OK holds the place until the answer is known.
    S().records.push_back({backEnd, slot, call, record->opcode, inBatch,
                           std::vector<uint8_t>(bytes, bytes + record->size), DDI_OK});
    const Script* const script = FindScript(backEnd, record->opcode);
    // A copy: the script may replace the scripts.
    const uint32_t answer = script != nullptr ? Script(*script)(context, record) : DDI_OK;
    S().records[index].answer = answer;
    if (record->opcode == DDI_OP_DESTROY_DEVICE)
        S().services.erase({backEnd, slot});
    // The log keeps the raw answer while the caller gets the folded one: DDI_LOST is recorded as
    // such but returned as DDI_OK.
    return answer == DDI_LOST || answer == DDI_RESET_NEEDED ? DDI_OK : answer;
}

uint32_t Process(uint32_t backEnd, uint32_t slot, uint32_t byteCount, const void* records)
{
    const auto* const in = static_cast<const uint8_t*>(records);
    const uint32_t call = uint32_t(S().calls.size());
    S().calls.push_back({backEnd, slot, std::vector<uint8_t>(in, in + byteCount), DDI_OK});
    // Walk a copy (4-byte aligned words), so that scripts may append freely.
    std::vector<uint32_t> copy((byteCount + 3) / 4);
    std::memcpy(copy.data(), in, byteCount);
    auto* const base = reinterpret_cast<uint8_t*>(copy.data());
    uint32_t result = DDI_OK;
    uint32_t at = 0;
    while (at + sizeof(DdiRecord) <= byteCount) {
        auto* const record = reinterpret_cast<DdiRecord*>(base + at);
        EXPECT_GE(record->size, sizeof(DdiRecord)) << "record at " << at;
        EXPECT_LE(at + record->size, byteCount) << "record at " << at;
        // The expectations above report but do not stop the walk. Without this break a size of 0
        // would loop forever.
        if (record->size < sizeof(DdiRecord) || at + record->size > byteCount)
            break;
        uint32_t advance = record->size;
        result = Execute(backEnd, slot, call, record, false);
        if (record->opcode == DDI_OP_DRAW_BATCH) {
            // batchSize counts from the start of the batch record and spans its inner records:
            // with a record of 16 bytes and a batchSize of 48, the inner ones lie at 16 to 48 and
            // the walk resumes at 48.
            advance = reinterpret_cast<DdiDrawBatch*>(record)->batchSize;
            EXPECT_LE(at + advance, byteCount) << "batch at " << at;
            for (uint32_t inner = at + record->size; inner + sizeof(DdiRecord) <= at + advance;) {
                auto* const part = reinterpret_cast<DdiRecord*>(base + inner);
                if (part->size < sizeof(DdiRecord))
                    break;
                // The inner answer is dropped, so a batch contributes the answer of its own record
                // to the call's result.
                Execute(backEnd, slot, call, part, true);
                inner += part->size;
            }
        }
        at += advance;
    }
    S().calls[call].result = result;
    return result;
}

}  // namespace

uint32_t Exec::Word(uint32_t offset) const
{
    uint32_t word = 0;
    // A word past the end fails the test and reads as 0.
    EXPECT_LE(offset + 4, bytes.size());
    if (offset + 4 <= bytes.size())
        std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

void Reset()
{
    S().calls.clear();
    S().records.clear();
    S().scripts.clear();
}

void SetScript(uint32_t opcode, Script script, uint32_t backEnd)
{
    S().scripts[{backEnd, opcode}] = std::move(script);
}

Script Answers(std::initializer_list<uint32_t> answers)
{
    // Execute copies the script before each run, so the position is shared between copies; a
    // counter held by value would start over at every record. Answers({1, 0}) gives 1, 0, 0 and so
    // on.
    auto queue = std::make_shared<std::vector<uint32_t>>(answers);
    auto next = std::make_shared<size_t>(0);
    return [queue, next](const Context&, DdiRecord*) {
        // An empty list must be caught first, as size() - 1 would wrap around.
        if (queue->empty())
            return uint32_t(DDI_OK);
        const uint32_t answer = (*queue)[std::min(*next, queue->size() - 1)];
        ++*next;
        return answer;
    };
}

// This is the live list, which later calls extend and Reset empties; copy it to compare states.
const std::vector<Call>& Calls()
{
    return S().calls;
}

const std::vector<Exec>& Records()
{
    return S().records;
}

std::vector<uint32_t> Opcodes()
{
    std::vector<uint32_t> opcodes;
    for (const Exec& exec : S().records)
        if (!exec.inBatch)
            opcodes.push_back(exec.opcode);
    return opcodes;
}

// Unlike Opcodes, this includes records inside batches. The result is a copy and outlives Reset.
std::vector<Exec> RecordsOf(uint32_t opcode)
{
    std::vector<Exec> out;
    for (const Exec& exec : S().records)
        if (exec.opcode == opcode)
            out.push_back(exec);
    return out;
}

const GrDdiServiceTable* Services(uint32_t backEnd, uint32_t slot)
{
    const auto it = S().services.find({backEnd, slot});
    return it == S().services.end() ? nullptr : it->second;
}

std::string HexCalls(const std::vector<Call>& calls)
{
    static const char* const digits = "0123456789abcdef";
    std::string text;
    for (const Call& call : calls) {
        text += std::to_string(call.backEnd) + " " + std::to_string(call.slot) + " ";
        for (const uint8_t byte : call.bytes) {
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
        text += "\n";
    }
    return text;
}

std::vector<std::string> Decode()
{
    return Decode(S().calls);
}

std::vector<std::string> Decode(const std::vector<Call>& calls)
{
    // The decoder is read from the source tree at run time and handed to Python as text, with the
    // hex lines as its input.
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/Engine/Gr/Tests/ddi.py");
    std::stringstream script;
    script << in.rdbuf();
    std::istringstream output(KvRunPython(script.str(), HexCalls(calls)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(output, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace ddirec

// Both entries feed the same lists, so calls to the two back ends appear in their true order, told
// apart by backEnd.
uint32_t DxDdiProcess(uint32_t slot, uint32_t byteCount, const void* records)
{
    return ddirec::Process(GR_BACK_END_DX8, slot, byteCount, records);
}

uint32_t Dx9DdiProcess(uint32_t slot, uint32_t byteCount, const void* records)
{
    return ddirec::Process(GR_BACK_END_DX9, slot, byteCount, records);
}

// The shared call log of this folder's recording fakes; the record printer
// of the directly registered handlers.
#include "Products/Kv/Game/Tests/CliFakeLog.h"

#include "Products/Kv/Game/GameMsg.h"

#include <cstdio>
#include <cstring>

namespace {

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// The registered receive layout of code in group, or null.
const MsgHandlerEntry* Entry(const char* group, uint32_t code)
{
    const GameMsgGroup* g = GameMsgGroupFind(group);
    for (uint32_t k = 0; g != nullptr && k < g->recvCount; ++k) {
        if (g->recv[k].codes[0] == code)
            return &g->recv[k];
    }
    return nullptr;
}

// Bytes of the slots of fields [first, last) of a layout.
uint32_t SlotBytes(const uint32_t* codes, uint32_t first, uint32_t last)
{
    uint32_t size = 0;
    for (uint32_t k = first; k < last; ++k)
        size += MsgFieldSlotSize(codes[k], k > 0 ? codes[k - 1] : 0);
    return size;
}

// The size of a received record: the code, the fixed slots, and for a Repeat
// its count slot and the received entries.
uint32_t RecordSize(const MsgHandlerEntry& entry, const void* record)
{
    for (uint32_t k = 1; k < entry.length; ++k) {
        if (MsgFieldCodeType(entry.codes[k]) == FieldRepeat) {
            const uint32_t fixed = 4 + SlotBytes(entry.codes, 1, k);
            uint32_t count = 0;
            std::memcpy(&count, static_cast<const uint8_t*>(record) + fixed, sizeof count);
            return fixed + 4 + count * SlotBytes(entry.codes, k + 1, entry.length);
        }
    }
    return 4 + SlotBytes(entry.codes, 1, entry.length);
}

} // namespace

const std::vector<std::string>& CliFakeCalls() { return Calls(); }
void CliFakeClear() { Calls().clear(); }
void CliFakeRecord(const std::string& line) { Calls().push_back(line); }

uint32_t CliFakeRecordHandler(const char* name, const char* group, const void* record)
{
    uint32_t code = 0;
    std::memcpy(&code, record, sizeof code);
    const MsgHandlerEntry* entry = Entry(group, code);
    if (entry == nullptr) {
        CliFakeRecord(std::string(name) + " unknown code " + std::to_string(code));
        return 1;
    }
    const uint32_t size = RecordSize(*entry, record);
    std::string line = std::string(name) + " ";
    for (uint32_t k = 0; k < size; ++k) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<const uint8_t*>(record)[k]);
        line += hex;
    }
    CliFakeRecord(line);
    return 1;
}

std::string CliFakeText(const char16_t* text)
{
    if (text == nullptr)
        return "null";
    std::string out = "\"";
    for (; *text != 0; ++text) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(*text));
        out += unit;
    }
    return out + "\"";
}

// PtKit: the recording stand-ins of the roster's rows and of the formation
// and observer panels, for the roster's and the window's tests (the member
// rows' own tests link the real rows instead).
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

#include <string>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/Party/PtFrame.h"

namespace {

// Stands in for the roster's row procedures and the two panels: each Pt...Proc forwards to Row
// with its name or to Panel with the number of its height question. Row keeps a record per frame
// in PtKit().rows, written at attach, updated by selection messages and erased at detach, and
// PtKitRowFrame searches those records. Panel keeps nothing per frame; it answers from the shared
// state and logs control messages. FrSetTip is replaced as well and adds each text to its frame's
// list.
uint32_t Row(const char* name, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        PtKitRow row;
        row.proc = name;
        row.id = FrGetChildId(record->frame);
        row.param = arg != 0 ? *reinterpret_cast<const uintptr_t*>(arg) : 0;
        const std::string proc = name;
        // A party entry's parameter is not read as a PyCliUiEntry, so its firstWord stays 0. For
        // the others the word is copied now, because a broadcast's entry may be a local of the
        // test and gone later.
        if (row.param != 0 && proc != "PtPartyEntryProc") {
            const auto* entry = reinterpret_cast<const PyCliUiEntry*>(row.param);
            if (entry->entry != nullptr) row.firstWord = *static_cast<const uint32_t*>(entry->entry);
        }
        PtKit().rows[record->frame] = row;
        break;
    }
    case FR_MSG_DETACH:
        PtKit().rows.erase(record->frame);
        break;
    case PT_ROW_MSG_SELECT:
        if (arg != 0) {
            PtKit().rows[record->frame].shown = *reinterpret_cast<const PtSelection*>(arg);
            ++PtKit().rows[record->frame].selects;
        }
        return 0;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            m->size[0] = 100;
            m->size[1] = PtKit().rowHeight;
        }
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t Panel(uint32_t question, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Tested first because the numbers overlap: 65 asks the formation panel for its height but is
    // a logged control message for the observer panel. A height question without an out pointer is
    // not answered here.
    if (record->message == question && out != nullptr) {
        *static_cast<float*>(out) = PtKit().panelAnswer;
        return 0;
    }
    if (question == 65 && record->message == 64 && out != nullptr) {
        *static_cast<uint32_t*>(out) = PtKit().panelState;
        return 0;
    }
    if (record->message >= 65 && record->message <= 67) {
        PtKit().panelMessages.push_back({record->message, arg});
        return 0;
    }
    if (record->message == FR_MSG_MEASURE) {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            m->size[0] = PtKit().panelSize[0];
            m->size[1] = PtKit().panelSize[1];
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

HFrame PtKitRowFrame(const std::string& proc, int32_t id)
{
    // Goes through the frames in handle order, so if two live rows share a name and id the lower
    // handle wins.
    for (const auto& [frame, row] : PtKit().rows)
        if (row.proc == proc && row.id == id) return frame;
    return 0;
}

uint32_t PtPlayerProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Row("PtPlayerProc", r, a, o); }
uint32_t PtHenchmanProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Row("PtHenchmanProc", r, a, o); }
uint32_t PtPartyEntryProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Row("PtPartyEntryProc", r, a, o); }
uint32_t PtTeamAgentProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Row("PtTeamAgentProc", r, a, o); }
uint32_t PtFormationProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Panel(65, r, a, o); }
uint32_t PtObserveProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Panel(64, r, a, o); }

// The tooltips set, as their texts.
void FrSetTip(HFrame frame, uint32_t, FrProc, const void* data, uint32_t)
{
    std::vector<uint16_t> words;
    // Copies up to the terminating zero. Null data still adds an empty text, so the list's length
    // counts the calls.
    for (const uint16_t* w = static_cast<const uint16_t*>(data); w != nullptr && *w != 0; ++w) words.push_back(*w);
    PtKit().tips[frame].push_back(words);
}

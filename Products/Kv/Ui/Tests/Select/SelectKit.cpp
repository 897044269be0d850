// The selection tests' fixture (see the header).
#include "Products/Kv/Ui/Tests/Select/SelectKit.h"

#include <map>
#include <utility>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/Tests/ModelFake.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"
#include "Products/Kv/Ui/Tests/Char/CharFakes.h"
#include "Products/Kv/Ui/Tests/Select/SelectFakes.h"
#include "TestSupport/KvTest.h"

namespace {
// Provides the fixture's parent frame, which logs what its children report. A test registers a
// byte count for a child and code, SelectParentProc uses it to copy the record into SelectNotes,
// and Notes filters that log. Both stores are function-local statics shared by the tests, so SetUp
// empties them.
std::map<std::pair<int32_t, uint32_t>, uint32_t>& Sizes()
{
    static std::map<std::pair<int32_t, uint32_t>, uint32_t> sizes;
    return sizes;
}
} // namespace

std::vector<SelectNote>& SelectNotes()
{
    static std::vector<SelectNote> notes;
    return notes;
}

void SelectSetRecordSize(int32_t child, uint32_t code, uint32_t size) { Sizes()[{child, code}] = size; }
void SelectClearRecordSizes() { Sizes().clear(); }

uint32_t SelectParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Codes below 6 are left out of the log, yet still answered with 0 and not passed to the
        // base procedure.
        if (n->code >= 6) {
            SelectNote note{n->childId, n->code, n->arg, {}, {}};
            if (n->childId == 1 && n->code == 7 && n->arg != 0) {
                const auto* add = reinterpret_cast<const UiChSelectAdd*>(n->arg);
                // The name is copied now because the pointer in arg may be stale once the sender
                // returns.
                if (add->summary != nullptr) note.name.assign(add->summary->name, std::char_traits<char16_t>::length(add->summary->name));
            }
            // find, unlike operator[], adds no entry for an unregistered pair; its record stays
            // empty, and SelectRecord would then fail its size check.
            const auto it = Sizes().find({n->childId, n->code});
            if (it != Sizes().end() && n->arg != 0) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(n->arg);
                // The registered size must not exceed the sender's record, since this many bytes
                // are read unchecked.
                note.record.assign(bytes, bytes + it->second);
            }
            SelectNotes().push_back(std::move(note));
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void SelectTest::SetUp()
{
    UiKitTest::SetUp();
    EdSetCrashDialogHook(KvReportOnStderr);
    PrefInitialize();
    ModelFakeReset();
    CharFakesReset();
    SelectFakesReset();
    SelectNotes().clear();
    SelectClearRecordSizes();
    UiKitSetAccount(u"ann@example.org", 0, 1);
    parent = FrCreate(root, 0, 30, SelectParentProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
    FrSetPos(parent, pos, size);
}

void SelectTest::TearDown()
{
    UiKitSessionReset();
    UiKitTest::TearDown();
    SelectNotes().clear();
}

std::vector<SelectNote> SelectTest::Notes(int32_t child, uint32_t code)
{
    // Returns copies, so a result stays valid after SelectNotes grows or is cleared.
    std::vector<SelectNote> out;
    for (const SelectNote& n : SelectNotes())
        if (n.child == child && n.code == code) out.push_back(n);
    return out;
}

// PtSearchDescription: the description panel (see the header).
#include "Products/Kv/Windows/Party/PtSearchDescription.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace {

constexpr uint32_t kEditStyle = 0x8000, kTypesStyle = 0xB00;
// Stands in for the type twice: Reload chooses it while there is no own entry, and
// PT_DESC_MSG_TYPE answers it while the drop list has no choice.
constexpr uint32_t kFreshType = 1;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The drop list's position of an entry type, -1 when the order lacks it.
int32_t PositionOf(uint32_t type)
{
    // A rank of 5 ends the order. OnAttach walks the same order to add the items, so the index
    // found here is also the item's position: if PtSortRank(0) were 3 and PtSortRank(1) were 1,
    // type 1 would be at position 1.
    for (uint32_t i = 0; PtSortRank(i) != 5; ++i)
        if (PtSortRank(i) == type) return int32_t(i);
    return -1;
}

// Keeps no state of its own: text and type live in the two child controls, and each PT_DESC
// message reads them from there. Reload goes the other way and copies the own search entry into
// the controls. Positions in the drop list and entry types are different numbers; PositionOf and
// CtlDropListGetItemValue convert between them.
class CPtSearchDescription : public CtlInstanceOps {
public:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t*)
    {
        const HFrame edit = FrCreate(frame, kEditStyle, PT_DESC_EDIT, UiCtlEditProc, 0, nullptr);
        FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, PT_DESC_CAPACITY, nullptr);
        FrSendMsg(edit, CTL_EDIT_MSG_SET_HINT, Ptr(TextEncodeId(PT_DESC_HINT)), nullptr);
        const HFrame types = FrCreate(frame, kTypesStyle, PT_DESC_TYPES, UiCtlDropListProc, 0, nullptr);
        for (uint32_t i = 0; PtSortRank(i) != 5; ++i) {
            const CtlDropListItem item = {reinterpret_cast<const char16_t*>(TextEncodeId(PtCategoryTextId(PtSortRank(i)))),
                                          PtSortRank(i)};
            FrSendMsg(types, CTL_DROP_LIST_MSG_ADD, Ptr(&item), nullptr);
        }
        // Comes last because it writes to both children and chooses among the items just added.
        Reload(false);
    }

    int32_t Chosen() const
    {
        // Starts at -1 so that a list which writes no answer reads as having no choice.
        int32_t index = -1;
        FrSendMsg(Child(PT_DESC_TYPES), CTL_DROP_LIST_MSG_CHOSEN, Ptr(&index), nullptr);
        return index;
    }

    void SetText(const char16_t* text) const { FrSendMsg(Child(PT_DESC_EDIT), CTL_EDIT_MSG_SET_TEXT, Ptr(text), nullptr); }

    // With an own entry, takes over its text and type, or empties the text when reset is set.
    // Without one, keeps what the player has typed and chosen unless reset is set, which empties
    // the text and goes back to kFreshType.
    void Reload(bool reset) const
    {
        uint32_t type = kFreshType;
        if (const uint32_t own = PyCliGetOwnSearchIndex(); own != 0) {
            const PyCliSearchEntry* const e = PyCliFindSearchEntry(own);
            // An index without its entry leaves both controls as they were.
            if (e == nullptr) return;
            // One character longer than the copy limit and zeroed, so the text stays terminated
            // even when the message fills all 32 places. With reset the loop copies nothing and an
            // empty text is set.
            char16_t text[PT_DESC_CAPACITY + 1] = {};
            for (uint32_t i = 0; !reset && i < PT_DESC_CAPACITY && e->message[i] != 0; ++i) text[i] = e->message[i];
            SetText(text);
            type = e->f6;
        } else {
            if (reset) SetText(u"");
            if (!reset && Chosen() >= 0) return;
        }
        const int32_t position = PositionOf(type);
        // A type outside the order (the server's) leaves the choice as it is.
        if (position < 0) {
            LogMsg(LOG_LEVEL_WARNING, "PtSearchDescription: entry type %u has no item", type);
            return;
        }
        FrSendMsg(Child(PT_DESC_TYPES), CTL_DROP_LIST_MSG_CHOOSE, uint32_t(position), nullptr);
    }

    void Lay(float* r, float* total) const
    {
        // The drop list is laid first and takes its own width from the left; the edit box then
        // fills what remains, so the order matters.
        MarginsLay(Child(PT_DESC_TYPES), MARGINS_LEFT | MARGINS_CENTRE | MARGINS_TAKE_WIDTH, r, total);
        MarginsLay(Child(PT_DESC_EDIT), MARGINS_CENTRE | MARGINS_FILL_WIDTH, r, total);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case PT_DESC_MSG_TEXT:
            ED_ASSERT_MSG(out != nullptr, "PtSearchDescription: no buffer for the text");
            CtlEditGetText(Child(PT_DESC_EDIT), uint32_t(arg), static_cast<char16_t*>(out));
            return true;
        case PT_DESC_MSG_LENGTH:
            ED_ASSERT_MSG(out != nullptr, "PtSearchDescription: no out for the length");
            *static_cast<uint32_t*>(out) = CtlEditGetLength(Child(PT_DESC_EDIT));
            return true;
        case PT_DESC_MSG_TYPE: {
            ED_ASSERT_MSG(out != nullptr, "PtSearchDescription: no out for the type");
            const int32_t chosen = Chosen();
            *static_cast<uint32_t*>(out) = chosen >= 0 ? CtlDropListGetItemValue(Child(PT_DESC_TYPES), chosen) : kFreshType;
            return true;
        }
        case PT_DESC_MSG_RELOAD:
            Reload(arg != 0);
            return true;
        case FR_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (n == nullptr) return true;
            if (n->childId == PT_DESC_EDIT && n->code == CTL_EDIT_ENTER) FrNotifyParent6(this);
            // The list reports the position of the new choice, while the parent expects the entry
            // type, so the item's value is looked up first.
            if (n->childId == PT_DESC_TYPES && n->code == CTL_DROP_LIST_CHANGED)
                FrNotifyParent(frame, PT_DESC_NOTIFY_TYPE, CtlDropListGetItemValue(Child(PT_DESC_TYPES), int32_t(n->arg)), 0);
            return true;
        }
        case FR_MSG_CLIENT_SIZE:
        case FR_MSG_MEASURE:
            MarginsLayMessage(record->message, arg, [this](float* r, float* t) { Lay(r, t); });
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t PtSearchDescriptionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPtSearchDescription>::Proc(record, arg, out);
}

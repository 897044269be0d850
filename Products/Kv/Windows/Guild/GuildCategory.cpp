// GuildCategory: the collapsible category the roster and the alliance page
// share.
#include "Products/Kv/Windows/Guild/GuildCategory.h"

#include <initializer_list>

#include "Engine/Controls/Margins.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

constexpr uint32_t kHeaderStyle = 768, kRowsStyle = 512;
// What a selecting frame list tells its parent when an entry is selected.
constexpr uint32_t kListSelected = 8;
// The category's own notification when it was opened or closed.
constexpr uint32_t kToggled = FR_NOTIFY_CONTROL + 10;

} // namespace

// Makes only the two children that this class always needs. A note or an editor, where a category
// has one, is made separately under its own child id, and the other methods find the children by
// id, so the order of creation doesn't decide the order on screen; Stack does.
void CGuildCategory::MakeHeaderAndRows(EncodedText title, CtlFrameListSortFn after)
{
    const HFrame header =
        FrCreate(frame, kHeaderStyle, GUILD_CATEGORY_HEADER, UiCtlGroupHeaderProc, reinterpret_cast<uintptr_t>(title), nullptr);
    FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, 1, nullptr);
    const HFrame rows = FrCreate(frame, kRowsStyle, GUILD_CATEGORY_ROWS, CtlFrameListSelProc, 0, nullptr);
    FrSetMouseFlags(rows, 0, ~0u);
    FrSendMsg(rows, CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(after), nullptr);
    FrSetMouseFlags(frame, 0, ~0u);
}

// Without a context the category stays open, as MakeHeaderAndRows left it. The bit is 1 << key, so
// key 3 tests the value 8, and key has to stay below 32. The header and the body are closed
// separately because the body is made of siblings of the header, not its children.
void CGuildCategory::RestoreCollapsed() const
{
    if (!GuildContextExists() || (GuildContextGet()->*collapsed & (1u << key)) == 0) return;
    FrSendMsg(Child(GUILD_CATEGORY_HEADER), UI_CTL_GROUP_MSG_SET_OPEN, 0, nullptr);
    ShowBody(false);
}

void CGuildCategory::ShowBody(bool open) const
{
    // The header isn't in this list, so a closed category can still be opened again. Children that
    // were not made are skipped.
    for (const int32_t child : {GUILD_CATEGORY_EDITOR, GUILD_CATEGORY_ROWS, GUILD_CATEGORY_NOTE})
        if (const HFrame f = Child(child)) FrShow(f, open ? 1 : 0);
}

// A row selected here takes the selection from the other categories (the
// list of categories lets them go) and names the row; a row's double click
// goes up as well. The header's toggle is kept in the context.
void CGuildCategory::OnChildNotify(const FrNotifyRecord* note)
{
    if (note == nullptr) return;
    if (note->childId == GUILD_CATEGORY_ROWS) {
        if (note->code == kListSelected) {
            // A parent's handler may destroy this category during the first notification, so the
            // frame is kept in a local and checked before the second one is sent.
            const HFrame self = frame;
            FrNotifyParent(self, GUILD_NOTIFY_SELECT_ME, 0, 0);
            if (FrIsValid(self) != 0) FrNotifyParent(self, GUILD_NOTIFY_ROW_CHOSEN, note->arg, 0);
        } else if (note->code == FR_NOTIFY_CONTROL && note->arg != 0) {
            // The list wraps a row's own notification in this entry. The row's code must be read
            // from the entry, since the value 8 means a selection when it is the list's own code
            // and a double click when it is the row's.
            const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
            if (entry->code == GUILD_NOTIFY_DOUBLE_CLICK) FrNotifyParent(frame, GUILD_NOTIFY_DOUBLE_CLICK, entry->arg, 0);
        }
        return;
    }
    if (note->childId != GUILD_CATEGORY_HEADER || note->code != UI_CTL_GROUP_TOGGLED) return;
    const bool open = note->arg != 0;
    if (GuildContextExists()) {
        uint32_t& bits = GuildContextGet()->*collapsed;
        // A set bit means collapsed. With bits at 8 (key 3 closed), closing key 2 gives 12, and
        // opening key 3 then gives 4.
        bits = open ? bits & ~(1u << key) : bits | (1u << key);
    }
    // Visibility changes before the layout request because Stack leaves out hidden children.
    ShowBody(open);
    FrRequestLayout(frame);
    FrNotifyParent(frame, kToggled, 0, 0);
}

// Layout and measuring share this walk, so the measured height follows the same order and the same
// skipped children as the real placement. OnClientSize passes no total.
void CGuildCategory::Stack(float* r, float* total) const
{
    const uint32_t top = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
    MarginsSpec header = {MARGINS_SPEC_HEIGHT, 0, HeaderHeight(), 0, 0, 0, 0};
    MarginsLay(Child(GUILD_CATEGORY_HEADER), top, r, total, &header);
    for (const int32_t child : {GUILD_CATEGORY_NOTE, GUILD_CATEGORY_EDITOR, GUILD_CATEGORY_ROWS}) {
        const HFrame f = Child(child);
        // Hidden children take no room, so a collapsed category shrinks to its header.
        if (f == 0 || FrIsShown(f) == 0) continue;
        MarginsSpec editor = {MARGINS_SPEC_HEIGHT, 0, EditorHeight(), 0, 0, 0, 0};
        MarginsLay(f, top, r, total, child == GUILD_CATEGORY_EDITOR ? &editor : nullptr);
    }
}

void CGuildCategory::OnClientSize(uintptr_t arg)
{
    const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
    if (size == nullptr || size->width <= 0) return;
    float r[4] = {0, 0, size->width, size->height};
    Stack(r, nullptr);
}

void CGuildCategory::OnMeasure(uintptr_t arg)
{
    const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
    if (m == nullptr || m->size == nullptr) return;
    float r[4] = {0, 0, m->width, m->height};
    Stack(r, m->size);
}

// Larger order keys come later, and equal keys give 0 both ways. With complemented roles, ~3 is
// smaller than ~2, so role 3 stands before role 2.
uint32_t GuildCategoryAfter(HFrame a, HFrame b) { return FrGetUserValue(a) > FrGetUserValue(b) ? 1 : 0; }

HFrame GuildCategoryIn(HFrame list, uint32_t key, bool make, FrProc proc, uint32_t order)
{
    HFrame category = FrGetChildById(list, int32_t(key));
    // An existing category is returned as it is; its order key is not updated from order.
    if (category != 0 || !make) return category;
    const CtlFrameListAdd add = {0, int32_t(key), proc, key};
    FrSendMsg(list, CTL_FRAMELIST_MSG_ADD, reinterpret_cast<uintptr_t>(&add), &category);
    if (category == 0) return 0;
    // The order key must be set before the sort below, because GuildCategoryAfter compares these
    // user values.
    FrSetUserValue(category, order);
    FrSendMsg(list, CTL_FRAMELIST_MSG_SORT, 0, nullptr);
    return category;
}

// The default control procedure and the tab-group procedure (see CtlDef.h).
//
// Navigation from a start frame visits, in creation order (or its reverse),
// the start's own subtree unless asked to skip it, then each following
// sibling's subtree, climbing to the parent when the siblings run out and
// wrapping to the first (last) child at the group frame. A subtree is
// searched children first; a frame is offered when it holds CtlDefProc and
// is enabled and visible. Reaching the start frame again ends the walk, so
// it ends even when no frame takes the focus.
#include "Engine/Controls/CtlDef.h"

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrBuild.h"

namespace {

constexpr uint32_t NAV_BACKWARD = 0x1;
constexpr uint32_t NAV_SKIP_START = 0x2;

enum class Search { NotFound, Found, Start };

HFrame FirstChild(HFrame frame, bool backward)
{
    return FrGetRelated(frame, backward ? FR_REL_LAST_CREATED : FR_REL_FIRST_CREATED);
}

HFrame NextSibling(HFrame frame, bool backward)
{
    const HFrame parent = FrGetParent(frame);
    return FrGetRelated(parent, backward ? FR_REL_PREV_CREATED : FR_REL_NEXT_CREATED, frame);
}

// The action of every navigation: focus a tab stop.
bool Offer(HFrame frame)
{
    if (FrHasProc(frame, CtlDefProc) == 0 || FrIsEnabledTree(frame) == 0 || FrIsVisible(frame) == 0) return false;
    if (FrTestStyle(frame, CTL_STYLE_TAB_STOP) == 0) return false;
    FrSetFocus(frame);
    return true;
}

// Searches a subtree, children first; stop names the start frame once the
// walk left the start's own subtree (0 before).
Search SearchTree(HFrame frame, bool backward, HFrame stop)
{
    if (frame == stop) return Search::Start;
    for (HFrame child = FirstChild(frame, backward); child != 0; child = NextSibling(child, backward)) {
        const Search found = SearchTree(child, backward, stop);
        if (found != Search::NotFound) return found;
    }
    return Offer(frame) ? Search::Found : Search::NotFound;
}

bool Navigate(HFrame start, uint32_t flags)
{
    const bool backward = (flags & NAV_BACKWARD) != 0;
    if ((flags & NAV_SKIP_START) == 0 && SearchTree(start, backward, 0) == Search::Found) return true;
    HFrame at = start;
    for (;;) {
        HFrame next = NextSibling(at, backward);
        while (next == 0) {
            const HFrame parent = FrGetParent(at);
            if (parent == 0) return false;
            if (FrHasProc(parent, CtlDefGroupProc) != 0) {
                next = FirstChild(parent, backward);
                break;
            }
            at = parent;
            next = NextSibling(at, backward);
        }
        if (next == start) return false;
        const Search found = SearchTree(next, backward, start);
        if (found == Search::Found) return true;
        if (found == Search::Start) return false;
        at = next;
    }
}

bool HasGroupAncestor(HFrame frame)
{
    for (HFrame up = FrGetParent(frame); up != 0; up = FrGetParent(up)) {
        if (FrHasProc(up, CtlDefGroupProc) != 0) return true;
    }
    return false;
}

// Focuses the group's first tab stop; false when it has none.
bool FocusFirst(HFrame group)
{
    const HFrame first = FirstChild(group, false);
    return first != 0 && Navigate(first, 0);
}

// Enables or disables every descendant that is not top-level, not descending into top-level frames.
void EnableDescendants(HFrame frame, uint32_t enable)
{
    for (HFrame child = FirstChild(frame, false); child != 0; child = NextSibling(child, false)) {
        if (FrTestStyle(child, FR_STYLE_TOP_LEVEL) != 0) continue;
        FrEnable(child, enable);
        if (FrIsValid(child) == 0) return;
        EnableDescendants(child, enable);
    }
}

void Activated(HFrame group)
{
    const HFrame focus = FrGetFocus();
    if (focus != 0 && FrIsDescendant(group, focus) != 0) return;
    FocusFirst(group);
}

} // namespace

uint32_t CtlDefProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ELEMENT:
        // The background is drawn by the control classes above, not by the fallback.
        if (reinterpret_cast<const FrElementRecord*>(arg)->kind == 0) return 0;
        break;
    case FR_MSG_CLASS_INFO: return CtlClassInfo(arg, FrDefaultElementProc);
    case FR_MSG_ATTACH:
        ED_ASSERT_MSG(FrHasProc(record->frame, CtlDefProc) != 0, "CtlDefProc: not on the frame's stack");
        break;
    case FR_MSG_KEY_DOWN: {
        const auto* const key = reinterpret_cast<const FrKeyRecord*>(arg);
        if (key->code == OS_KEY_TAB && (key->modifiers == 0 || key->modifiers == 4) &&
            HasGroupAncestor(record->frame)) {
            Navigate(record->frame, NAV_SKIP_START | (key->modifiers == 4 ? NAV_BACKWARD : 0));
            if (FrIsValid(record->frame) == 0) return 0;
        }
        break;
    }
    case FR_MSG_MOUSE_DOWN:
        if (reinterpret_cast<const FrMouseRecord*>(arg)->button == 0 &&
            FrTestStyle(record->frame, CTL_STYLE_TAB_STOP) != 0) {
            FrSetFocus(record->frame);
            if (FrIsValid(record->frame) == 0) return 0;
        }
        break;
    default:
        break;
    }
    if (record->frame == 0) return 0;
    return FrCallBaseProc(record, arg, out);
}

uint32_t CtlDefGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame group = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case FR_MSG_ATTACH:
        ED_ASSERT_MSG(FrHasProc(group, CtlDefGroupProc) != 0, "CtlDefGroupProc: not on the frame's stack");
        break;
    case FR_MSG_ACTIVATE:
        if (arg != 0) Activated(group);
        break;
    case FR_MSG_MOUSE_DOWN:
        Activated(group);
        break;
    case FR_MSG_ENABLE:
        EnableDescendants(group, arg != 0 ? 1 : 0);
        break;
    case FR_MSG_FOCUS:
        if (arg != 0) {
            FocusFirst(group);
            if (FrIsValid(group) != 0 && FrHasFocus(group) != 0) FrSetFocus(0);
        }
        break;
    default:
        break;
    }
    if (FrIsValid(group) == 0) return 0;
    return FrCallBaseProc(record, arg, out);
}

void CtlAddSolid(HFrame frame, const float* rect, uint32_t colour, uint32_t layer, HGrModel* model)
{
    const HGrMaterial material = GrBuildSolidMaterialEx(&colour, 0x3E0, 0);
    const float uvSize[2] = {1.0f, 1.0f};
    const float uvOrigin[2] = {0.0f, 0.0f};
    FrAddImage(frame, rect, material, uvSize, uvOrigin, layer, model);
    HandleCloseSafe(material);
}

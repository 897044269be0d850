// GmGoldEdit: see the header.
//
// The fields show amount / 1000 and amount % 1000; each remembers the
// number it last showed so that a field the player is typing in is only
// written again when its number changed (or when an entry is refused and the
// old amount is shown again). Writing a field does not notify, and the
// editor ignores its fields while it writes them.
#include "Products/Kv/GameView/GmGoldEdit.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

// Keeps one amount of gold between a minimum and a maximum and shows it as two number fields with
// spinners. Notices from the fields and spinners reach ChildNotify, which works out a new amount
// through FieldCommitted or Step; control messages and gold broadcasts arrive in GmGoldEditProc.
// Changes to the amount go through SetAmount, which clamps, redraws and, when asked, tells the
// parent. The coin image list is shared by the instances, so class start-up has to run before an
// editor is created.
constexpr uint32_t kFollowStyles = GM_GOLD_EDIT_DEPOSIT | GM_GOLD_EDIT_WITHDRAW | GM_GOLD_EDIT_CARRIED;
constexpr uint32_t kFieldStyle = CTL_EDIT_DIGITS;
constexpr uint32_t kSpinStyle = CTL_SCROLL_ARROWS_ONLY;
constexpr uint32_t kHoverFlag = 0x10;
constexpr uint32_t kGoldTip = 765;
constexpr uint32_t kPlatinumTip = 766;
constexpr uint32_t kPlatinum = 1000;
// Marks a field as not written yet. No real number equals it: the gold part stays below 1000 and
// the platinum part is at most 4,294,967.
constexpr uint32_t kNone = ~0u;

HFrameImageList g_coins = 0;

struct CGoldEdit {
    HFrame frame = 0;
    uint32_t amount = 0;
    uint32_t maximum = 0;
    uint32_t minimum = 0;
    uint32_t shown[2] = {kNone, kNone};   // the numbers the gold and platinum fields last showed
    // Set while ShowField writes a field; ChildNotify then drops the change notice, which would
    // otherwise commit a half-updated pair of fields as player input.
    bool writing = false;
};

CGoldEdit* EditOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CGoldEdit>(record);
}

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The minimum is applied last and wins when the limits cross: maximum 200 and minimum 500 turn 300
// into 500.
uint32_t Clamp(const CGoldEdit* e, uint32_t value) { return std::max(std::min(value, e->maximum), e->minimum); }

void ShowField(CGoldEdit* e, int32_t id, uint32_t number, bool force)
{
    uint32_t& last = e->shown[id == GM_GOLD_EDIT_GOLD ? 0 : 1];
    if (!force && last == number)
        return;
    last = number;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", number);
    char16_t text[16] = {};
    for (uint32_t i = 0; digits[i] != 0; ++i)
        text[i] = char16_t(digits[i]);
    e->writing = true;
    FrSendMsg(FrGetChildById(e->frame, id), CTL_EDIT_MSG_SET_TEXT, Ptr(text), nullptr);
    e->writing = false;
}

void Show(CGoldEdit* e, bool force)
{
    ShowField(e, GM_GOLD_EDIT_PLAT, e->amount / kPlatinum, force);
    ShowField(e, GM_GOLD_EDIT_GOLD, e->amount % kPlatinum, force);
}

// Redraws before it notifies, so a parent that answers the notice by asking for the amount reads
// the new one. The comparison uses the clamped amount: setting 900 with a maximum of 500 sends
// nothing if the amount is already 500.
void SetAmount(CGoldEdit* e, uint32_t value, bool force, bool notify)
{
    const uint32_t old = e->amount;
    e->amount = Clamp(e, value);
    Show(e, force);
    if (notify && e->amount != old)
        FrNotifyParent(e->frame, GM_GOLD_EDIT_CHANGED, e->amount, 0);
}

// The first matching style wins, and no style gives 0. With 30,000 carried and 990,000 stored, the
// deposit limit is min(30,000, 10,000) = 10,000 and the withdrawal limit is min(990,000, 70,000) =
// 70,000.
uint32_t MaximumByStyle(HFrame frame)
{
    const uint32_t carried = ItCliGetGold(), stored = ItCliGetGoldStorage();
    if (FrTestStyle(frame, GM_GOLD_EDIT_DEPOSIT) != 0)
        return GmGoldMaxDeposit(carried, stored);
    if (FrTestStyle(frame, GM_GOLD_EDIT_WITHDRAW) != 0)
        return GmGoldMaxWithdraw(carried, stored);
    if (FrTestStyle(frame, GM_GOLD_EDIT_CARRIED) != 0)
        return carried;
    return 0;
}

// The new maximum is stored before SetAmount because the clamp reads it; the parent hears of the
// amount first, then of the maximum, then of the crossed limits. If the maximum falls from 300 to
// 200 with amount 300 and minimum 250, the amount becomes 250 and all three notices go out.
void Recompute(CGoldEdit* e)
{
    const uint32_t maximum = MaximumByStyle(e->frame);
    if (maximum == e->maximum)
        return;
    e->maximum = maximum;
    SetAmount(e, e->amount, false, true);
    FrNotifyParent(e->frame, GM_GOLD_EDIT_MAX_CHANGED, maximum, 0);
    if (maximum < e->minimum)
        FrNotifyParent(e->frame, GM_GOLD_EDIT_BELOW_MIN, 0, 0);
}

void Follow(HFrame frame, bool on)
{
    if (FrTestStyle(frame, kFollowStyles) == 0)
        return;
    // Both storage limits depend on the stored gold as well as the carried gold, so they need the
    // second broadcast too.
    const bool storage = FrTestStyle(frame, GM_GOLD_EDIT_DEPOSIT | GM_GOLD_EDIT_WITHDRAW) != 0;
    if (on) {
        FrRegisterMsg(frame, UI_MSG_ITEM_GOLD);
        if (storage)
            FrRegisterMsg(frame, UI_MSG_ITEM_STORAGE_GOLD);
    } else {
        FrUnregisterMsg(frame, UI_MSG_ITEM_GOLD);
        if (storage)
            FrUnregisterMsg(frame, UI_MSG_ITEM_STORAGE_GOLD);
    }
}

// Signed 64-bit arithmetic keeps the sum from wrapping. A step up past the maximum stops there,
// but a step down past zero changes nothing: with maximum 13,000, one platinum up from 12,500
// gives 13,000, while one platinum down from 500 leaves 500. A result from 0 up to the minimum is
// raised to the minimum by the clamp.
void Step(CGoldEdit* e, int64_t d)
{
    const int64_t s = int64_t(e->amount) + d;
    if (d > 0 && s > int64_t(e->maximum)) {
        SetAmount(e, e->maximum, false, true);
        return;
    }
    if (s < 0)
        return;
    SetAmount(e, uint32_t(s), false, true);
}

// The field's text as a decimal number (digits up to the first other
// character; the fields take digits only and at most five).
uint32_t ReadNumber(HFrame field)
{
    char16_t text[16] = {};
    FrSendMsg(field, CTL_EDIT_MSG_GET_TEXT, 15, text);
    uint64_t n = 0;
    // The test on n runs before each digit, so n can't overflow 64 bits; a number too large for 32
    // bits is returned as 0xFFFFFFFF. An empty field reads as 0.
    for (uint32_t i = 0; text[i] >= u'0' && text[i] <= u'9' && n <= 0xFFFFFFFFull; ++i)
        n = n * 10 + uint32_t(text[i] - u'0');
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(n);
}

// Replaces one unit and keeps the other from the current amount: with 12,345 held, 7 in the
// platinum field gives 7,345 and 50 in the gold field gives 12,050. The 64-bit value is compared
// with the limits before it is narrowed, so a huge number is refused instead of wrapping. A
// refusal forces the redraw because the remembered numbers have not changed.
void FieldCommitted(CGoldEdit* e, int32_t id)
{
    const uint64_t n = ReadNumber(FrGetChildById(e->frame, id));
    const uint64_t value = id == GM_GOLD_EDIT_PLAT ? n * kPlatinum + e->amount % kPlatinum
                                                   : n + uint64_t(e->amount / kPlatinum) * kPlatinum;
    if (value >= e->minimum && value <= e->maximum)
        SetAmount(e, uint32_t(value), false, true);
    else
        Show(e, true);
}

void ChildNotify(CGoldEdit* e, const FrNotifyRecord* n)
{
    switch (n->childId) {
    case GM_GOLD_EDIT_GOLD:
    case GM_GOLD_EDIT_PLAT:
        if (n->code == CTL_EDIT_CHANGED && !e->writing)
            FieldCommitted(e, n->childId);
        else if (n->code == CTL_EDIT_ENTER || n->code == CTL_EDIT_ESCAPE)
            FrSetFocus(0);
        return;
    case GM_GOLD_EDIT_SPIN_GOLD:
    case GM_GOLD_EDIT_SPIN_PLAT: {
        // Held as a signed type so that -unit is really negative. The arrow towards the zero end
        // of the range raises the amount, the other one lowers it.
        const int64_t unit = n->childId == GM_GOLD_EDIT_SPIN_PLAT ? kPlatinum : 1;
        if (n->code == CTL_SCROLL_LINE_MAX)
            Step(e, -unit);
        else if (n->code == CTL_SCROLL_LINE_ZERO)
            Step(e, unit);
        return;
    }
    default:
        return;
    }
}

void MakeIcon(HFrame frame, int32_t id, int32_t cell, uint32_t tip)
{
    const CtlImageListCell image{g_coins, cell};
    const HFrame icon = FrCreate(frame, 0, id, CtlImageListProc, Ptr(&image), nullptr);
    FrSetMouseFlags(icon, kHoverFlag, 0);
    const EncodedText text = TextEncodeId(tip);
    FrSetTip(icon, 0, UiTipProc, text, uint32_t((TextLength(text) + 1) * sizeof(uint16_t)));
}

void Create(CGoldEdit* e)
{
    const HFrame frame = e->frame;
    FrSendMsg(FrCreate(frame, kFieldStyle, GM_GOLD_EDIT_GOLD, UiCtlEditProc, 0, u"EditGold"), CTL_EDIT_MSG_SET_MAX, 5,
              nullptr);
    FrSendMsg(FrCreate(frame, kFieldStyle, GM_GOLD_EDIT_PLAT, UiCtlEditProc, 0, u"EditPlat"), CTL_EDIT_MSG_SET_MAX, 6,
              nullptr);
    MakeIcon(frame, GM_GOLD_EDIT_ICON_GOLD, 1, kGoldTip);
    MakeIcon(frame, GM_GOLD_EDIT_ICON_PLAT, 0, kPlatinumTip);
    const CtlScrollRange range{0, 1};
    for (int32_t id : {GM_GOLD_EDIT_SPIN_GOLD, GM_GOLD_EDIT_SPIN_PLAT}) {
        const HFrame spin = FrCreate(frame, kSpinStyle, id, UiCtlScrollProc, 0,
                                     id == GM_GOLD_EDIT_SPIN_GOLD ? u"SpinGold" : u"SpinPlat");
        FrSendMsg(spin, CTL_SCROLL_MSG_SET_RANGE, Ptr(&range), nullptr);
    }
    // Platinum on the left, gold on the right: field, spinner, coin.
    const FrFormControlDef controls[] = {
        {GM_GOLD_EDIT_PLAT, 0, 0, 56, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_GOLD_EDIT_SPIN_PLAT, 56, 0, 16, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_GOLD_EDIT_ICON_PLAT, 74, 0, 24, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_GOLD_EDIT_GOLD, 102, 0, 40, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_GOLD_EDIT_SPIN_GOLD, 142, 0, 16, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
        {GM_GOLD_EDIT_ICON_GOLD, 160, 0, 24, 24, FR_FORM_LEFT | FR_FORM_TOP, 0, 0},
    };
    const uint32_t design[2] = {184, 24};
    FrDefineForm(frame, u"GmGoldEdit", design, uint32_t(std::size(controls)), controls);
    // Registering computes no limit, so the maximum is read once here; later broadcasts update it
    // through Recompute.
    Follow(frame, true);
    e->maximum = MaximumByStyle(frame);
    Show(e, true);
}

} // namespace

uint32_t GmGoldEditProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP:
        GmGoldMakeCoinImages(&g_coins, 0, "GmGoldEdit: the coin images made twice");
        return 0;
    case FR_MSG_CLASS_SHUTDOWN:
        GmGoldCloseCoinImages(&g_coins);
        return 0;
    case FR_MSG_ATTACH: {
        ED_ASSERT_MSG(record->param != nullptr && *record->param == 0, "GmGoldEdit: created twice");
        auto* e = new CGoldEdit();
        e->frame = record->frame;
        *record->param = Ptr(e);
        Create(e);
        break;
    }
    case FR_MSG_DETACH:
        delete EditOf(record);
        if (record->param != nullptr)
            *record->param = 0;
        break;
    case FR_MSG_ENABLE:
        // A disabled editor gives up the focus if one of its own fields holds it; focus elsewhere
        // is left alone. The base procedure still gets the message.
        if (arg == 0) {
            const HFrame focus = FrGetFocus();
            if (focus != 0 && (focus == FrGetChildById(record->frame, GM_GOLD_EDIT_GOLD) ||
                               focus == FrGetChildById(record->frame, GM_GOLD_EDIT_PLAT)))
                FrSetFocus(0);
        }
        break;
    case FR_MSG_CHILD_NOTIFY:
        if (CGoldEdit* e = EditOf(record); e != nullptr && arg != 0) {
            ChildNotify(e, reinterpret_cast<const FrNotifyRecord*>(arg));
            return 0;
        }
        break;
    case GM_GOLD_EDIT_MSG_FOLLOW:
        Follow(record->frame, arg != 0);
        return 0;
    case GM_GOLD_EDIT_MSG_GET:
        if (const CGoldEdit* e = EditOf(record); e != nullptr && out != nullptr)
            *static_cast<uint32_t*>(out) = e->amount;
        return 0;
    case GM_GOLD_EDIT_MSG_GET_MAX:
        if (const CGoldEdit* e = EditOf(record); e != nullptr && out != nullptr)
            *static_cast<uint32_t*>(out) = e->maximum;
        return 0;
    // Amounts and limits set by message pass notify as false, so a parent may send them from its
    // own notice handler without starting a loop.
    case GM_GOLD_EDIT_MSG_SET:
        if (CGoldEdit* e = EditOf(record))
            SetAmount(e, uint32_t(arg), false, false);
        return 0;
    case GM_GOLD_EDIT_MSG_SET_TO_MAX:
        if (CGoldEdit* e = EditOf(record))
            SetAmount(e, e->maximum, false, false);
        return 0;
    case GM_GOLD_EDIT_MSG_SET_MAX:
        if (CGoldEdit* e = EditOf(record)) {
            e->maximum = uint32_t(arg);
            SetAmount(e, e->amount, false, false);
        }
        return 0;
    case GM_GOLD_EDIT_MSG_SET_MIN:
        if (CGoldEdit* e = EditOf(record)) {
            e->minimum = uint32_t(arg);
            SetAmount(e, e->amount, false, false);
        }
        return 0;
    case UI_MSG_ITEM_GOLD:
    case UI_MSG_ITEM_STORAGE_GOLD:
        if (CGoldEdit* e = EditOf(record))
            Recompute(e);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

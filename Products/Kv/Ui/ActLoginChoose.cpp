// The game-account choice: one row per game account the authentication
// library reported, sorted by name, and the buttons that choose the
// selected one or go back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/ActLoginInt.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"

namespace {

// Shows the account's game accounts as a selectable list and hands the picked name to the parent.
// Creation builds the text, the two buttons and the list, then adds one row per name in sorted
// order. List notifications lead to UpdateChoose, which alone decides whether the choose button is
// enabled, and it reads the selection through SelectedName. Pressing that button sends
// notification 6 with the name; going back sends 7. The rows' displayed text is the only record of
// the names once creation is over, so a change to the row's children affects reading the choice as
// well.
enum : int32_t {
    kText = 0,
    kList = 1,
    kBack = 2,
    kChoose = 3,
};

// Characters of a row's name.
constexpr uint32_t kNameChars = 64;

// A row: the selection highlight (child 0) and the name (child 1).
class Row : public CtlInstanceOps {
public:
    const char16_t* name = nullptr;   // during the creation only

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override
    {
        // The creation parameter is the address of the name's text. It is kept just until
        // FR_MSG_CREATED has copied it into the text child.
        if (param != nullptr) name = reinterpret_cast<const char16_t*>(*param);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED: {
            return CtlAfterBase(record, arg, out, result, [&] {
                const HFrame self = frame;
                FrCreate(self, 0, 0, GmCtlSelectionProc, 0, nullptr);
                // Child id 1 is a contract with SelectedName, which finds the name again through
                // this id.
                const HFrame text = FrCreate(self, 0x8300, 1, CtlTextProc, 0, nullptr);
                if (FrIsValid(text) != 0) CtlTextSetDisplayText(text, name != nullptr ? name : u"");
                name = nullptr;
            });
        }
        // 64 and 65 switch the row between its normal and highlighted look; result 0 with a return
        // of true marks the message as handled.
        case 64: UiCategoryShowNormal(this); *result = 0; return true;
        case 65: UiCategoryShowHighlight(this); *result = 0; return true;
        default: return false;
        }
    }

    void OnClientSize(uintptr_t arg) override { UiLayoutListRow(this, reinterpret_cast<const FrClientSizeMsg*>(arg)); }
    void OnMeasure(uintptr_t arg) override { UiMeasureFixedHeight32(this, reinterpret_cast<const FrMeasureMsg*>(arg)); }
    void OnMouseOver(uintptr_t entered) override { FrSendChildMsg64(this, entered != 0 ? 1 : 0); }
    void OnMouseDown(uintptr_t arg) override
    {
        const auto* mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse != nullptr) UiNotifyButtonClick(this, mouse);
    }
};

uint32_t RowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Row>::Proc(record, arg, out);
}

class ChooseDlg : public CtlInstanceOps {
public:
    bool finished = false;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] { Build(); });
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        const HFrame self = frame;
        switch (n->childId) {
        case kChoose:
            if (n->code == CTL_BTN_CLICKED) {
                // The flag is set first so that UpdateChoose disables the button before the parent
                // hears of the choice, and a second press cannot report twice. The name is a local
                // array, so the parent has to copy it during the notification, and nothing here
                // touches the dialog afterwards.
                finished = true;
                char16_t name[kNameChars] = {};
                SelectedName(name);
                UpdateChoose();
                FrNotifyParent(self, 6, reinterpret_cast<uintptr_t>(name), 0);
            }
            break;
        case kBack:
            if (n->code == CTL_BTN_CLICKED) FrNotifyParent(self, 7, 0, 0);
            break;
        case kList:
            if (n->code == 8) {
                UpdateChoose();
            } else if (n->code == 6 && n->arg != 0) {
                // Code 6 wraps a notification from one of the list's entries. An entry's own code
                // 8 is turned into a click message to the choose button, so it takes the same path
                // as a press of the button.
                const auto* entry = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
                if (entry->code == 8)
                    if (const HFrame b = FrGetChildById(self, kChoose)) FrSendMsg(b, CTL_BTN_MSG_CLICK, 0, nullptr);
            }
            break;
        case kText:
            if (n->code == 7 && n->arg == 1) UiOpenUrl(ACT_CHOOSE_ACCT_WEB_LINK);
            break;
        default: break;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (msg == nullptr) return;
        float rect[4] = {0, 0, msg->width, msg->height};
        if (const HFrame t = FrGetChildById(frame, kText)) MarginsPlace(t, 304, rect, nullptr);
        // One rectangle runs through all the placements: the text, then a gap of one font height
        // at the top, then the back and choose buttons with a minimum width of 100, and the list
        // last. Changing the order changes the layout.
        MarginsInset(MARGINS_TOP, rect, FrGetFontHeight(frame));
        for (const int32_t id : {kBack, kChoose}) {
            MarginsSpec margins{MARGINS_SPEC_WIDTH_AT_LEAST, 100.0f, 0, 0, 0, 0, 0};
            if (const HFrame b = FrGetChildById(frame, id)) MarginsPlace(b, 137, rect, &margins);
        }
        if (const HFrame l = FrGetChildById(frame, kList)) MarginsPlace(l, 96, rect, nullptr);
    }

private:
    void Build()
    {
        const HFrame self = frame;
        FrCreate(self, 0x100, kText, CtlTextMlProc, reinterpret_cast<uintptr_t>(TextEncodeId(88097)), nullptr);
        ActLoginButton(self, 0x8100, kChoose, 173);
        ActLoginButton(self, 0x8100, kBack, 24);
        const HFrame list = FrCreate(self, 0x6000, kList, CtlFrameListSelProc, 0, nullptr);
        // Creating a child can run code that destroys the dialog, so both handles are tested
        // before the list is filled.
        if (FrIsValid(self) == 0 || FrIsValid(list) == 0) return;
        GcGameAccountList accounts{nullptr, 0};
        GcGetGameAccountList(&accounts);
        // Holds pointers to the session's texts, not copies. They need to last only until the rows
        // are created; null entries are left out, and an empty list gives a dialog without rows.
        std::vector<const char16_t*> names;
        for (uint32_t i = 0; i < accounts.count && accounts.items != nullptr; ++i)
            if (accounts.items[i] != nullptr) names.push_back(accounts.items[i]);
        // A row goes after another when StrCmpN of the two is positive.
        std::stable_sort(names.begin(), names.end(),
                         [](const char16_t* a, const char16_t* b) { return StrCmpNW(a, b) < 0; });
        for (uint32_t i = 0; i < names.size(); ++i) {
            // The position after sorting becomes the row's id, and adding a row may destroy the
            // dialog, hence the test after it.
            CtlFrameListAddFrame(list, 0, int32_t(i), RowProc, reinterpret_cast<uintptr_t>(names[i]));
            if (FrIsValid(self) == 0) return;
        }
        UpdateChoose();
    }

    // The selected row's name (empty without a selection).
    bool SelectedName(char16_t* name)
    {
        name[0] = 0;
        const HFrame list = FrGetChildById(frame, kList);
        if (list == 0) return false;
        // Starts at zero so that a list that leaves the record unfilled counts as having no
        // selection.
        CtlFrameListSelection sel{0, 0};
        FrSendMsg(list, CTL_FRAMELIST_MSG_SEL_GET, 0, &sel);
        if (sel.selected == 0) return false;
        const HFrame row = FrGetChildById(list, sel.childId);
        const HFrame text = row != 0 ? FrGetChildById(row, 1) : 0;
        if (text == 0) return false;
        TArray<char16_t> chars;
        CtlTextGetDisplayText(text, &chars);
        uint32_t n = 0;
        // The caller's array must hold kNameChars characters. At most 63 are copied and the 64th
        // place is kept for the terminator, so a 70-character name comes back as its first 63.
        for (; n + 1 < kNameChars && n < chars.Count() && chars[n] != 0; ++n) name[n] = chars[n];
        name[n] = 0;
        return true;
    }

    void UpdateChoose()
    {
        char16_t name[kNameChars] = {};
        // After a choice, finished short-circuits the test and the button stays disabled whatever
        // the selection.
        bool enable = !finished && SelectedName(name);
        // The name the character client keeps (message 163; empty without one).
        const char16_t* const current = CharCliGetOwnName();
        // Choosing the account already in use would change nothing, so its row can be selected but
        // not chosen. A null or empty current name switches this test off.
        if (enable && current != nullptr && current[0] != 0 && StrCmpNW(name, current) == 0) enable = false;
        if (const HFrame b = FrGetChildById(frame, kChoose)) FrEnable(b, enable ? 1 : 0);
    }
};

} // namespace

uint32_t ActDlgChooseAcctProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<ChooseDlg>::Proc(record, arg, out);
}

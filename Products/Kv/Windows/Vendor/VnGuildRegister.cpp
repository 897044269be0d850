// VnGuildRegister: the guild registration panel and its name and tag form.
#include "Products/Kv/Windows/Vendor/VnGuildRegister.h"

#include <algorithm>
#include <string>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiNameCreator.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnText.h"

namespace {

// Two window procedures answer their own messages first and hand the rest to the instance class
// behind them. The panel picks its page from the own guild id and creates its children under fixed
// ids, so later code looks them up by id and stores no handles. A change in the name or tag climbs
// from the form to the panel, whose Evaluate asks the form back whether both are valid and sets
// the register button. A click reads both texts, sends the request and sets pending, which keeps
// the button off until a matching result arrives.
constexpr uint32_t kMemberStyle = 0x100;
constexpr uint32_t kButtonStyle = 0x8100;
constexpr uint32_t kViewStyle = 0x8100;
constexpr uint32_t kGoldStyle = 0x8100;
constexpr uint32_t kLabelStyle = 0x300, kLabelFont = 7, kLabelColour = 0xFFFFEAB8;
constexpr uint32_t kEntryStyle = 0x300;
constexpr uint32_t kNameKind = 1, kTagKind = 2;
// The form listens for this code from its entries and sends the same code on, so the panel tests
// the same value one level up.
constexpr uint32_t kChanged = 6;
constexpr float kButtonWidth = 100;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

HFrame MakeButton(HFrame parent, int32_t id, uint32_t caption) { return UiCtlBtnCreate(parent, kButtonStyle, id, caption); }

// The entry form ---------------------------------------------------------------------------

class CVnGuildRegisterEntry : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        Label(VN_GREG_ENTRY_NAME_LABEL, VN_GREG_TEXT_NAME);
        const UiNameCreatorCreate name = {kNameKind};
        const HFrame nameEntry = FrCreate(frame, kEntryStyle, VN_GREG_ENTRY_NAME, UiNameCreatorProc, Ptr(&name), nullptr);
        Label(VN_GREG_ENTRY_TAG_LABEL, VN_GREG_TEXT_TAG);
        const UiNameCreatorCreate tag = {kTagKind};
        FrCreate(frame, kEntryStyle, VN_GREG_ENTRY_TAG, UiNameCreatorProc, Ptr(&tag), nullptr);
        // The focus is set last and only on a name entry that was created and is still valid after
        // the other children were made.
        if (nameEntry != 0 && FrIsValid(nameEntry) != 0) FrSetFocus(nameEntry);
    }

    void Label(int32_t id, uint32_t text) const
    {
        const HFrame label = FrCreate(frame, kLabelStyle, id, CtlTextProc, 0, nullptr);
        FrSetFont(label, kLabelFont);
        // The colour travels by address, so it has to be an object in memory and not a bare
        // number.
        FrSendMsg(label, CTL_TEXT_MSG_COLOUR, Ptr(&kLabelColour), nullptr);
        CtlTextSetText(label, TextEncodeId(text));
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        // Notes from the labels stop here. The note passed on carries no text; the panel asks for
        // the validity itself.
        if (note != nullptr && note->code == kChanged && (note->childId == VN_GREG_ENTRY_NAME || note->childId == VN_GREG_ENTRY_TAG))
            FrNotifyParent(frame, kChanged, 0, 0);
    }

    // Labels and entries from the top; measured the same way.
    void Lay(float* r, float* total) const
    {
        // The gaps scale with the font: half a height between a label and its entry, two heights
        // between the name and the tag. A font height of 16 gives 8 and 32.
        const float f = FrGetFontHeight(frame);
        const uint32_t top = MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT;
        auto place = [&](int32_t id) {
            // Each call works on the same r, so the order of the calls is the order from top to
            // bottom. OnClientSize passes a null total and OnMeasure passes the size to fill,
            // which keeps both passes in step.
            MarginsLay(FrGetChildById(frame, id), top, r, total);
        };
        auto inset = [&](float amount) {
            MarginsLayInset(MARGINS_TOP, r, amount, total);
        };
        place(VN_GREG_ENTRY_NAME_LABEL);
        inset(f * 0.5f);
        place(VN_GREG_ENTRY_NAME);
        inset(f * 2);
        place(VN_GREG_ENTRY_TAG_LABEL);
        inset(f * 0.5f);
        place(VN_GREG_ENTRY_TAG);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width == 0 || size->height == 0) return;
        float r[4] = {0, 0, size->width, size->height};
        Lay(r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        // A measure with a zero side returns early and leaves the size as the caller set it.
        if (m == nullptr || m->size == nullptr || m->width == 0 || m->height == 0) return;
        float r[4] = {0, 0, m->width, m->height};
        Lay(r, m->size);
    }
};

// The panel ----------------------------------------------------------------------------------

class CVnGuildRegister : public CtlInstanceOps {
public:
    // Set once from the open record. The amount shown, the gold check and the request all use it,
    // so they agree.
    uint32_t fee = 0;
    // True from the sent request to its result. OnResult ignores results that come while it is
    // false.
    bool pending = false;
    uint32_t mode = VN_GREG_MODE_EMPTY;

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter points at a word which holds the record's address, hence the two steps.
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorOpenRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnGuildRegister: no open record");
        ED_ASSERT_MSG(record->kind == VN_KIND_GUILD_REGISTER, "VnGuildRegister: an open record of another kind");
        fee = record->value;
        if (GuCliGetOwnGuildId() != 0) BuildMember();
        else BuildForm();
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    // The child under this id is the scrolling view and the form is its content. Questions to the
    // form go through here, while its notifications reach OnChildNotify under the view's id.
    HFrame Entry() const { return CtlViewGetContent(Child(VN_GREG_ENTRY)); }

    void BuildMember()
    {
        ED_ASSERT_MSG(mode == VN_GREG_MODE_EMPTY, "VnGuildRegister: a page built twice");
        mode = VN_GREG_MODE_MEMBER;
        const HFrame member = FrCreate(frame, kMemberStyle, VN_GREG_MEMBER, CtlTextProc, 0, nullptr);
        const char16_t* const name = GuCliGetGuildName(GuCliGetOwnGuildId());
        // The 7 is the argument's key within the text. A null name is replaced, so the encoder is
        // not handed a null pointer.
        CtlTextSetText(member, TextEncodeIdArgs(VN_GREG_TEXT_MEMBER, 7, name != nullptr ? name : u"", 0));
        MakeButton(frame, VN_GREG_EXIT, VN_EXIT_TEXT);
        FrRegisterMsg(frame, UI_MSG_GUILD_LEFT);
    }

    // Runs at attach or after OnGuildLeft has cleared the member page; the mode must be empty in
    // both cases.
    void BuildForm()
    {
        ED_ASSERT_MSG(mode == VN_GREG_MODE_EMPTY, "VnGuildRegister: a page built twice");
        mode = VN_GREG_MODE_FORM;
        const CtlViewFrameDesc content = {0, VnGuildRegisterEntryProc, 0};
        FrCreate(frame, kViewStyle, VN_GREG_ENTRY, UiCtlViewProc, Ptr(&content), nullptr);
        const HFrame gold = FrCreate(frame, kGoldStyle, VN_GREG_GOLD, GmGoldProc, 0, nullptr);
        FrSendMsg(gold, GM_GOLD_MSG_AMOUNT, fee, nullptr);
        MakeButton(frame, VN_GREG_BUTTON, VN_GREG_TEXT_REGISTER);
        MakeButton(frame, VN_GREG_EXIT, VN_EXIT_TEXT);
        // If the frame did not survive the creation of its children, nothing may be registered on
        // it or asked of it.
        if (FrIsValid(frame) == 0) return;
        FrRegisterMsg(frame, UI_MSG_GUILD_JOINED);
        FrRegisterMsg(frame, UI_MSG_GUILD_LEFT);
        VnResultRegister(frame);
        FrRegisterMsg(frame, VN_UI_GOLD);
        Evaluate();
    }

    // Works out the button's state afresh from all its conditions, so a caller only has to call it
    // after one of them has changed. The member page has no such button and returns at once.
    void Evaluate() const
    {
        const HFrame button = Child(VN_GREG_BUTTON);
        if (button == 0) return;
        // Stays 0 when there is no form to ask, which leaves the button off.
        uint32_t valid = 0;
        if (const HFrame entry = Entry()) FrSendMsg(entry, VN_GREG_ENTRY_MSG_VALID, 0, &valid);
        // Gold equal to the fee is enough: a fee of 100 with 100 gold passes, with 99 it does not.
        const bool enabled = !pending && GuCliGetOwnGuildId() == 0 && ItCliGetGold() >= fee && valid != 0;
        FrEnable(button, enabled ? 1 : 0);
    }

    // The capacity counts the terminator: 5 for the tag leaves room for four characters. The
    // buffer starts as zeros and is cut at the first one, so a tag of two characters comes back
    // with length 2 and not 5.
    std::u16string Read(uint32_t message, uint32_t capacity) const
    {
        std::u16string text(capacity, u'\0');
        FrSendMsg(Entry(), message, capacity, text.data());
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        return text;
    }

    // Takes the conditions as settled by Evaluate, which enables the button. The button goes off
    // before the texts are read and sent.
    void Register()
    {
        FrEnable(Child(VN_GREG_BUTTON), 0);
        const std::u16string name = Read(VN_GREG_ENTRY_MSG_NAME, VN_GREG_NAME_CHARS);
        const std::u16string tag = Read(VN_GREG_ENTRY_MSG_TAG, VN_GREG_TAG_CHARS);
        CharCliSendGuildRegister(fee, name.c_str(), tag.c_str());
        // From here Evaluate keeps the button off, whatever is typed or earned, until OnResult
        // clears the flag.
        pending = true;
    }

    void OnResult(uint32_t message, uintptr_t arg)
    {
        uint32_t words[2];
        // Word 0 is the vendor kind and word 1 the refusal code. Results of another kind, or with
        // no request under way, are dropped.
        if (!VnResultWords(message, arg, words) || words[0] != VN_KIND_GUILD_REGISTER || !pending) return;
        // Must be cleared before Evaluate runs, or the button would stay off after a refusal and
        // the player could not try again.
        pending = false;
        if (message == VN_UI_SUCCEEDED) {
            FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            return;
        }
        Evaluate();
        if (words[1] != VN_GREG_CODE_NAME) {
            VnShowRefusal(frame, VN_GREG_DIALOG, VN_KIND_GUILD_REGISTER, words[1]);
            return;
        }
        // A refused name is quoted in the text.
        const std::u16string name = VnMarkupLiteral(Read(VN_GREG_ENTRY_MSG_NAME, VN_GREG_NAME_CHARS).c_str());
        // Register keeps no copy of the name, so it is read from the form again, which stays open
        // after a refusal.
        VnShowDialog(frame, VN_GREG_DIALOG,
                     TextEncodeIdArgs(VendorFailureTextId(VN_KIND_GUILD_REGISTER, words[1]), 7, name.c_str(), 0));
    }

    void OnGuildLeft()
    {
        if (mode == VN_GREG_MODE_MEMBER) {
            for (HFrame child = FrGetRelated(frame, FR_REL_FIRST_CREATED, 0); child != 0;) {
                // The next child is fetched first, because a destroyed child can no longer serve
                // as the starting point.
                const HFrame next = FrGetRelated(frame, FR_REL_NEXT_CREATED, child);
                FrDestroy(child);
                child = next;
            }
            // BuildForm registers this message again, so the member page's registration is taken
            // back first. The mode then has to be empty for BuildForm's assertion.
            FrUnregisterMsg(frame, UI_MSG_GUILD_LEFT);
            mode = VN_GREG_MODE_EMPTY;
        }
        if (mode != VN_GREG_MODE_FORM) {
            BuildForm();
            // The new children have no place until OnClientSize runs for them.
            FrRequestLayout(frame);
        }
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case VN_GREG_BUTTON:
            if (note->code == CTL_BTN_CLICKED) Register();
            break;
        case VN_GREG_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_GREG_ENTRY:
            if (note->code == kChanged) Evaluate();
            break;
        default: break;
        }
    }

    // Serves both pages: a child that the current page lacks is skipped. Space is taken from the
    // bottom up, so the entry form must come last to fill what is left.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr || size->width == 0 || size->height == 0) return;
        float r[4] = {0, 0, size->width, size->height};
        if (const HFrame member = Child(VN_GREG_MEMBER))
            MarginsPlace(member, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, nullptr);
        // The buttons take width from this copy. Taking it from r would also narrow the gold line
        // and the form above them.
        float q[4] = {r[0], r[1], r[2], r[3]};
        float a = 0;
        // Exit comes first and gets the right edge; register is placed to the left of it.
        for (const int32_t id : {VN_GREG_EXIT, VN_GREG_BUTTON})
            if (const HFrame button = Child(id)) {
                MarginsSpec desc = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
                MarginsPlace(button, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, q, &desc);
                a = std::max(a, desc.resultHeight);
            }
        // The taller button decides the height of the row: with heights of 20 and 24, the rest of
        // the page ends 24 above the bottom.
        MarginsInset(MARGINS_BOTTOM, r, a);
        if (const HFrame gold = Child(VN_GREG_GOLD))
            MarginsPlace(gold, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_HEIGHT, r, nullptr);
        if (const HFrame entry = Child(VN_GREG_ENTRY))
            MarginsPlace(entry, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

} // namespace

uint32_t VnGuildRegisterEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const form = UiCtlInstance<CVnGuildRegisterEntry>::Get(record);
        switch (record->message) {
        case VN_GREG_ENTRY_MSG_NAME:
        case VN_GREG_ENTRY_MSG_TAG: {
            ED_ASSERT_MSG(out != nullptr, "VnGuildRegisterEntry: no buffer");
            const int32_t id = record->message == VN_GREG_ENTRY_MSG_NAME ? VN_GREG_ENTRY_NAME : VN_GREG_ENTRY_TAG;
            // Terminated before the entry is asked, so an entry that writes nothing still leaves
            // an empty text.
            static_cast<char16_t*>(out)[0] = 0;
            if (arg != 0) FrSendMsg(FrGetChildById(form->frame, id), UI_NAME_MSG_GET_TEXT, arg, out);
            return 0;
        }
        case VN_GREG_ENTRY_MSG_VALID: {
            ED_ASSERT_MSG(out != nullptr, "VnGuildRegisterEntry: no answer word");
            // Both start at 0, so an entry that gives no answer counts as invalid.
            uint32_t name = 0, tag = 0;
            FrSendMsg(FrGetChildById(form->frame, VN_GREG_ENTRY_NAME), UI_NAME_MSG_IS_VALID, 0, &name);
            FrSendMsg(FrGetChildById(form->frame, VN_GREG_ENTRY_TAG), UI_NAME_MSG_IS_VALID, 0, &tag);
            *static_cast<uint32_t*>(out) = name != 0 && tag != 0 ? 1 : 0;
            return 0;
        }
        default: break;
        }
    }
    return UiCtlInstance<CVnGuildRegisterEntry>::Proc(record, arg, out);
}

uint32_t VnGuildRegisterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnGuildRegister>::Get(record);
        switch (record->message) {
        case VN_UI_REFUSED:
        case VN_UI_SUCCEEDED: panel->OnResult(record->message, arg); return 0;
        // A guild joined by other means leaves nothing to register, so the page asks to be closed
        // just as the exit button does.
        case UI_MSG_GUILD_JOINED: FrNotifyParent(panel->frame, VN_PANEL_NOTIFY_CLOSE, 0, 0); return 0;
        case UI_MSG_GUILD_LEFT: panel->OnGuildLeft(); return 0;
        case VN_UI_GOLD: panel->Evaluate(); return 0;
        case VN_PANEL_MSG_TAB_SWITCHED: return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnGuildRegister>::Proc(record, arg, out);
}

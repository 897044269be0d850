// TemplatesSave: the save window. It stores a character's skill build or
// equipment, or template data handed to it, as a named template in the
// folder the player chooses in its list.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Templates/TemplatesHelpers.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"
#include "Products/Kv/Windows/Templates/TemplatesWindowParts.h"
#include "Products/Kv/Windows/Templates/TemplatesWindows.h"

using namespace templates_parts;

namespace {

// Runs the window that stores a build as a named template. OnAttach gets the data in one of three
// ways: copied from the request when no character is given, captured at once for a character's
// skills, or collected from item records for a character's equipment, in which case ready stays
// false until OnUiMsg has received enough. The name box and the list steer each other: typing
// selects a matching row, and selecting a row fills or clears the box, with editing set to stop
// one from answering the other's change. SaveTemplate joins the list's folder with the typed name,
// stores the data, reports in chat and closes the window.
constexpr uint32_t kCloseStyle = 0x8100, kEditStyle = 0x8100, kLabelStyle = 0x100, kSummaryStyle = 0x500;
constexpr uint32_t kLabelColour = 0xFFFFEAB8u;
constexpr uint32_t kTextClose = 24, kTextSave = 50492, kTextReload = 59046, kTextLabel = 50801;
constexpr uint32_t kTextSaved = 50529, kTextWriteFailed = 54103, kTextNoName = 54104, kTextLeft = 55528;
constexpr uint32_t kTextSkillsOf = 58904, kTextEquipOf = 58903;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

class CTplSave : public CtlInstanceOps {
public:
    uint32_t agent = 0;
    uint32_t kind = TEMPLATE_KIND_SKILL;
    // Stays empty when the request brings its own data. It is kept after the hero leaves, for the
    // notice and for the summary's title.
    std::vector<uint16_t> agentName;
    // True once skills or equip, whichever kind asks for, holds complete data. Until then Save is
    // shown but disabled and the summary gets index 0.
    bool ready = false;
    bool editing = false;   // the window itself changes the name box
    // Gathers equipment between TemplatesEquipCaptureBegin and the record that completes it; the
    // result is then copied to equip.
    TemplatesEquipCapture capture;
    SkillTemplate skills = {};
    EquipTemplate equip = {};

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter word holds the address of the request. What is needed is copied during
        // OnAttach, so the request does not have to outlive this call.
        const auto* const request = param != nullptr ? reinterpret_cast<const TemplatesSaveRequest*>(*param) : nullptr;
        ED_ASSERT_MSG(request != nullptr && request->kind <= TEMPLATE_KIND_EQUIP, "TempltSaveWindow: no such kind");
        kind = request->kind;
        agent = request->agent;
        if (agent != 0) {
            agentName = AgentName(agent);
            ED_ASSERT_MSG(!agentName.empty(), "TempltSaveWindow: a character without a name");
            if (kind == TEMPLATE_KIND_EQUIP) {
                // Equipment is not complete yet here, so ready is left false, unlike in the skill
                // branch below, where the capture is done when the call returns.
                TemplatesEquipCaptureBegin(agent, &capture);
            } else {
                TemplatesCaptureSkills(agent, &skills);
                ready = true;
            }
        } else {
            if (kind == TEMPLATE_KIND_EQUIP) equip = request->equip;
            else skills = request->skills;
            ready = true;
        }
        Button(frame, kCloseStyle, TEMPLATES_SAVE_CLOSE, kTextClose);
        Button(frame, 0, TEMPLATES_SAVE_OPEN, kCaptionOpen);
        Button(frame, 0, TEMPLATES_SAVE_SAVE, kTextSave);
        Button(frame, 0, TEMPLATES_SAVE_RELOAD, kTextReload);
        Edit(frame, kEditStyle, TEMPLATES_SAVE_NAME, TEMPLATES_PATH_CHARS);
        const HFrame list = FrCreate(frame, 0, TEMPLATES_SAVE_LIST, TemplatesListProc, 0, nullptr);
        FrCreate(frame, kSummaryStyle, TEMPLATES_SAVE_SUMMARY, TemplatesSummaryProc, 0, nullptr);
        const HFrame label = Label(frame, kLabelStyle, TEMPLATES_SAVE_LABEL, TextEncodeId(kTextLabel));
        // The colour is passed by address. The constant has static storage, so the pointer stays
        // valid.
        FrSendMsg(label, CTL_TEXT_MSG_COLOUR, Ptr(&kLabelColour), nullptr);
        FrSendMsg(list, TEMPLATES_LIST_MSG_KIND, kind, nullptr);
        // The child procedures have run by now, so the frame is checked before the refreshes and
        // registrations that depend on it.
        if (FrIsValid(frame) == 0) return;
        RefreshButtons();
        RefreshSummary();
        FrRegisterMsg(frame, UI_MSG_HERO_DEACTIVATED);
        FrRegisterMsg(frame, UI_MSG_ITEM_EQUIP_RECORD);
    }

    std::u16string Name() const { return EditText(Child(TEMPLATES_SAVE_NAME), TEMPLATES_PATH_CHARS); }
    std::u16string Path() const
    {
        // The list fills a buffer whose size is not passed along, so it must have
        // TEMPLATES_PATH_CHARS units. Zeroing it gives an empty path if nothing is written.
        char16_t path[TEMPLATES_PATH_CHARS] = {};
        FrSendMsg(Child(TEMPLATES_SAVE_LIST), TEMPLATES_LIST_MSG_PATH, 0, path);
        return path;
    }
    TemplatesListSelection Selection() const { return ListSelection(Child(TEMPLATES_SAVE_LIST)); }
    void Select(uint32_t index, uint32_t isTemplate) const
    {
        const TemplatesListSelection s = {index, isTemplate};
        FrSendMsg(Child(TEMPLATES_SAVE_LIST), TEMPLATES_LIST_MSG_SELECT, Ptr(&s), nullptr);
    }
    void SetName(const char16_t* text)
    {
        // Makes NameChanged ignore the change notification caused by this call. The flag is a
        // plain bool and is cleared at the end, so calling this while editing is already set would
        // end the outer guard too early.
        editing = true;
        CtlEditSetText(Child(TEMPLATES_SAVE_NAME), text);
        editing = false;
    }

    void RefreshButtons() const
    {
        bool enabled = false, shown = true;
        // Without complete data the selection is not looked at: Save stays visible and disabled,
        // and Open is hidden.
        if (ready) {
            const TemplatesListSelection s = Selection();
            if (s.isTemplate != 0) {
                // For a template row the name in the box decides, not the index, so a new name can
                // be saved with no existing template picked.
                enabled = CtlEditGetLength(Child(TEMPLATES_SAVE_NAME)) != 0;
            } else {
                shown = false;
                SetCaption(Child(TEMPLATES_SAVE_OPEN), s.index == 0 ? kCaptionUp : kCaptionOpen);
            }
        }
        const HFrame save = Child(TEMPLATES_SAVE_SAVE);
        FrEnable(save, enabled ? 1 : 0);
        FrShow(save, shown ? 1 : 0);
        FrShow(Child(TEMPLATES_SAVE_OPEN), shown ? 0 : 1);
        FrRequestLayout(frame);
    }

    void RefreshSummary() const
    {
        const HFrame summary = Child(TEMPLATES_SAVE_SUMMARY);
        const std::u16string name = Name();
        // The title is the typed name if there is one, else a text naming the character, else
        // kTextNothing.
        EncodedText title = nullptr;
        if (!name.empty()) title = Literal(name.c_str());
        else if (!agentName.empty())
            title = TextEncodeIdArgs(kind == TEMPLATE_KIND_SKILL ? kTextSkillsOf : kTextEquipOf, 10, agentName.data(), 0);
        else title = TextEncodeId(kTextNothing);
        FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_OVERRIDE, Ptr(title), nullptr);
        if (!ready) FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_INDEX, 0, nullptr);
        else if (kind == TEMPLATE_KIND_SKILL) FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_SKILLS, Ptr(&skills), nullptr);
        else FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_EQUIP, Ptr(&equip), nullptr);
    }

    void Refresh() const
    {
        RefreshButtons();
        RefreshSummary();
    }

    // The name box changed: a trailing backslash picks a folder, a name
    // picks the template it would replace.
    void NameChanged()
    {
        if (editing) return;
        std::u16string text = Name();
        // The lookup covers only the folder the list is in, in the form the account client uses
        // for paths.
        const std::u16string store = TemplatesStorePath(Path().c_str());
        if (!text.empty() && text.back() == u'\\') {
            text.pop_back();
            uint32_t cursor = 0, found = 0;
            while (found == 0 && AcctCliNextTemplateFolder(kind, store.c_str(), &cursor) != 0) {
                const std::u16string folder = AcctCliGetTemplateFolderName(cursor);
                // Folder names can carry their whole path, and only the last part is compared: for
                // "Builds\Monk" the backslash is at 6 and substr(7) gives "Monk". Typing "Monk\"
                // in Builds therefore finds it.
                const size_t at = folder.rfind(u'\\');
                if (SameName(at == std::u16string::npos ? folder : folder.substr(at + 1), text)) found = cursor;
            }
            // A folder match is selected by its index, and "..\" selects {0, 0}, the way up. Any
            // other text ending in a backslash returns here and stays in the box as typed. After a
            // match the box is emptied, ready for a name in that folder.
            if (found != 0) Select(found, 0);
            else if (SameName(text, u"..")) Select(0, 0);
            else return;
            SetName(u"");
        } else {
            uint32_t cursor = 0, found = 0;
            // Here cursor is both the place to go on from and the index of the template just
            // found. The first match ends the search, and found stays 0 if there is none.
            while (found == 0 && AcctCliNextTemplateInFolder(kind, store.c_str(), &cursor) != 0)
                if (SameName(AcctCliGetTemplateName(cursor), text)) found = cursor;
            editing = true;  // the selection's own name must not overwrite what is typed
            // With no match this sends {0, 1}: no template, yet not a folder either, so
            // RefreshButtons can go on offering Save for a new name.
            Select(found, 1);
            editing = false;
        }
        Refresh();
    }

    void SaveTemplate()
    {
        const std::u16string typed = Name();
        if (typed.empty()) return;  // the save button is disabled then
        // The box holds only the last part of the name; the folder comes from the list at the
        // moment of saving.
        const std::u16string name = std::u16string(TemplatesStorePath(Path().c_str())) + typed;
        uint32_t code = ACCTCLI_CODE_DONE;
        if (kind == TEMPLATE_KIND_EQUIP) AcctCliSaveEquipmentTemplate(0, name.c_str(), &equip, &code);
        else AcctCliSaveSkillTemplate(0, name.c_str(), &skills, &code);
        // Separates a success, a file error and every other code, which shares kTextNoName. As
        // code starts as DONE, a call that leaves it alone counts as saved.
        const uint32_t text = code == ACCTCLI_CODE_DONE ? kTextSaved : code == ACCTCLI_CODE_FILE ? kTextWriteFailed : kTextNoName;
        const std::u16string shown = Path() + typed;
        Chat(TextEncodeIdArgs(text, 10, TemplatesGetKindText(0, kind), 8, shown.c_str(), 0));
        // Last, because the save and the chat line use members of this window. It closes the
        // window after a failure too.
        FrDestroy(frame);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case TEMPLATES_SAVE_CLOSE:
            if (note->code == kButtonClicked) FrDestroy(frame);
            return;
        case TEMPLATES_SAVE_OPEN:
            if (note->code == kButtonClicked) FrSendMsg(Child(TEMPLATES_SAVE_LIST), TEMPLATES_LIST_MSG_OPEN, 0, nullptr);
            return;
        case TEMPLATES_SAVE_SAVE:
            if (note->code == kButtonClicked) SaveTemplate();
            return;
        case TEMPLATES_SAVE_RELOAD:
            if (note->code == kButtonClicked) FrSendMsg(Child(TEMPLATES_SAVE_LIST), TEMPLATES_LIST_MSG_RELOAD, 0, nullptr);
            return;
        case TEMPLATES_SAVE_NAME:
            // Enter presses whichever of Save and Open is visible. After typing "Monk\" that is
            // Open, so Enter goes into the folder just selected. Escape only gives up the focus
            // and leaves the window open.
            if (note->code == CTL_EDIT_CHANGED) NameChanged();
            else if (note->code == CTL_EDIT_ENTER)
                Press(FrIsShown(Child(TEMPLATES_SAVE_SAVE)) != 0 ? Child(TEMPLATES_SAVE_SAVE) : Child(TEMPLATES_SAVE_OPEN));
            else if (note->code == CTL_EDIT_ESCAPE) FrSetFocus(0);
            return;
        case TEMPLATES_SAVE_LIST:
            if (note->code == TEMPLATES_LIST_LET_GO) {
                Refresh();
            } else if (note->code == TEMPLATES_LIST_ACTIVATED) {
                Press(Child(TEMPLATES_SAVE_SAVE));
            } else if (note->code == TEMPLATES_LIST_SELECTED) {
                const auto* const s = reinterpret_cast<const TemplatesListSelection*>(note->arg);
                // Skipped while NameChanged is selecting, or the found template's name would
                // replace the typed one. A template picked by hand fills the box, a folder empties
                // it, and the way up, index 0, leaves it as it is.
                if (s != nullptr && !editing) {
                    if (s->isTemplate != 0) SetName(AcctCliGetTemplateName(s->index));
                    else if (s->index != 0) SetName(u"");
                }
                Refresh();
            }
            return;
        default: return;
        }
    }

    void OnUiMsg(uint32_t message, uintptr_t arg)
    {
        if (message == UI_MSG_ITEM_EQUIP_RECORD) {
            const auto* const words = FrUiArg<UI_MSG_ITEM_EQUIP_RECORD>(arg);
            // Records that come after completion are ignored, so the captured equipment does not
            // change while the player picks a name. The copy below is made only once
            // TemplatesEquipCaptureReceive reports true.
            if (ready || words == nullptr || !TemplatesEquipCaptureReceive(&capture, message, words->w[0])) return;
            equip = capture.equip;
            ready = true;
            Refresh();
        } else if (message == UI_MSG_HERO_DEACTIVATED) {
            const auto* const hero = FrUiArg<UI_MSG_HERO_DEACTIVATED>(arg);
            // With agent 0 there is no character to lose: either the data came with the request or
            // the hero has already left.
            if (hero == nullptr || agent == 0 || hero->agent != agent) return;
            agent = 0;
            // Data that is already complete no longer depends on the character and can still be
            // saved. Only an unfinished equipment capture needs the notice.
            if (ready) return;
            // The record asked for can no longer complete the template.
            capture.inventory = 0;
            Notice(frame, TEMPLATES_SAVE_NOTICE, kTextLeft, agentName.data());
            FrSendMsg(Child(TEMPLATES_SAVE_LIST), TEMPLATES_LIST_MSG_AGENT, 0, nullptr);
            RefreshButtons();
        }
    }

    void Lay(float* r, float* total)
    {
        const float tallest = ButtonRow(r, {Child(TEMPLATES_SAVE_CLOSE), Child(TEMPLATES_SAVE_SAVE), Child(TEMPLATES_SAVE_OPEN)},
                                        {Child(TEMPLATES_SAVE_RELOAD)}, total);
        MarginsLayInset(MARGINS_BOTTOM, r, tallest + 2, total);
        // The name row: the label, then the box filling the rest.
        const HFrame label = Child(TEMPLATES_SAVE_LABEL), box = Child(TEMPLATES_SAVE_NAME);
        float labelSize[2] = {}, boxSize[2] = {};
        const float offer[2] = {r[2] - r[0], r[3] - r[1]};
        // Both are measured first, because the row's height is the larger of the two: a label 14
        // high and a box 20 high give 20 for both.
        FrMeasure(label, offer, labelSize);
        FrMeasure(box, offer, boxSize);
        const float rowHeight = std::max(labelSize[1], boxSize[1]);
        // A null total marks the placing pass; when measuring, nothing is moved. The row stands on
        // r[1], the bottom edge that the button row has just raised.
        if (total == nullptr) {
            const float labelAt[2] = {r[0], r[1]}, labelExtent[2] = {labelSize[0], rowHeight};
            FrSetPos(label, labelAt, labelExtent);
            const float boxAt[2] = {r[0] + labelSize[0] + 4, r[1]};
            // The box gets what the label and a gap of 4 leave: with r from 0 to 300 and a label
            // 60 wide, it starts at 64 and is 236 wide. The clamp keeps the width from going
            // negative in a narrow window.
            const float boxExtent[2] = {std::max(0.0f, r[2] - r[0] - labelSize[0] - 4), rowHeight};
            FrSetPos(box, boxAt, boxExtent);
        }
        // Runs in both passes, so the measured height includes the row. A row of 20 takes 23 from
        // the bottom before the summary and the list are laid out.
        MarginsLayInset(MARGINS_BOTTOM, r, rowHeight + 3, total);
        SummaryAndList(frame, Child(TEMPLATES_SAVE_SUMMARY), 4, Child(TEMPLATES_SAVE_NOTICE), Child(TEMPLATES_SAVE_LIST), r,
                       total);
    }
    void OnClientSize(uintptr_t arg) override
    {
        MeasureThenPlace(arg, [this](float* r, float* total) { Lay(r, total); });
    }
};

} // namespace

uint32_t TempltSaveWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Names the same two messages that OnAttach registers. They reach OnUiMsg through this
    // wrapper, so the two places have to be changed together.
    return WindowProc<CTplSave, UI_MSG_ITEM_EQUIP_RECORD, UI_MSG_HERO_DEACTIVATED>(record, arg, out);
}

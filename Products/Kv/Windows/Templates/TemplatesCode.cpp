// TemplatesCode: the template code window. It shows a template as its code
// and turns a typed or pasted code back into a template, which it can put
// on the own character, hand to the save window or insert into the chat
// as "[name;code]".
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/Windows/Templates/TemplatesHelpers.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"
#include "Products/Kv/Windows/Templates/TemplatesWindowParts.h"
#include "Products/Kv/Windows/Templates/TemplatesWindows.h"

using namespace templates_parts;

namespace {

constexpr uint32_t kCloseStyle = 0x8300, kCodeStyle = 0x300, kNameStyle = 0x8300, kSummaryStyle = 0x300;
constexpr uint32_t kLabelStyle = 0x8300;
constexpr uint32_t kTextClose = 24, kTextApply = 50491, kTextSave = 50492, kTextChat = 59954;
constexpr uint32_t kTextCodeLabel = 59956, kTextNameLabel = 50801;
constexpr uint32_t kTextSkillsOf = 58904, kTextEquipOf = 58903, kTextDefaultSkills = 44160, kTextDefaultEquip = 59955;
// FillBoxes passes this key with its text request and OnTextReady compares it, so an answer to
// another request does not end up in the name box.
constexpr uint32_t kNameTag = 5;
// Used both to create the code box and to read it back in Decode; the two uses have to agree or a
// long code would be cut.
constexpr uint32_t kCodeChars = 1024;
constexpr uint32_t kSealedVariant = 3068, kSealedBase = 411;
constexpr float kBoxWidth = 300, kButtonMinWidth = 100;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Encodes the member that belongs to the kind; a kind other than equipment goes to the skill
// encoder. An encoder that leaves the array empty gives an empty string, because Data() of an
// empty array need not point at a terminated text.
std::u16string CodeOf(uint32_t kind, const SkillTemplate& skills, const EquipTemplate& equip)
{
    TArray<char16_t> text;
    if (kind == TEMPLATE_KIND_EQUIP) AcctCliEquipmentToCode(&equip, &text);
    else AcctCliSkillToCode(&skills, &text);
    return text.Count() != 0 ? std::u16string(text.Data()) : std::u16string();
}

// The window starts in one of two ways. With an agent it captures that character's template and
// fills the code box from it; without one it takes name and code from the request and decodes
// them. From then on the code box is the source: a change in either box runs Decode, which refills
// skills or equip, sets the buttons and refreshes the summary. Apply, Save and the chat button
// work from those members, not from the typed code.
class CTplCode : public CtlInstanceOps {
public:
    EquipTemplate equip = {};
    SkillTemplate skills = {};
    // Filled, and asserted non-empty, when agent is not 0. Code that passes data() as a text
    // argument must stay on paths where agent is set.
    std::vector<uint16_t> agentName;
    uint32_t agent = 0;
    // False while the window has no template to show, as when it waits for an equipment record.
    // Decode sets it too, so a code decoded before the record arrives is not overwritten by it.
    bool ready = false;
    uint32_t kind = TEMPLATE_KIND_NONE;
    TemplatesEquipCapture capture;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // The parameter points at a word that holds the request's address. The request is read during
    // this call and no pointer to it is kept in the window.
    void OnAttach(const uintptr_t* param) override
    {
        const auto* const request = param != nullptr ? reinterpret_cast<const TemplatesCodeRequest*>(*param) : nullptr;
        ED_ASSERT_MSG(request != nullptr && request->kind <= TEMPLATE_KIND_EQUIP, "TempltCodeWindow: no such kind");
        kind = request->kind;
        agent = request->agent;
        if (agent != 0) {
            agentName = AgentName(agent);
            ED_ASSERT_MSG(!agentName.empty(), "TempltCodeWindow: a character without a name");
        }
        Button(frame, kCloseStyle, TEMPLATES_CODE_CLOSE, kTextClose);
        Button(frame, 0, TEMPLATES_CODE_APPLY, kTextApply);
        Button(frame, 0, TEMPLATES_CODE_SAVE, kTextSave);
        Button(frame, 0, TEMPLATES_CODE_CHAT, kTextChat);
        Edit(frame, kCodeStyle, TEMPLATES_CODE_CODE, kCodeChars);
        Edit(frame, kNameStyle, TEMPLATES_CODE_NAME, TEMPLATES_PATH_CHARS);
        const HFrame summary = FrCreate(frame, kSummaryStyle, TEMPLATES_CODE_SUMMARY, TemplatesSummaryProc, 0, nullptr);
        FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_AGENT, agent, nullptr);
        Label(frame, kLabelStyle, TEMPLATES_CODE_CODE_LABEL, TextEncodeId(kTextCodeLabel));
        Label(frame, kLabelStyle, TEMPLATES_CODE_NAME_LABEL, TextEncodeId(kTextNameLabel));
        // The buttons start disabled and UpdateButtons enables them. A window waiting for an
        // equipment record therefore offers nothing to apply, save or send.
        for (const int32_t id : {TEMPLATES_CODE_APPLY, TEMPLATES_CODE_SAVE, TEMPLATES_CODE_CHAT}) FrEnable(Child(id), 0);
        if (agent != 0) {
            if (kind == TEMPLATE_KIND_EQUIP) {
                // Skills can be read at once, but equipment has to be requested; ready stays false
                // here and OnUiMsg finishes the job when the record comes.
                TemplatesEquipCaptureBegin(agent, &capture);
            } else {
                TemplatesCaptureSkills(agent, &skills);
                ready = true;
            }
            if (ready) FillBoxes();
        } else {
            const char16_t* const name = request->name != nullptr ? request->name : u"";
            FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_NAME, Ptr(name), nullptr);
            CtlEditSetText(Child(TEMPLATES_CODE_NAME), name);
            CtlEditSetText(Child(TEMPLATES_CODE_CODE), request->code.Count() != 0 ? request->code.Data() : u"");
            // Runs after both boxes are filled, since UpdateButtons looks at the length of the
            // name as well as at the code.
            Decode();
        }
        // The calls above may have ended the frame; nothing further may be sent to it or
        // registered on it then.
        if (FrIsValid(frame) == 0) return;
        UpdateSummary();
        FrRegisterMsg(frame, UI_MSG_ITEM_EQUIP_RECORD);
        FrRegisterMsg(frame, UI_MSG_PARTY_BUSY);
    }

    // The reverse of Decode: writes the held template into the code box. A default name is
    // requested for the player's own character alone and reaches the name box through OnTextReady;
    // for another character the name is left to the user.
    void FillBoxes()
    {
        CtlEditSetText(Child(TEMPLATES_CODE_CODE), CodeOf(kind, skills, equip).c_str());
        if (agent == CharCliGetPlayerAgentId())
            FrRequestText(frame,
                          TextEncodeIdArgs(kind == TEMPLATE_KIND_SKILL ? kTextDefaultSkills : kTextDefaultEquip, 10,
                                           agentName.data(), 0),
                          kNameTag);
        UpdateButtons(true);
    }

    // The order matters: UpdateButtons clears the templates when the code is invalid, and
    // UpdateSummary then shows the cleared state instead of the template of an earlier code. An
    // invalid code still sets ready, because the box has been evaluated.
    void Decode()
    {
        const std::u16string code = EditText(Child(TEMPLATES_CODE_CODE), kCodeChars);
        // The decoders want a place for their result code; the decision here rests on their return
        // value.
        uint32_t result = ACCTCLI_CODE_DONE;
        const bool valid = kind == TEMPLATE_KIND_EQUIP ? AcctCliCodeToEquipment(code.c_str(), &equip, &result) != 0
                                                       : AcctCliCodeToSkill(code.c_str(), &skills, &result) != 0;
        UpdateButtons(valid);
        ready = true;
        UpdateSummary();
    }

    // Save needs a valid template, the chat button also a name, and Apply also a template that
    // fits the player. An invalid code empties both templates, so no leftover can be shown or used
    // later.
    void UpdateButtons(bool valid)
    {
        bool fits = false;
        // The fit is tested against the player and not against agent, since Apply puts the
        // template on the player even if it was captured from someone else. Player 0 is kept out
        // because the checks assert a non-zero agent.
        const uint32_t player = CharCliGetPlayerAgentId();
        if (valid && player != 0) {
            if (kind == TEMPLATE_KIND_EQUIP) fits = TemplatesCheckEquipment(player, &equip, nullptr, nullptr) != 0;
            else fits = !PyCliIsBusy() && TemplatesCheckSkills(player, &skills, nullptr) != 0;
        }
        FrEnable(Child(TEMPLATES_CODE_APPLY), valid && fits ? 1 : 0);
        FrEnable(Child(TEMPLATES_CODE_SAVE), valid ? 1 : 0);
        FrEnable(Child(TEMPLATES_CODE_CHAT), valid && CtlEditGetLength(Child(TEMPLATES_CODE_NAME)) != 0 ? 1 : 0);
        if (!valid) {
            equip = {};
            skills = {};
        }
    }

    void UpdateSummary() const
    {
        const HFrame summary = Child(TEMPLATES_CODE_SUMMARY);
        // A template taken from a character is titled with that character's name; one from a
        // request keeps the name sent in OnAttach.
        if (agent != 0)
            FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_OVERRIDE,
                      Ptr(TextEncodeIdArgs(kind == TEMPLATE_KIND_SKILL ? kTextSkillsOf : kTextEquipOf, 10, agentName.data(), 0)),
                      nullptr);
        if (!ready) FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_INDEX, 0, nullptr);
        else if (kind == TEMPLATE_KIND_SKILL) FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_SKILLS, Ptr(&skills), nullptr);
        else FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_EQUIP, Ptr(&equip), nullptr);
        FrInvalidate(frame);
    }

    // Stores nothing itself: it broadcasts a request with a copy of the template. The request
    // lives on the stack, so a receiver must copy what it wants to keep.
    void Save() const
    {
        TemplatesSaveRequest request{};
        request.kind = kind;
        request.agent = 0;
        if (kind == TEMPLATE_KIND_EQUIP) request.equip = equip;
        else request.skills = skills;
        FrUiBroadcast<TEMPLATES_MSG_SAVE>(request);
    }

    void InsertIntoChat() const
    {
        // Works on a copy, so replacing the skill ids leaves the window's own template as it is.
        SkillTemplate stored = skills;
        if (kind == TEMPLATE_KIND_SKILL)
            for (uint32_t& skill : stored.skills) {
                // The base id is looked up first and the special case tested on its result, so a
                // skill that is 3068 or resolves to 3068 is written as 411.
                skill = TemplatesSkillBaseId(skill);
                if (skill == kSealedVariant) skill = kSealedBase;
            }
        // Encoded anew from the template, so the replaced ids get into the text. The name "Foo"
        // and the code "abc" give "[Foo;abc]".
        const std::u16string code = CodeOf(kind, stored, equip);
        const std::u16string name = EditText(Child(TEMPLATES_CODE_NAME), TEMPLATES_PATH_CHARS);
        const std::u16string text = u"[" + name + u";" + code + u"]";
        FrUiBroadcast<GMCHAT_BC_INSERT_TEXT>(text.c_str());
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case TEMPLATES_CODE_CLOSE:
            if (note->code == kButtonClicked) FrDestroy(frame);
            return;
        case TEMPLATES_CODE_APPLY:
            if (note->code != kButtonClicked) return;
            // Both functions assert the fit that UpdateButtons tested before enabling the button,
            // so the two conditions have to stay in step.
            if (kind == TEMPLATE_KIND_EQUIP) TemplatesApplyEquipment(CharCliGetPlayerAgentId(), &equip);
            else TemplatesApplySkills(CharCliGetPlayerAgentId(), &skills);
            return;
        case TEMPLATES_CODE_SAVE:
            if (note->code == kButtonClicked) Save();
            return;
        case TEMPLATES_CODE_CHAT:
            if (note->code == kButtonClicked) InsertIntoChat();
            return;
        case TEMPLATES_CODE_CODE:
        case TEMPLATES_CODE_NAME:
            // The name box leads here too, because the chat button depends on whether a name is
            // present.
            if (note->code == CTL_EDIT_CHANGED) Decode();
            return;
        default: return;
        }
    }

    void OnTextReady(uintptr_t arg) override
    {
        // This local is the message and hides the member flag of the same name.
        const auto* const ready = reinterpret_cast<const FrTextReadyMsg*>(arg);
        if (ready != nullptr && ready->key == kNameTag && ready->text != nullptr)
            CtlEditSetText(Child(TEMPLATES_CODE_NAME), ready->text);
    }

    void OnUiMsg(uint32_t message, uintptr_t arg)
    {
        if (message == UI_MSG_PARTY_BUSY) {
            // Whether the player is busy decides if skills can be applied, so the code is
            // evaluated again to bring the Apply button up to date.
            Decode();
            return;
        }
        const auto* const words = FrUiArg<UI_MSG_ITEM_EQUIP_RECORD>(arg);
        // The receive call stands last, so it runs just for an equipment window still waiting. A
        // record of another inventory makes it return false and the window goes on waiting.
        if (ready || kind != TEMPLATE_KIND_EQUIP || agent == 0 || words == nullptr ||
            !TemplatesEquipCaptureReceive(&capture, message, words->w[0]))
            return;
        equip = capture.equip;
        ready = true;
        FillBoxes();
        UpdateSummary();
    }

    // A row: the label at the left (at least as tall as the box), the box
    // of 300 beside it.
    void Row(float* r, HFrame label, HFrame box, float* total)
    {
        const float f = FrGetFontHeight(frame) / 2;
        float boxSize[2] = {};
        const float offer[2] = {kBoxWidth, r[3] - r[1]};
        // The box is measured before the label is laid, because its height is the label's minimum.
        FrMeasure(box, offer, boxSize);
        float row[4] = {r[0], r[1], r[2], r[3]};
        MarginsSpec labelDesc = {MARGINS_SPEC_HEIGHT_AT_LEAST, 0, boxSize[1], 0, 0, 0, 0};
        float rowTotal[2] = {};
        MarginsLay(label, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, row, total != nullptr ? rowTotal : nullptr,
                   &labelDesc);
        MarginsLayInset(MARGINS_LEFT, row, f, total != nullptr ? rowTotal : nullptr);
        MarginsSpec boxDesc = {MARGINS_SPEC_WIDTH, kBoxWidth, 0, 0, 0, 0, 0};
        MarginsLay(box, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, row, total != nullptr ? rowTotal : nullptr, &boxDesc);
        // The row is as high as the taller part: a box of 20 beside a label of 24 takes 24 from
        // the top of r. The parts were laid in the copy, so r loses nothing else.
        const float height = std::max(boxSize[1], labelDesc.resultHeight);
        if (total != nullptr) {
            total[0] = std::max(total[0], rowTotal[0]);
            total[1] += std::max(height, rowTotal[1]);
        }
        MarginsInset(MARGINS_TOP, r, height);
    }

    // Each step takes its part off r, so the order of the calls is the order from top to bottom. A
    // non-null total also collects the size: the widest row and the sum of the heights.
    void Lay(float* r, float* total)
    {
        const float f = FrGetFontHeight(frame) / 2;
        MarginsSpec limit = {MARGINS_SPEC_WIDTH_AT_MOST, kBoxWidth, 0, 0, 0, 0, 0};
        // The width limit applies just while a skill summary is being measured, so that it does
        // not ask for more than 300; when placed it fills the width there is.
        MarginsLay(Child(TEMPLATES_CODE_SUMMARY), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total,
                   total != nullptr && kind == TEMPLATE_KIND_SKILL ? &limit : nullptr);
        MarginsLayInset(MARGINS_TOP, r, f, total);
        Row(r, Child(TEMPLATES_CODE_NAME_LABEL), Child(TEMPLATES_CODE_NAME), total);
        MarginsLayInset(MARGINS_TOP, r, f, total);
        Row(r, Child(TEMPLATES_CODE_CODE_LABEL), Child(TEMPLATES_CODE_CODE), total);
        MarginsLayInset(MARGINS_TOP, r, f, total);
        float buttons[2] = {};
        // Laid from the right edge inwards, so Close ends up rightmost and the chat button
        // leftmost. With a font height of 16 the gap is 8 and the row takes at least 4 * 100 + 4 *
        // 8 = 432.
        for (const int32_t id : {TEMPLATES_CODE_CLOSE, TEMPLATES_CODE_SAVE, TEMPLATES_CODE_APPLY, TEMPLATES_CODE_CHAT}) {
            MarginsSpec desc = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonMinWidth, 0, 0, 0, 0, 0};
            MarginsLay(Child(id), MARGINS_TOP | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, r, total != nullptr ? buttons : nullptr,
                       &desc);
            MarginsLayInset(MARGINS_RIGHT, r, f, total != nullptr ? buttons : nullptr);
        }
        if (total != nullptr) {
            total[0] = std::max(total[0], buttons[0]);
            total[1] += buttons[1];
        }
    }
    // Sizing and measuring share Lay, so the size asked for matches what is placed.
    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
};

} // namespace

// The two messages named here are those OnAttach registers and OnUiMsg handles; keep the three
// places in step.
uint32_t TempltCodeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return WindowProc<CTplCode, UI_MSG_ITEM_EQUIP_RECORD, UI_MSG_PARTY_BUSY>(record, arg, out);
}

// TemplatesLoad: the load window. It puts a stored template on a character
// after checking that the template fits.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Templates/TemplatesHelpers.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"
#include "Products/Kv/Windows/Templates/TemplatesWindowParts.h"
#include "Products/Kv/Windows/Templates/TemplatesWindows.h"

using namespace templates_parts;

namespace {

// Runs the window that puts a stored template on one character. OnAttach takes the kind and the
// character from a request, builds the buttons, the list and the summary, and tells the last two
// whom they serve. From then on the list's notifications drive the window: a change of selection
// makes RefreshButtons test the template against the character and switch Load or Open, and a
// click on Load runs LoadTemplate, which applies the template, reports in chat and closes the
// window. The character's id is shared by these steps and turns 0 once that hero leaves, which
// keeps Load disabled from then on.
constexpr uint32_t kSummaryStyle = 0x500;
constexpr uint32_t kTextClose = 24, kTextLoad = 50491, kTextReload = 59046, kTextLeft = 54099;
constexpr uint32_t kTextLoaded = 50524, kTextInvalid = 54096, kTextUnreadable = 54097, kTextFailed = 54098;


class CTplLoad : public CtlInstanceOps {
public:
    uint32_t kind = TEMPLATE_KIND_SKILL;
    uint32_t agent = 0;
    // Copied while the character is known, so the notice in OnUiMsg can still name it after agent
    // has been set to 0.
    std::vector<uint16_t> agentName;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter word holds the address of the request. Its kind and agent are copied below
        // and the pointer is not kept, so the request has to last only until OnAttach returns.
        const auto* const request = param != nullptr ? reinterpret_cast<const TemplatesLoadRequest*>(*param) : nullptr;
        ED_ASSERT_MSG(request != nullptr && request->kind <= TEMPLATE_KIND_EQUIP && request->agent != 0,
                      "TempltLoadWindow: a request without a kind or a character");
        kind = request->kind;
        agent = request->agent;
        agentName = AgentName(agent);
        ED_ASSERT_MSG(!agentName.empty(), "TempltLoadWindow: a character without a name");
        Button(frame, 0, TEMPLATES_LOAD_CLOSE, kTextClose);
        Button(frame, 0, TEMPLATES_LOAD_LOAD, kTextLoad);
        Button(frame, 0, TEMPLATES_LOAD_OPEN, kCaptionOpen);
        Button(frame, 0, TEMPLATES_LOAD_RELOAD, kTextReload);
        const HFrame list = FrCreate(frame, 0, TEMPLATES_LOAD_LIST, TemplatesListProc, 0, nullptr);
        const HFrame summary = FrCreate(frame, kSummaryStyle, TEMPLATES_LOAD_SUMMARY, TemplatesSummaryProc, 0, nullptr);
        FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_AGENT, agent, nullptr);
        FrSendMsg(list, TEMPLATES_LIST_MSG_AGENT, agent, nullptr);
        FrSendMsg(list, TEMPLATES_LIST_MSG_KIND, kind, nullptr);
        // Creating the children and sending them messages runs other window procedures, so the
        // frame is checked again before its buttons are touched or messages are registered on it.
        if (FrIsValid(frame) == 0) return;
        RefreshButtons();
        FrRegisterMsg(frame, UI_MSG_HERO_DEACTIVATED);
        FrRegisterMsg(frame, UI_MSG_PARTY_BUSY);
    }

    TemplatesListSelection Selection() const { return ListSelection(Child(TEMPLATES_LOAD_LIST)); }

    void RefreshButtons() const
    {
        bool enabled = false, shown = true;
        EncodedText explanation = nullptr;
        const TemplatesListSelection s = Selection();
        // The selection is read as a pair. A template flag with index 0 means no template is
        // picked: Load stays visible but disabled. Without the flag, index 0 is the way up and
        // another index is a folder, and Open replaces Load with the matching caption. With agent
        // 0 a picked template ends like no template, with Load shown and disabled.
        if (s.isTemplate != 0 && s.index != 0 && agent != 0) {
            uint32_t code = ACCTCLI_CODE_DONE, flags = 0;
            // The template's own stored kind picks the check here, while LoadTemplate goes by the
            // window's kind.
            const uint32_t stored = AcctCliGetTemplateKind(s.index);
            ED_ASSERT_MSG(stored <= TEMPLATE_KIND_EQUIP, "TempltLoadWindow: a template of no known kind");
            if (stored == TEMPLATE_KIND_EQUIP) {
                EquipTemplate equip = {};
                uint32_t profession = TEMPLATES_PROFESSION_ANY;
                if (AcctCliGetEquipmentTemplate(s.index, &equip, &code) != 0) {
                    enabled = TemplatesCheckEquipment(agent, &equip, &flags, &profession) != 0;
                    // The problem text is fetched only when the check itself refuses the template.
                    // If the template cannot be read, Load is disabled too, but without a tip.
                    if (!enabled) explanation = TemplatesGetProblemText(agent, flags, profession, 0);
                }
            } else {
                SkillTemplate skills = {};
                if (AcctCliGetSkillTemplate(s.index, &skills, &code) != 0) {
                    enabled = TemplatesCheckSkills(agent, &skills, &flags) != 0;
                    if (!enabled) explanation = TemplatesGetProblemText(agent, flags, skills.primary, skills.secondary);
                    // Being busy blocks skill templates but not equipment. It comes after the
                    // explanation is chosen, so a skill build that fits is disabled without a tip.
                    if (PyCliIsBusy()) enabled = false;
                }
            }
        } else if (s.isTemplate == 0) {
            shown = false;
            SetCaption(Child(TEMPLATES_LOAD_OPEN), s.index == 0 ? kCaptionUp : kCaptionOpen);
        }
        const HFrame load = Child(TEMPLATES_LOAD_LOAD);
        FrEnable(load, enabled ? 1 : 0);
        FrShow(load, shown ? 1 : 0);
        FrShow(Child(TEMPLATES_LOAD_OPEN), shown ? 0 : 1);
        // The tip's size is in bytes and includes the terminator: a text of 5 units gives (5 + 1)
        // * 2 = 12.
        if (explanation != nullptr) FrSetTip(load, 0, UiTipProc, explanation, (TextLength(explanation) + 1) * 2);
        else FrClearTip(load);
        FrRequestLayout(frame);
    }

    void LoadTemplate()
    {
        const TemplatesListSelection s = Selection();
        ED_ASSERT_MSG(s.isTemplate != 0 && s.index != 0, "TempltLoadWindow: loading without a template");
        uint32_t code = ACCTCLI_CODE_DONE;
        bool put = false;
        if (kind == TEMPLATE_KIND_EQUIP) {
            EquipTemplate equip = {};
            if (AcctCliGetEquipmentTemplate(s.index, &equip, &code) != 0) {
                TemplatesApplyEquipment(agent, &equip);
                put = true;
            }
        } else {
            SkillTemplate skills = {};
            if (AcctCliGetSkillTemplate(s.index, &skills, &code) != 0) {
                TemplatesApplySkills(agent, &skills);
                put = true;
            }
        }
        // A template that was read and applied gives the loaded text whatever code holds. The code
        // matters only when reading failed, and one that is neither INVALID nor FILE gives the
        // general failure text.
        const uint32_t text = put ? kTextLoaded
                              : code == ACCTCLI_CODE_INVALID ? kTextInvalid
                              : code == ACCTCLI_CODE_FILE    ? kTextUnreadable
                                                             : kTextFailed;
        // The arguments are pairs of a number and a text, closed by a single 0.
        Chat(TextEncodeIdArgs(text, 10, agentName.data(), 11, TemplatesGetKindText(0, kind), 9,
                              AcctCliGetTemplateName(s.index), 0));
        // Comes last because the chat line above still uses agentName, a member of this window.
        // The window closes after a failed load as well.
        FrDestroy(frame);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        const HFrame list = Child(TEMPLATES_LOAD_LIST);
        switch (note->childId) {
        case TEMPLATES_LOAD_CLOSE:
            if (note->code == kButtonClicked) FrDestroy(frame);
            return;
        case TEMPLATES_LOAD_LOAD:
            if (note->code == kButtonClicked) LoadTemplate();
            return;
        case TEMPLATES_LOAD_OPEN:
            if (note->code == kButtonClicked) FrSendMsg(list, TEMPLATES_LIST_MSG_OPEN, 0, nullptr);
            return;
        case TEMPLATES_LOAD_RELOAD:
            if (note->code == kButtonClicked) FrSendMsg(list, TEMPLATES_LIST_MSG_RELOAD, 0, nullptr);
            return;
        case TEMPLATES_LOAD_LIST:
            if (note->code == TEMPLATES_LIST_LET_GO) {
                RefreshButtons();
                FrSendMsg(Child(TEMPLATES_LOAD_SUMMARY), TEMPLATES_SUMMARY_MSG_INDEX, 0, nullptr);
            } else if (note->code == TEMPLATES_LIST_ACTIVATED) {
                // Activating a row goes through the Load button instead of calling LoadTemplate,
                // whose assertion demands a picked template.
                Press(Child(TEMPLATES_LOAD_LOAD));
            } else if (note->code == TEMPLATES_LIST_SELECTED) {
                RefreshButtons();
                // The note's argument is the address of the new selection. A folder sends no index
                // to the summary from here.
                const auto* const s = reinterpret_cast<const TemplatesListSelection*>(note->arg);
                if (s != nullptr && s->isTemplate != 0)
                    FrSendMsg(Child(TEMPLATES_LOAD_SUMMARY), TEMPLATES_SUMMARY_MSG_INDEX, s->index, nullptr);
            }
            return;
        default: return;
        }
    }

    void OnUiMsg(uint32_t message, uintptr_t arg)
    {
        if (message == UI_MSG_HERO_DEACTIVATED) {
            const auto* const hero = FrUiArg<UI_MSG_HERO_DEACTIVATED>(arg);
            // The message can concern another hero, and a second one for the same hero finds agent
            // already 0, so the notice appears at most once.
            if (hero == nullptr || agent == 0 || hero->agent != agent) return;
            agent = 0;
            Notice(frame, TEMPLATES_LOAD_NOTICE, kTextLeft, agentName.data());
            FrSendMsg(Child(TEMPLATES_LOAD_LIST), TEMPLATES_LIST_MSG_AGENT, 0, nullptr);
            FrSendMsg(Child(TEMPLATES_LOAD_SUMMARY), TEMPLATES_SUMMARY_MSG_AGENT, 0, nullptr);
        }
        // UI_MSG_PARTY_BUSY needs nothing but this refresh, because RefreshButtons asks
        // PyCliIsBusy afresh each time.
        RefreshButtons();
    }

    void Lay(float* r, float* total)
    {
        const float tallest = ButtonRow(r, {Child(TEMPLATES_LOAD_CLOSE), Child(TEMPLATES_LOAD_LOAD), Child(TEMPLATES_LOAD_OPEN)},
                                        {Child(TEMPLATES_LOAD_RELOAD)}, total);
        // The button row's height plus 1 is taken off the bottom before the summary and list share
        // the rest: a row 20 high takes 21.
        MarginsLayInset(MARGINS_BOTTOM, r, tallest + 1, total);
        SummaryAndList(frame, Child(TEMPLATES_LOAD_SUMMARY), 3, Child(TEMPLATES_LOAD_NOTICE), Child(TEMPLATES_LOAD_LIST), r,
                       total);
    }
    void OnClientSize(uintptr_t arg) override
    {
        MeasureThenPlace(arg, [this](float* r, float* total) { Lay(r, total); });
    }
};

} // namespace

uint32_t TempltLoadWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The messages named here are the two that OnAttach registers. OnUiMsg is not an override and
    // is reached through this wrapper, so a new message has to be added in both places.
    return WindowProc<CTplLoad, UI_MSG_HERO_DEACTIVATED, UI_MSG_PARTY_BUSY>(record, arg, out);
}

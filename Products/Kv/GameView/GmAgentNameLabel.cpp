// The agent name label (see GmAgentNameLabel.h): a name text and a
// profession line, both marked-up texts, bound to a control instance.
#include "Products/Kv/GameView/GmAgentNameLabel.h"

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/GdCliName.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChar.h"

namespace {

// Keeps one agent's or player's name and profession line on screen in two child texts.
// GmAgentNameLabelProc takes the control messages: ShowAgent clears the label, stores the new ids
// and refreshes both texts from the client state. Character broadcasts go through GmCharMsgAgent
// and refresh a text when they name the stored agent. A freeze bit in flags stops the two refresh
// methods, while texts sent directly are still shown. The profession line is built by free
// functions that need no label.
constexpr uint32_t kTextStyle = 0xB00;
constexpr uint32_t kTextEffects = 16;
constexpr uint32_t kCharacterType = 219;
constexpr uint32_t kGadgetType = 512;
constexpr uint32_t kItemType = 1024;
constexpr uint32_t kItemNameFlags = 255;

// A profession's name text; a profession outside 1-10 (server data) is none.
EncodedText ProfessionName(uint32_t profession)
{
    return TextEncodeId(ConstGetProfessionValueA(profession));
}

// Keeps 0 to 10 and turns anything larger into 0, so the caller's tests for "no profession" also
// cover bad values. 10 passes unchanged; 11 is logged and becomes 0.
uint32_t CleanProfession(uint32_t profession)
{
    if (profession <= 10) return profession;
    LogMsg(LOG_LEVEL_ERROR, "GmAgentNameLabel: profession %u out of range, shown as none", profession);
    return 0;
}

// A null pointer and a text that ends at once both count as no text.
bool HasText(EncodedText text)
{
    return text != nullptr && text[0] != 0;
}

class CNameLabel : public CtlInstanceOps {
public:
    uint32_t agent = 0;
    // When not 0, the name comes from the player number and not from the agent.
    uint32_t player = 0;
    uint32_t flags = 0;   // bit 0: frozen

    // Testing against a mask of all ones hands back the whole style word, so one read serves
    // several bit tests.
    uint32_t Style() const { return FrTestStyle(frame, 0xFFFFFFFFu); }
    HFrame Name() const { return FrGetChildById(frame, GMLABEL_CHILD_NAME); }
    HFrame Professions() const { return FrGetChildById(frame, GMLABEL_CHILD_PROFESSIONS); }
    bool Frozen() const { return (flags & 1) != 0; }

    void OnAttach(const uintptr_t*) override
    {
        const uint32_t style = Style();
        // The profession child is made for every style, so Professions() is used without a test.
        // The name child is missing under GMLABEL_NO_NAME, which is why users of Name() check for
        // 0.
        HFrame line = FrCreate(frame, kTextStyle, GMLABEL_CHILD_PROFESSIONS, CtlTextMlProc, 0, nullptr);
        SetupText(line);
        if ((style & GMLABEL_NO_NAME) == 0) SetupText(FrCreate(frame, kTextStyle, GMLABEL_CHILD_NAME, CtlTextMlProc, 0, nullptr));
        if ((style & GMLABEL_HALF) != 0) FrSetAlpha(frame, 0.5f);
        FrRegisterMsg(frame, AV_MSG_CHAR_CREATED);
        FrRegisterMsg(frame, AV_MSG_CHAR_LEVEL);
        FrRegisterMsg(frame, AV_MSG_CHAR_PROFESSIONS);
        // A minion name broadcast refreshes the name text alone, so it is of no use without that
        // child.
        if ((style & GMLABEL_NO_NAME) == 0) FrRegisterMsg(frame, UI_MSG_MINION_NAME);
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    }

    static void SetupText(HFrame text)
    {
        FrSendMsg(text, CTL_TEXTML_MSG_EFFECTS, kTextEffects, nullptr);
        FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        // Both vertical edges are moved by -1, so the height stays the same: a height of 22 gives
        // -1 to 21. The next two lines keep the rectangle from turning inside out when the size is
        // negative.
        float rect[4] = {0, -1, msg->width, msg->height - 1};
        if (rect[3] < rect[1]) rect[3] = rect[1];
        if (rect[2] < 0) rect[2] = 0;
        // The order matters: the profession line takes its width from the left of rect, then a gap
        // of 6, and the name gets what is left. A hidden line costs neither width nor gap.
        if (const HFrame line = Professions(); line != 0 && FrIsShown(line) != 0) {
            MarginsPlace(line, MARGINS_CENTRE | MARGINS_LEFT | MARGINS_TAKE_WIDTH, rect, nullptr);
            MarginsInset(MARGINS_LEFT, rect, 6);
        }
        if (const HFrame name = Name(); name != 0 && FrIsShown(name) != 0)
            MarginsPlace(name, MARGINS_CENTRE | MARGINS_LEFT | MARGINS_TAKE_WIDTH, rect, nullptr);
    }

    // Walks the children in the same order, with the same flags and the same gap of 6 as
    // OnClientSize, so the size asked for fits the layout. Change the two together. With both
    // children hidden or missing the size is 0 by 0.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        float rect[4] = {0, 0, msg->width, msg->height};
        float total[2] = {0, 0};
        if (const HFrame line = Professions(); line != 0 && FrIsShown(line) != 0) {
            MarginsMeasure(line, MARGINS_CENTRE | MARGINS_LEFT | MARGINS_TAKE_WIDTH, rect, total, nullptr);
            MarginsInsetAndAccumulate(MARGINS_LEFT, rect, 6, total);
        }
        if (const HFrame name = Name(); name != 0 && FrIsShown(name) != 0)
            MarginsMeasure(name, MARGINS_CENTRE | MARGINS_LEFT | MARGINS_TAKE_WIDTH, rect, total, nullptr);
        msg->size[0] = total[0];
        msg->size[1] = total[1];
    }

    // Any one of three signs is enough: a player number, the style bit, or the agent's type. The
    // type is looked up last, and not for agent 0.
    bool IsCharacter() const
    {
        return player != 0 || (Style() & GMLABEL_CHARACTER) != 0 || (agent != 0 && AvGetType(agent) == kCharacterType);
    }

    // Also drops the freeze bit, so a frozen label given a new agent starts live again.
    void Clear()
    {
        agent = 0;
        player = 0;
        flags = 0;
        if (const HFrame name = Name()) SetText(name, TextEncodeId(1));
        SetText(Professions(), TextEncodeId(1));
    }

    static void SetText(HFrame text, EncodedText value)
    {
        FrSendMsg(text, CTL_TEXTML_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(value), nullptr);
    }

    // Chooses the source of the name: player number first, then the agent by its kind. When no
    // source gives a text, the one on screen stays.
    void RefreshName()
    {
        const HFrame name = Name();
        if (Frozen() || name == 0) return;
        EncodedText text = nullptr;
        if (player != 0) {
            text = CharCliGetPlayerName(player);
        } else if (agent != 0) {
            const uint32_t type = AvGetType(agent);
            if (IsCharacter()) {
                const CharCliName n = CharCliGetAgentName(agent);
                // A plain name is wrapped as argument 7 of text 8, and an empty plain name gives
                // null. The encoded name is used when there is no plain one.
                text = n.plain != nullptr ? (n.plain[0] != 0 ? TextEncodeIdArgs(8, 7, n.plain, 0) : nullptr)
                                          : n.encoded;
            } else if (type == kGadgetType) {
                text = GdCliGetName(agent);
            } else if (type == kItemType) {
                const uint32_t item = AvGetItemData(agent);
                text = item != 0 ? ItCliGetItemNameSimple(item, kItemNameFlags, 0) : nullptr;
            }
        }
        // Right after ShowAgent the text kept here is the blank from Clear; a later broadcast for
        // this agent can still fill it in.
        if (HasText(text)) SetText(name, text);
    }

    // Unlike RefreshName this writes a blank when there is nothing to show. A player whose agent
    // is 0 gets a blank line too, because level and professions are read from the agent.
    void RefreshProfessions()
    {
        if (Frozen()) return;
        const bool character = agent != 0 && IsCharacter();
        SetText(Professions(), character ? GmAgentProfessionText(agent, (Style() & GMLABEL_NO_LEVEL) != 0)
                                         : TextEncodeId(1));
    }

    void ShowAgent(uint32_t a, uint32_t n)
    {
        // Must come before the ids are stored, since it zeroes them, and before RefreshName, which
        // would leave the former agent's name in place if the new one has none.
        Clear();
        if (a == 0 && n == 0) return;
        agent = a;
        player = n;
        RefreshName();
        RefreshProfessions();
        FrInvalidateSize(frame);
    }
};

} // namespace

// Callers must test the result for 0 before comparing it, because an empty label also stores agent
// 0.
uint32_t GmCharMsgAgent(uint32_t id, uintptr_t arg)
{
    switch (id) {
    case AV_MSG_CHAR_CREATED:
        if (const auto* r = FrUiArg<AV_MSG_CHAR_CREATED>(arg); r != nullptr) return r->w[0];
        break;
    case AV_MSG_CHAR_LEVEL:
        if (const auto* r = FrUiArg<AV_MSG_CHAR_LEVEL>(arg); r != nullptr) return r->w[0];
        break;
    case AV_MSG_CHAR_PROFESSIONS:
        if (const auto* r = FrUiArg<AV_MSG_CHAR_PROFESSIONS>(arg); r != nullptr) return r->w[0];
        break;
    case UI_MSG_MINION_NAME:
        if (const StateMsgAgentName* r = FrUiArg<UI_MSG_MINION_NAME>(arg); r != nullptr) return r->agent;
        break;
    default:
        break;
    }
    return 0;
}

// A secondary counts only beside a primary: (0, 5, 20) falls through to text 705 with level 20.
// (1, 12, 20) loses its secondary and becomes text 825 with profession 1 and level 20. Any
// negative level leaves the level out.
EncodedText GmProfessionText(uint32_t primary, uint32_t secondary, int32_t level)
{
    primary = CleanProfession(primary);
    secondary = CleanProfession(secondary);
    const uint32_t lv = static_cast<uint32_t>(level);
    if (secondary != 0 && primary != 0) {
        if (level < 0) return TextEncodeIdArgs(826, 10, ProfessionName(primary), 11, ProfessionName(secondary), 0);
        return TextEncodeIdArgs(826, 10, ProfessionName(primary), 11, ProfessionName(secondary), 1, lv, 0);
    }
    if (primary != 0) {
        if (level < 0) return TextEncodeIdArgs(825, 10, ProfessionName(primary), 0);
        return TextEncodeIdArgs(825, 10, ProfessionName(primary), 1, lv, 0);
    }
    if (level >= 0) return TextEncodeIdArgs(705, 1, lv, 0);
    return TextEncodeId(1);
}

EncodedText GmAgentProfessionText(uint32_t agent, bool noLevel)
{
    // Both start at 0, so a lookup that writes nothing reads as no profession.
    uint32_t primary = 0;
    uint32_t secondary = 0;
    AvGetCharProfessions(agent, &primary, &secondary);
    const int32_t level = noLevel ? -1 : static_cast<int32_t>(AvGetCharLevel(agent));
    return GmProfessionText(primary, secondary, level);
}

uint32_t GmAgentNameLabelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const uint32_t id = record->message;
    // The slot behind param holds the instance; while it is empty, messages go to the framework's
    // handler at the end.
    const bool bound = record->param != nullptr && *record->param != 0;
    if (bound && (id >= FR_MSG_CONTROL && id <= GMLABEL_MSG_PROFESSIONS)) {
        CNameLabel* const label = UiCtlInstance<CNameLabel>::Get(record);
        switch (id) {
        case GMLABEL_MSG_AGENT:
            label->ShowAgent(static_cast<uint32_t>(arg), 0);
            break;
        case GMLABEL_MSG_COLOUR:
            if (const HFrame name = label->Name()) FrSendMsg(name, CTL_TEXTML_MSG_TEXT_COLOUR, arg, nullptr);
            FrSendMsg(label->Professions(), CTL_TEXTML_MSG_TEXT_COLOUR, arg, nullptr);
            break;
        case GMLABEL_MSG_ACTIVE:
            if (arg == 0) {
                // Broadcasts that arrive while frozen are not remembered, so unfreezing reads both
                // texts again.
                label->flags |= 1;
            } else {
                label->flags &= ~1u;
                label->RefreshName();
                label->RefreshProfessions();
            }
            break;
        case GMLABEL_MSG_EFFECTS:
            if (const HFrame name = label->Name()) FrSendMsg(name, CTL_TEXTML_MSG_EFFECTS, arg, nullptr);
            FrSendMsg(label->Professions(), CTL_TEXTML_MSG_EFFECTS, arg, nullptr);
            break;
        case GMLABEL_MSG_PLAYER: {
            const uint32_t n = static_cast<uint32_t>(arg);
            label->ShowAgent(n != 0 ? CharCliGetPlayerAgent(n) : 0, n);
            break;
        }
        // The text is shown even on a frozen label but not stored, so a later refresh can replace
        // it.
        case GMLABEL_MSG_NAME:
            if (const HFrame name = label->Name(); name != 0 && arg != 0)
                CNameLabel::SetText(name, reinterpret_cast<EncodedText>(arg));
            break;
        case GMLABEL_MSG_PROFESSIONS: {
            const auto* line = reinterpret_cast<const GmProfessionLine*>(arg);
            if (line != nullptr)
                CNameLabel::SetText(label->Professions(), GmProfessionText(line->primary, line->secondary, line->level));
            break;
        }
        default:
            break;
        }
        return 0;
    }
    if (bound && (id == AV_MSG_CHAR_CREATED || id == AV_MSG_CHAR_LEVEL || id == AV_MSG_CHAR_PROFESSIONS || id == UI_MSG_MINION_NAME)) {
        CNameLabel* const label = UiCtlInstance<CNameLabel>::Get(record);
        const uint32_t agent = GmCharMsgAgent(id, arg);
        if (agent != 0 && agent == label->agent) {
            // A new character may change both lines, a minion name just the first, and a level or
            // profession change just the second.
            if (id == AV_MSG_CHAR_CREATED || id == UI_MSG_MINION_NAME) label->RefreshName();
            if (id != UI_MSG_MINION_NAME) label->RefreshProfessions();
            FrInvalidateSize(record->frame);
        }
        return 0;
    }
    return UiCtlInstance<CNameLabel>::Proc(record, arg, out);
}

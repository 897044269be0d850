// GmLabel: the map title label, a two-line title in the middle of the game
// view. The title (font 10) fades in after the record's delay, the subtitle
// one second later, and hold seconds after the title began the whole label
// fades out. Each label is a child frame of its parent with two text
// controls (child 0 the title, child 1 the subtitle), both created
// transparent; it ignores the mouse.
//
// Every label alive stands in one list sorted by frame handle: a new title
// first fades all listed labels out within 1 s (their fade destroys them)
// and empties the list, so at most one title is coming in at a time.
//
// The map's own title: kinds 2, 14 and 18 always get one, the others only
// outside instances; map 646 never. A guild hall whose guild the guild
// client does not name is titled without the guild line (logged).
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/UiCtl/GmMapKind.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"

namespace {

// The creation parameter of a label.
struct LabelRecord {
    EncodedText title;
    EncodedText subtitle;
    uint32_t subtitleFont;
    const uint32_t* colour;
    float delay;
    float hold;
    float fade;
};

constexpr uint32_t kTitleFont = 10;
constexpr uint32_t kTextStyle = 0x9100;
constexpr float kSubtitleDelay = 1.0f;
constexpr float kDropSeconds = 1.0f;
constexpr float kSpacing = 12.0f;
constexpr uint32_t kNoTitleMap = 646;
constexpr uint32_t kGuildLine = 510;
constexpr uint32_t kHolderLine = 33061;

std::vector<HFrame>& Labels()
{
    static std::vector<HFrame> labels;
    return labels;
}

void Insert(HFrame frame)
{
    auto& list = Labels();
    list.insert(std::lower_bound(list.begin(), list.end(), frame), frame);
}

void Remove(HFrame frame)
{
    auto& list = Labels();
    auto it = std::lower_bound(list.begin(), list.end(), frame);
    if (it != list.end() && *it == frame)
        list.erase(it);
}

uint32_t Seconds(float value) { return static_cast<uint32_t>(std::lround(std::max(0.0f, value))) & 0xFFFF; }

HFrame Text(HFrame label, int32_t childId, EncodedText text, uint32_t font, const uint32_t* colour)
{
    const HFrame control = FrCreate(label, kTextStyle, childId, CtlTextProc, reinterpret_cast<uintptr_t>(text), nullptr);
    FrSetFont(control, font);
    FrSetAlpha(control, 0.0f);
    if (colour != nullptr)
        FrSendMsg(control, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(colour), nullptr);
    return control;
}

void Create(HFrame parent, int32_t childId, const LabelRecord& record)
{
    GmLabelDropAll();
    FrCreate(parent, 0, childId, GmLabelProc, reinterpret_cast<uintptr_t>(&record), nullptr);
}

// Subtitle string and font of a map kind (0: none).
void SubtitleOf(uint32_t kind, uint32_t* text, uint32_t* font)
{
    *font = 9;
    switch (kind) {
    case 0: *text = 819; break;
    case 1: case 12: case 15: *text = 23682; break;
    case 2: case 14: *text = 23681; break;
    case 5: case 6: *text = 31435; break;
    case 7: *text = 818; break;
    case 8: *text = 1213; break;
    case 9: *text = 820; break;
    case 10: *text = 32240; break;
    case 11: *text = 31434; break;
    case 13: *text = 32241; break;
    case 18: *text = 71287; break;
    case 19: *text = 77605; break;
    default: *text = 0; break;
    }
}

// Text 510 {name, tag}.
EncodedText GuildLine(const char16_t* name, const char16_t* tag)
{
    const TextParam params[2] = {TextParam::String(7, name), TextParam::String(8, tag)};
    return TextEncodeIdPairs(kGuildLine, params, 2);
}

} // namespace

void GmLabelDropAll()
{
    for (HFrame label : Labels()) {
        if (FrIsValid(label) == 0)
            continue;
        for (int32_t timer = 0; timer < 3; ++timer)
            FrKillTimer(label, timer);
        FrFadeAlpha(label, FR_FADE_DESTROY, 1.0f, 0.0f, kDropSeconds);
    }
    Labels().clear();
}

uint32_t GmLabelCount() { return static_cast<uint32_t>(Labels().size()); }

namespace {

// A label: its title and subtitle texts, its place in the list of labels,
// and the hold and fade times its timers 0 (title in), 1 (subtitle in) and
// 2 (fade out) use.
class CLabel : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        if (info->style != nullptr) *info->style |= FR_STYLE_FILL;
    }
    void OnAttach(const uintptr_t* param)
    {
        const auto* label = param != nullptr ? reinterpret_cast<const LabelRecord*>(*param) : nullptr;
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        Insert(frame);
        ED_ASSERT(label != nullptr && label->title != nullptr);
        Text(frame, 0, label->title, kTitleFont, label->colour);
        Text(frame, 1, label->subtitle, label->subtitleFont, label->colour);
        hold = Seconds(label->hold);
        fade = Seconds(label->fade);
        FrSetTimer(frame, 0, label->delay);
    }
    void OnDetach() { Remove(frame); }
    void OnClientSize(uintptr_t arg)
    {
        const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        const HFrame title = FrGetChildById(frame, 0);
        const HFrame subtitle = FrGetChildById(frame, 1);
        ED_ASSERT(title != 0);
        ED_ASSERT(subtitle != 0);
        float t[2] = {};
        float s[2] = {};
        const float open[2] = {0.0f, 0.0f};
        FrMeasure(title, open, t);
        FrMeasure(subtitle, open, s);
        const float subtitlePos[2] = {(size->width - s[0]) / 2.0f, (size->height - (t[1] + s[1] + kSpacing)) / 2.0f};
        const float titlePos[2] = {(size->width - t[0]) / 2.0f, subtitlePos[1] + s[1] + kSpacing};
        FrSetPos(subtitle, subtitlePos, s);
        FrSetPos(title, titlePos, t);
    }
    void OnTimer(const FrTimerMsg* timer)
    {
        switch (timer->id) {
        case 0:
            if (const HFrame title = FrGetChildById(frame, 0); title != 0)
                FrFadeAlpha(title, 0, 0.0f, 1.0f, float(fade));
            FrSetTimer(frame, 1, kSubtitleDelay);
            FrSetTimer(frame, 2, float(hold));
            break;
        case 1:
            if (const HFrame subtitle = FrGetChildById(frame, 1); subtitle != 0)
                FrFadeAlpha(subtitle, 0, 0.0f, 1.0f, float(fade));
            break;
        case 2:
            FrFadeAlpha(frame, FR_FADE_DESTROY, 1.0f, 0.0f, float(fade));
            break;
        default:
            break;
        }
    }

private:
    // Whole seconds, as the packed word kept them (16 bits each).
    uint32_t hold = 0;
    uint32_t fade = 0;
};

} // namespace

uint32_t GmLabelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CLabel>::Proc(record, arg, out);
}

void GmTitleLabelShow(HFrame parent, int32_t childId, const GmTitleRequest* request)
{
    const bool hasSubtitle = request->subtitle != nullptr && request->subtitle[0] != 0;
    const uint32_t colour = request->colour;
    const LabelRecord record{request->title,
                             request->subtitle,
                             hasSubtitle && request->subtitleFlag != 0 ? 8u : 9u,
                             &colour,
                             0.0f,
                             request->hold > 0.0f ? request->hold : 4.0f,
                             2.0f};
    Create(parent, childId, record);
}

void GmViewShowMapTitle(HFrame view)
{
    const uint32_t map = MsCliGetMapId();
    if (map >= CONST_MISSION_COUNT || map == kNoTitleMap)
        return;
    const uint32_t kind = GmGetMapKind(map);
    const bool always = kind == 2 || kind == 14 || kind == 18;
    if (!always && MsCliGetInstanceType() != 0)
        return;
    const ConstMissionRecord* mission = ConstGetMission(map);
    uint32_t subtitleId = 0;
    uint32_t font = 9;
    SubtitleOf(kind, &subtitleId, &font);
    EncodedText subtitle = subtitleId != 0 ? TextEncodeId(subtitleId) : nullptr;
    if (kind == 4) {
        const uint32_t guild = GuCliGetHallGuildId();
        const char16_t* name = guild != 0 ? GuCliGetGuildName(guild) : nullptr;
        if (name != nullptr) {
            const char16_t* tag = GuCliGetGuildTag(guild);
            subtitle = GuildLine(name, tag != nullptr ? tag : u"");
            font = 8;
        } else {
            LogMsg(LOG_LEVEL_ERROR, "GmView: the guild hall of map %u names no guild; titled without the guild line", map);
        }
    }
    if (mission->value10 != 0) {
        // The guild that holds the map: its entry in the world map's list.
        if (const GuCliMapGuild* holder = GuCliFindMapGuild(map); holder != nullptr) {
            const EncodedText line = GuildLine(holder->name, holder->tag);
            TextParam params[2] = {TextParam::Text(10, subtitle != nullptr ? subtitle : TextEncodeId(1)),
                                   TextParam::Text(11, line)};
            subtitle = TextEncodeIdPairs(kHolderLine, params, 2);
            font = 8;
        }
    }
    const LabelRecord record{TextEncodeId(mission->name), subtitle, font, nullptr, 3.0f, 6.0f, 2.0f};
    Create(view, 0, record);
}

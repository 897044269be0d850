// The agent status icons and the upkeep tip (see GmAgentStatusDot.h).
#include "Products/Kv/GameView/GmAgentStatusDot.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"

namespace {

constexpr uint32_t kCharacterType = 219;
// Child 0 is the marker and children 1-4 are the flag icons. Creation, counting and layout all
// loop to this bound, while ApplyFlags has its own loop of four, so a new icon must be added in
// both places.
constexpr uint32_t kChildren = 5;
constexpr float kIconSize = 16;

// Both lists are shared by all the icon rows: ClassStartup makes them, OnAttach hands them to the
// child controls, and ClassShutdown closes them.
HFrameImageList g_icons = 0;
HFrameImageList g_marker = 0;

// A 32 x 32 sheet holds at most four 16 x 16 cells, two across and two down, so cells must not
// exceed 4 with these sizes.
HFrameImageList MakeList(ImgFormat format, uint32_t fileId, uint32_t cells)
{
    const uint32_t cell[2] = {16, 16};
    const uint32_t sheet[2] = {32, 32};
    char16_t name[8] = {};
    FileIdName(fileId, name);
    return FrImageListCreate(format, 7, 18, cell, sheet, name, cells);
}

// ShowAgent loads an agent's state once, and the two avatar broadcasts keep it current afterwards.
// Which icons are visible is kept only in the child frames; measuring and layout read it back from
// there.
struct StatusDot : CtlInstanceOps {
    static void ClassStartup();
    static void ClassShutdown();
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t agent = 0;
    uint32_t marker = 0;
    uint32_t flags = 0;
};

void ApplyFlags(HFrame frame, uint32_t flags)
{
    // Flag i belongs to child i + 1 because child 0 is the marker. Flags of 0x82, for example,
    // show children 1 and 2 and hide 3 and 4.
    for (uint32_t i = 0; i < 4; ++i)
        FrShow(FrGetChildById(frame, static_cast<int32_t>(i + 1)), (flags & kGmStatusDotFlags[i]) != 0 ? 1 : 0);
    // The measured width depends on how many icons are shown, so the size has to be worked out
    // again after visibility changes.
    FrInvalidateSize(frame);
}

// Marker kinds 1-3 show cells 0-2; kind 0 hides the dot. The kind comes from
// the server through the avatar: any other value is logged and hides it.
void ApplyMarker(HFrame frame, uint32_t kind)
{
    const HFrame dot = FrGetChildById(frame, 0);
    if (kind >= 1 && kind <= 3) {
        FrSendMsg(dot, CTL_IMAGELIST_MSG_SET_CELL, kind - 1, nullptr);
        FrShow(dot, 1);
    } else {
        if (kind != 0) LogMsg(LOG_LEVEL_ERROR, "GmAgentStatusDot: marker kind %u out of range; the marker is hidden", kind);
        FrShow(dot, 0);
    }
    FrInvalidateSize(frame);
}

void ShowAgent(HFrame frame, StatusDot* dot, uint32_t agent)
{
    // The id is kept even when the agent doesn't exist yet or is no character, so that later
    // broadcasts naming it still match.
    dot->agent = agent;
    // The order matters: the type is asked for only once the agent is known to exist. When the
    // test fails, zero flags and kind 0 clear the whole row.
    const bool character = agent != 0 && AvExists(agent) && AvGetType(agent) == kCharacterType;
    ApplyFlags(frame, character ? AvGetCharFlags(agent) : 0);
    ApplyMarker(frame, character ? AvGetCharStatusByte(agent) : 0);
}

// Counts visible icons by the same test Layout uses to skip hidden ones, so the measured width has
// room for exactly those that get placed.
uint32_t ShownCount(HFrame frame)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < kChildren; ++i) n += FrIsShown(FrGetChildById(frame, static_cast<int32_t>(i))) != 0 ? 1 : 0;
    return n;
}

// Packs the shown icons from the right edge leftwards, leaving no gap for hidden ones. With width
// 48, height 20 and children 0 and 2 shown, s is 16, child 0 goes to x 32 and child 2 to x 16,
// both at y 2.
void Layout(HFrame frame, float width, float height)
{
    const float s = height < kIconSize ? height : kIconSize;
    float x = width;
    for (uint32_t i = 0; i < kChildren; ++i) {
        const HFrame icon = FrGetChildById(frame, static_cast<int32_t>(i));
        if (FrIsShown(icon) == 0) continue;
        x -= s;
        const float pos[2] = {x, (height - s) / 2};
        const float size[2] = {s, s};
        FrSetPos(icon, pos, size);
    }
}

} // namespace

namespace {

void StatusDot::ClassStartup()
{
    ED_ASSERT_MSG(g_icons == 0 && g_marker == 0, "GmAgentStatusDot: image lists made twice");
    g_icons = MakeList(ImgFormat(2), GMSTATUSDOT_ART_ICONS, 4);
    g_marker = MakeList(ImgFormat(15), GMSTATUSDOT_ART_MARKER, 3);
}

void StatusDot::ClassShutdown()
{
    HandleCloseSafe(g_icons);
    HandleCloseSafe(g_marker);
    // Clearing the handles lets the check in ClassStartup pass if the class is started again.
    g_icons = 0;
    g_marker = 0;
}

void StatusDot::OnAttach(const uintptr_t* param)
{
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < kChildren; ++i) {
        // Child 0 starts on cell 0 of the marker list; children 1-4 take cells 0-3 of the icon
        // list, the order kGmStatusDotFlags follows.
        CtlImageListCell cell{i == 0 ? g_marker : g_icons, i == 0 ? 0 : static_cast<int32_t>(i - 1)};
        const HFrame icon =
            FrCreate(frame, 0, static_cast<int32_t>(i), CtlImageListProc, reinterpret_cast<uintptr_t>(&cell), nullptr);
        FrShow(icon, 0);
    }
    const uint32_t given = param != nullptr ? static_cast<uint32_t>(*param) : 0;
    // This must come after the loop, since ShowAgent looks up the children by id. Without an agent
    // the icons stay hidden until GMSTATUSDOT_MSG_AGENT arrives.
    if (given != 0) ShowAgent(frame, this, given);
    FrRegisterMsg(frame, AV_MSG_CHAR_STATUS);
    FrRegisterMsg(frame, AV_MSG_CHAR_MARKER);
}

// Its size, measure, agent and the avatars' broadcasts end here, without
// the base.
bool StatusDot::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    StatusDot* const dot = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CLIENT_SIZE: {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        Layout(record->frame, msg->width, msg->height);
        return true;
    }
    case FR_MSG_MEASURE: {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        // The same cap as in Layout. Three shown icons at height 20 measure 48 x 16; at height 12
        // they shrink to 36 x 12.
        const float s = msg->height < kIconSize ? msg->height : kIconSize;
        msg->size[0] = s * static_cast<float>(ShownCount(record->frame));
        msg->size[1] = s;
        return true;
    }
    case GMSTATUSDOT_MSG_AGENT:
        ShowAgent(record->frame, dot, static_cast<uint32_t>(arg));
        return true;
    case AV_MSG_CHAR_STATUS:
        if (arg != 0) {
            const auto* status = FrUiArg<AV_MSG_CHAR_STATUS>(arg);
            // w[0] is the agent, w[1] its flags and w[2] the changed bits. The mask 0x8882 is the
            // union of the four icon flags, so changes to other flags cause no new layout; a new
            // icon flag must be added to it too.
            if (status->w[0] == dot->agent && dot->agent != 0 && (status->w[2] & GMSTATUSDOT_CHANGED_MASK) != 0)
                ApplyFlags(record->frame, status->w[1]);
        }
        return true;
    case AV_MSG_CHAR_MARKER:
        if (arg != 0) {
            const auto* marker = FrUiArg<AV_MSG_CHAR_MARKER>(arg);
            // Unlike a status broadcast, one naming another agent is not ignored here: it passes
            // kind 0, which hides this row's marker.
            ApplyMarker(record->frame, marker->w[0] == dot->agent ? marker->w[1] : 0);
        }
        return true;
    default:
        return false;
    }
}

} // namespace

uint32_t GmAgentStatusDotProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<StatusDot>::Proc(record, arg, out);
}

// The upkeep tip ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kTipTextStyle = 0x300;
constexpr uint32_t kSkillColour = 0xFF80FFFF;   // 128, 255, 255, 255 as ARGB
constexpr uint32_t kWhite = 0xFFFFFFFF;
// Measuring and placing share these flags so that the size reported for the tip agrees with where
// its lines go.
constexpr uint32_t kTipPlacement = MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT;

void AddTipText(HFrame tip, int32_t child, EncodedText text, uint32_t colour)
{
    const HFrame line = FrCreate(tip, kTipTextStyle, child, CtlTextProc, 0, nullptr);
    // The colour is passed by address, here that of the parameter, whereas the text on the next
    // line is passed as the pointer itself.
    FrSendMsg(line, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
    FrSendMsg(line, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
}

// Tries the plain name, then the encoded one, then falls back to text 704. An empty name counts as
// missing, and a caster that is zero, gone or not a character goes straight to the fallback.
EncodedText CasterText(uint32_t caster)
{
    if (caster != 0 && AvExists(caster) && AvGetType(caster) == kCharacterType) {
        const CharCliName name = CharCliGetAgentName(caster);
        // The tip lines take encoded text, so a plain name has to be wrapped first; an encoded
        // name can be returned as it is.
        if (name.plain != nullptr && name.plain[0] != 0) return TextEncodeIdArgs(8, 7, name.plain, 0);
        if (name.encoded != nullptr && name.encoded[0] != 0) return name.encoded;
    }
    return TextEncodeId(704);
}

} // namespace

namespace {

// The upkeep tip: three lines (the skill's name, the caster, text 1114)
// stacked on the tip look, placed and measured before the tip's own answer.
class CUpkeepInfo : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlTipProc;
        info->flags |= 0x20;
    }
    void OnAttach(const uintptr_t* given)
    {
        // The creation parameter holds a pointer to the record, hence the second dereference. The
        // record is read only during attach and no pointer to it is kept.
        const auto* param = given != nullptr ? reinterpret_cast<const GmUpkeepInfoArg*>(*given) : nullptr;
        ED_ASSERT_MSG(param != nullptr, "GmUpkeepInfo: no parameter");
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        // The skill id comes from a server effect record: an unknown skill
        // shows no name rather than reaching the table's check.
        EncodedText skillName = TextEncodeId(1);
        if (param->skill < CONST_SKILL_COUNT)
            skillName = TextEncodeId(ConstGetSkill(param->skill)->name);
        else
            LogMsg(LOG_LEVEL_ERROR, "GmUpkeepInfo: skill %u out of range", param->skill);
        AddTipText(frame, 0, skillName, kSkillColour);
        AddTipText(frame, 1, CasterText(param->caster), kWhite);
        AddTipText(frame, 2, TextEncodeId(1114), kWhite);
    }
    void OnClientSize(uintptr_t arg)
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        // One rectangle is passed through all three calls, so each line is placed in what the
        // earlier ones left; child order is therefore the order from top to bottom.
        float rect[4] = {0, 0, msg->width, msg->height};
        for (int32_t i = 0; i < 3; ++i)
            if (const HFrame line = FrGetChildById(frame, i)) MarginsPlace(line, kTipPlacement, rect, nullptr);
    }
    void OnMeasure(uintptr_t arg)
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        float rect[4] = {0, 0, msg->width, msg->height};
        // The total starts at zero and is carried through the calls in the same child order as
        // placement, ending as the size of the whole stack.
        float total[2] = {0, 0};
        for (int32_t i = 0; i < 3; ++i)
            if (const HFrame line = FrGetChildById(frame, i)) MarginsMeasure(line, kTipPlacement, rect, total, nullptr);
        msg->size[0] = total[0];
        msg->size[1] = total[1];
    }
};

} // namespace

uint32_t GmUpkeepInfoProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CUpkeepInfo>::Proc(record, arg, out);
}

// AtName: the name plate under an agent: its name (child 0) and an optional
// description line (child 1), both marked-up texts, on a translucent
// background or, with a description, a bordered plate; it fades with the
// camera's distance unless flag preference 60 is on, and a click selects
// its agent. AtParty: the party label over a player's character: the
// player's name label for one member, the member count and the group icon
// for more.
#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmAgentNameLabel.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/GameView/AtInt.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/Shell/Pref.h"

namespace {

constexpr int32_t kNameChild = 0;
constexpr int32_t kDescChild = 1;
constexpr uint32_t kChildStyle = 0x300;
constexpr uint32_t kStyleBit = 0x10;
constexpr uint32_t kPrefNoFade = 60;
// A plate of order -2 or higher gets the dark flag in Apply; one of order -3 does not.
constexpr int32_t kDarkFromOrder = -2;
constexpr float kMaxWidth = 400;
constexpr float kLineGap = 5;
constexpr uint32_t kPlateFile = 143005;
constexpr uint32_t kPlateTexSize[2] = {32, 32};
constexpr uint32_t kPlateOp = 7;

class AtName : public AtAvoid {
public:
    using AtAvoid::AtAvoid;
};

class AtParty : public AtAvoid {
public:
    using AtAvoid::AtAvoid;
    // Held here because CreateParty sends the controls its address, which then points into the
    // label and not into the creation record.
    uint32_t colour = 0;
};

// The party label.
constexpr int32_t kCountChild = 4;
constexpr int32_t kLabelChild = 5;
constexpr int32_t kIconChild = 6;
constexpr uint32_t kLabelStyle = 0x2b00;
constexpr uint32_t kIconStyle = 0x300;
constexpr uint32_t kCountStyle = 0x29000;
constexpr uint32_t kCountText = 4;
constexpr uint32_t kPartyEffects = 16;
constexpr float kIconSide = 16;
constexpr uint32_t kIconFile = 9125;

// One image list shared by all party labels. It is 0 before AtPartyStartup, after AtPartyShutdown
// and when the picture failed to load.
HFrameImageList& PartyIcons()
{
    static HFrameImageList list = 0;
    return list;
}

// The party label's record: the player, the member count, the colour.
struct PartyRecord {
    uint32_t player;
    uint32_t count;
    uint32_t colour;
};

// Builds one of two forms. A count of 0 or 1 makes the player's name label alone; a larger count
// makes the count text and, if the image list exists, the icon. The children's ids tell the layout
// code later which form it has.
void CreateParty(AtParty* p, const PartyRecord* r)
{
    p->agent = CharCliGetPlayerAgent(r->player);
    p->colour = r->colour;
    if (r->count <= 1) {
        const HFrame label = FrCreate(p->frame, kLabelStyle, kLabelChild, GmAgentNameLabelProc, 0, nullptr);
        if (label != 0 && FrIsValid(label) != 0) {
            FrSendMsg(label, GMLABEL_MSG_PLAYER, r->player, nullptr);
            FrSendMsg(label, GMLABEL_MSG_COLOUR, reinterpret_cast<uintptr_t>(&p->colour), nullptr);
            FrSendMsg(label, GMLABEL_MSG_EFFECTS, kPartyEffects, nullptr);
        }
    } else {
        const CtlImageListCell cell{PartyIcons(), 0};
        // Without an image list no icon child is made. ArrangeParty and MeasureParty look the
        // child up, so they then leave no room for it.
        if (cell.list != 0) FrCreate(p->frame, kIconStyle, kIconChild, CtlImageListProc, reinterpret_cast<uintptr_t>(&cell), nullptr);
        const HFrame count = FrCreate(p->frame, kCountStyle, kCountChild, CtlTextProc, 0, nullptr);
        if (count != 0 && FrIsValid(count) != 0) {
            const TextParam n = TextParam::Number(1, r->count);
            CtlTextSetText(count, TextEncodeIdPairs(kCountText, &n, 1));
            FrSendMsg(count, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&p->colour), nullptr);
            FrSendMsg(count, CTL_TEXT_MSG_EFFECTS, kPartyEffects, nullptr);
        }
    }
    FrSetFont(p->frame, 0);
    p->flags &= ~AT_F_HIDDEN;
    p->Hide();
    // These flags are fixed for a party label, while a name plate takes its background and
    // interactive flags from each record.
    p->flags |= AT_F_BACKGROUND | AT_F_INTERACTIVE | AT_F_ABOVE_HEAD;
}

// The text (or the name label) at the left, centred; the icon 1 unit after it.
HFrame PartyText(const AtParty* p)
{
    // CreateParty makes either the count or the name label, not both, so whichever is found is the
    // label's text.
    const HFrame count = FrGetChildById(p->frame, kCountChild);
    return count != 0 ? count : FrGetChildById(p->frame, kLabelChild);
}

// Must agree with MeasureParty. In a height of 20, a text of 30 by 12 goes to x 2, y 4, and the
// icon to x 33, y 2. If there is no text, the icon moves to the left margin.
void ArrangeParty(const AtParty* p, float w, float h)
{
    float x = 2;
    if (const HFrame text = PartyText(p); text != 0) {
        const float offered[2] = {w, h};
        float size[2] = {};
        FrMeasure(text, offered, size);
        const float at[2] = {2, (h - size[1]) / 2};
        FrSetPos(text, at, size);
        x = size[0] + 3;
    }
    if (const HFrame icon = FrGetChildById(p->frame, kIconChild); icon != 0) {
        const float size[2] = {kIconSide, kIconSide};
        const float at[2] = {x, (h - kIconSide) / 2};
        FrSetPos(icon, at, size);
    }
}

// Adds the icon's 16 units and its gap of 1, then a margin of 2 on each side. A text of 30 by 12
// with the icon gives 51 by 20, so the icon placed at 33 ends at 49, 2 short of the right edge.
void MeasureParty(const AtParty* p, const FrMeasureMsg* m)
{
    if (m == nullptr || m->size == nullptr) return;
    float size[2] = {};
    if (const HFrame text = PartyText(p); text != 0) {
        const float offered[2] = {m->width, m->height};
        FrMeasure(text, offered, size);
    }
    if (FrGetChildById(p->frame, kIconChild) != 0) {
        size[0] += kIconSide + 1;
        size[1] = std::max(size[1], kIconSide);
    }
    m->size[0] = size[0] + 4;
    m->size[1] = size[1] + 4;
}

bool HasText(const uint16_t* text) { return text != nullptr && text[0] != 0; }

// The two lines from the record, the order and the flags the record gives.
void Apply(AtName* n, const AvLabelMsg* r)
{
    // Serves both creation and refresh, so the children must exist before the first call, and each
    // setting has to work on a plate that already shows something.
    const HFrame name = FrGetChildById(n->frame, kNameChild);
    const HFrame desc = FrGetChildById(n->frame, kDescChild);
    if (name != 0) {
        if (r->name != nullptr)
            CtlTextMlSetText(name, r->name);
        else
            LogMsg(LOG_LEVEL_ERROR, "AtName: a name plate of agent %u without its name", r->agent);
        // A colour whose top byte is zero means that none was given: 0xFFFF0000 is sent,
        // 0x00FF0000 is not, and the text keeps the colour it had.
        if ((r->colour >> 24) != 0) FrSendMsg(name, CTL_TEXTML_MSG_TEXT_COLOUR, reinterpret_cast<uintptr_t>(&r->colour), nullptr);
        FrSendMsg(name, CTL_TEXTML_MSG_EFFECTS, r->hover | kStyleBit, nullptr);
        FrSetFont(name, r->infoExtra);
    }
    if (desc != 0) {
        if (HasText(r->extraText)) {
            // Whether this child is shown decides the plate's whole form: Measure, Arrange and
            // DrawPlate all ask for it. It must be shown again here because an earlier record
            // without a description may have hidden it.
            FrShow(desc, 1);
            CtlTextMlSetText(desc, r->extraText);
            if ((r->extra2 >> 24) != 0)
                FrSendMsg(desc, CTL_TEXTML_MSG_TEXT_COLOUR, reinterpret_cast<uintptr_t>(&r->extra2), nullptr);
            FrSetFont(desc, r->extra4);
        } else {
            FrShow(desc, 0);
        }
    }
    FrSetOrder(n->frame, r->priority);
    // Clears as well as sets, so that a refresh can take back a flag an earlier record turned on.
    const auto set = [n](uint32_t flag, bool on) { n->flags = on ? (n->flags | flag) : (n->flags & ~flag); };
    set(AT_F_DARK, r->priority >= kDarkFromOrder);
    set(AT_F_BACKGROUND, r->visible != 0);
    set(AT_F_INTERACTIVE, r->visibleAgain != 0);
}

// Opaque within 1000 units of the camera, 0.55 from 3000 on, linear in the
// squared distance between.
void ApplyFade(const AtName* n)
{
    // If the agent is gone there is no position to measure from, and the plate keeps its last
    // alpha.
    if (!AvExists(n->agent)) return;
    Vec3 eye{}, target{};
    float fov = 0;
    GmCamGetView(&eye, &target, &fov);
    Vec3 at{};
    AvGetPosition(n->agent, &at);
    const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
    // The factor is 1 / (3000² - 1000²), so e runs from 0 at 1000 units to 1 at 3000. Working with
    // squares saves the root. At 2000 units e is 0.375, f is 0.625 and the alpha about 0.83.
    const float e = (dx * dx + dy * dy + dz * dz - 1000000.0f) * 1.25e-7f;
    // Closer than 1000 units e is negative; the max turns it into 0, which gives full alpha.
    const float f = e >= 1 ? 0 : 1 - std::max(e, 0.0f);
    FrSetAlpha(n->frame, 0.45f * f + 0.55f);
}

// Called at creation and whenever the preference changes, so it has to work in both directions.
// The time message is registered only while the plate fades.
void FadeSetup(AtName* n)
{
    if (PrefGetFlag(kPrefNoFade) != 0) {
        FrUnregisterMsg(n->frame, FR_MSG_TIME);
        // Undoes the last fade, since no further time message will change the alpha.
        FrSetAlpha(n->frame, 1);
    } else {
        FrRegisterMsg(n->frame, FR_MSG_TIME);
        // Sets the alpha at once, so the plate does not show a stale value until the next time
        // message.
        ApplyFade(n);
    }
}

// The order matters: ApplyFade needs the agent, and Apply finds the two children by their ids, so
// both are in place before those calls. The last two messages registered bring later changes of
// the record and of the preference to AtNameProc.
void Create(AtName* n, const AvLabelMsg* r)
{
    n->agent = r->agent;
    for (const int32_t id : {kNameChild, kDescChild}) {
        const HFrame child = FrCreate(n->frame, kChildStyle, id, CtlTextMlProc, 0, nullptr);
        if (child != 0 && FrIsValid(child) != 0) FrSetMouseFlags(child, 0, 0xFFFFFFFFu);
    }
    Apply(n, r);
    n->flags &= ~AT_F_HIDDEN;
    n->Hide();
    FadeSetup(n);
    FrRegisterMsg(n->frame, UI_MSG_LABEL_REFRESH);
    FrRegisterMsg(n->frame, PREF_MSG_FLAG);
}

// Also false for a child that does not exist, so callers need no check of their own.
bool Shown(HFrame child) { return child != 0 && FrIsShown(child) != 0; }

void Measure(const AtName* n, const FrMeasureMsg* m)
{
    if (m == nullptr || m->size == nullptr) return;
    const HFrame name = FrGetChildById(n->frame, kNameChild);
    const HFrame desc = FrGetChildById(n->frame, kDescChild);
    if (name == 0 || desc == 0) {
        // The plate made both children itself; the line names the ones it
        // still has, and the plate measures empty instead of ending the game.
        LogMsg(LOG_LEVEL_ERROR, "AtName with no name or desc; child codes:");
        for (const HFrame child : {name, desc})
            if (child != 0) LogMsg(LOG_LEVEL_ERROR, "%u", uint32_t(FrGetChildId(child)));
        m->size[0] = m->size[1] = 0;
        return;
    }
    // An offered width that is zero or negative means no limit was given, and the maximum of 400
    // is used.
    const float offered[2] = {m->width > 0 ? std::min(m->width, kMaxWidth) : kMaxWidth, m->height};
    float ns[2] = {}, ds[2] = {};
    FrMeasure(name, offered, ns);
    if (Shown(desc)) FrMeasure(desc, offered, ds);
    // A name of 120 by 14 over a description of 90 by 12 gives 122 by 32: 1 unit at each side, the
    // gap of 5 and 1 more in height. A hidden description keeps its zero size, and the gap goes
    // with it, leaving a height of 15.
    m->size[0] = std::max(ns[0], ds[0]) + 2;
    m->size[1] = ns[1] + ds[1] + (ds[1] != 0 ? kLineGap : 0) + 1;
}

// The counterpart of Measure, with y growing upward. In a height of 32, a name 14 high goes to y
// 17 and the description to y 1 with the remaining 12. The name keeps its measured width, while
// the description gets the full width less the margins.
void Arrange(const AtName* n, float w, float h)
{
    const HFrame name = FrGetChildById(n->frame, kNameChild);
    if (name == 0) return;
    const float offered[2] = {std::min(w - 2, kMaxWidth), h - 1};
    float ns[2] = {};
    FrMeasure(name, offered, ns);
    const float namePos[2] = {1, h - ns[1] - 1};
    FrSetPos(name, namePos, ns);
    if (const HFrame desc = FrGetChildById(n->frame, kDescChild); Shown(desc)) {
        const float size[2] = {w - 2, h - ns[1] - 1 - kLineGap};
        const float pos[2] = {1, 1};
        FrSetPos(desc, pos, size);
    }
}

// The plate of a two-line name: the bordered picture around the content.
bool DrawPlate(const AtName* n, const FrBuildRecord* build)
{
    // False hands the build to AtBaseProc, which happens for a plate without a background or
    // without a visible description.
    if ((n->flags & AT_F_BACKGROUND) == 0 || !Shown(FrGetChildById(n->frame, kDescChild))) return false;
    if ((build->layers & 1) != 0) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(kPlateFile, name);
        // The border lies outside the frame, 7 units at the sides and 9 above and below, so it
        // takes no room from the texts and is not part of the measured size.
        const float rect[4] = {build->frame[0] - 7, build->frame[1] - 9, build->frame[2] + 7, build->frame[3] + 9};
        FrAddTextureBorder(n->frame, rect, name, kPlateTexSize, kPlateOp, 0, 0, nullptr);
    }
    // True even when layer 0 was not asked for, so that the base class does not build this plate
    // on the other layers.
    return true;
}

} // namespace

uint32_t AtNameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    AtName* const n = AtLifeCycle<AtName, AvLabelMsg, Create>(record, arg, "AtName: a name plate without its record");
    if (n == nullptr) return 0;
    switch (record->message) {
    case FR_MSG_BUILD:
        if (!DrawPlate(n, reinterpret_cast<const FrBuildRecord*>(arg))) return AtBaseProc(record, arg, out);
        return 0;
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [n](float w, float h) { Arrange(n, w, h); });
        return 0;
    case FR_MSG_MEASURE:
        Measure(n, reinterpret_cast<const FrMeasureMsg*>(arg));
        return 0;
    case FR_MSG_TIME:
        ApplyFade(n);
        return 0;
    case UI_MSG_LABEL_REFRESH:
        if (const AvLabelMsg* r = FrUiArg<UI_MSG_LABEL_REFRESH>(arg); r != nullptr) {
            Apply(n, r);
            // The record may have changed the background flag or the description, and with them
            // the picture on layer 0, so that layer is built again.
            FrInvalidateLayers(n->frame, 1);
        }
        return 0;
    case PREF_MSG_FLAG:
        if (const PrefMsgValue* pref = FrUiArg<PREF_MSG_FLAG>(arg); pref != nullptr && pref->index == kPrefNoFade)
            FadeSetup(n);
        return 0;
    default:
        return AtBaseProc(record, arg, out);
    }
}

// Handles just the layout. Building and the rest go to AtBaseProc, since the label's content is
// drawn by its child controls.
uint32_t AtPartyProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    AtParty* const p =
        AtLifeCycle<AtParty, PartyRecord, CreateParty>(record, arg, "AtParty: a party label without its record");
    if (p == nullptr) return 0;
    switch (record->message) {
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [p](float w, float h) { ArrangeParty(p, w, h); });
        return 0;
    case FR_MSG_MEASURE:
        MeasureParty(p, reinterpret_cast<const FrMeasureMsg*>(arg));
        return 0;
    default:
        return AtBaseProc(record, arg, out);
    }
}

// Has to run before the first label for several members is made, because CreateParty reads the
// list at that moment and a label made without it gets no icon later. A repeated call keeps the
// list it finds.
void AtPartyStartup()
{
    HFrameImageList& list = PartyIcons();
    if (list != 0) return;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(kIconFile, 0, name);
    const uint32_t cell[2] = {16, 16};
    // The sheet is as large as one cell, so it holds a single icon, the index 0 that CreateParty
    // uses.
    const uint32_t sheet[2] = {16, 16};
    list = FrImageListCreate(ImgFormat(17), 7, 0, cell, sheet, name, 1);
    if (list == 0) LogMsg(LOG_LEVEL_ERROR, "AtParty: the party icon does not load; party labels show their count only");
}

void AtPartyShutdown()
{
    HandleCloseSafe(reinterpret_cast<HHandle>(PartyIcons()));
    // Back to 0, so that a later AtPartyStartup loads the list again and CreateParty does not use
    // a closed handle.
    PartyIcons() = 0;
}

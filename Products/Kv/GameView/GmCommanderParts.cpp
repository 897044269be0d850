// GmCommanderParts: see the header.
#include "Products/Kv/GameView/GmCommanderParts.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmAgentCommander.h"
#include "Products/Kv/GameView/GmAgentDoll.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/GameView/GmEffect.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {
namespace commander_parts {

// Shared pieces for the commander windows and their buttons: name texts, kept tooltips, portraits,
// monitor placement, image lists and drawing. A button class opens its two image lists once, and
// its buttons draw from them through ButtonMessage, which asks the subclass for the current cell
// at each drawing or query. The tip text travels separately: GmCommanderSetTip gives it to the
// frame and keeps a copy, from which the tip query answers. Helpers that address a child do
// nothing when that child is absent.
constexpr uint32_t kTipTarget = 56286;
constexpr uint32_t kTipSelection = 56285;
constexpr uint32_t kTipNobody = 56287;

constexpr uint32_t kCellLayer = 0;
constexpr uint32_t kHoverLayer = 5;
constexpr float kCell = 32.0f;

} // namespace commander_parts
} // namespace

EncodedText GmCommanderLiteral(const char16_t* plain)
{
    const TextParam literal = TextParam::String(7, plain);
    return TextEncodeIdPairs(8, &literal, 1);
}

TextParam GmCommanderNameParam(uint32_t kind, uint32_t agent)
{
    // Existence is tested before the type, so an agent without an avatar ends at the no-name text,
    // as does agent 0.
    if (agent != 0 && AvExists(agent) && AvGetType(agent) == GM_COMMANDER_CHARACTER_TYPE) {
        const CharCliName name = CharCliGetAgentName(agent);
        if (name.encoded != nullptr) return TextParam::Text(kind, name.encoded);
        // An encoded name is preferred; a plain one must be wrapped first, because the parameter
        // takes encoded text.
        if (name.plain != nullptr) return TextParam::Text(kind, GmCommanderLiteral(name.plain));
    }
    return TextParam::Text(kind, TextEncodeId(GM_COMMANDER_TEXT_NO_NAME));
}

void GmCommanderSetTip(std::vector<uint16_t>* kept, HFrame frame, EncodedText tip)
{
    // The old copy goes first, so after a null tip the query finds nothing. The new tip must not
    // point into *kept, which is emptied before tip is read.
    kept->clear();
    if (tip == nullptr) {
        FrClearTip(frame);
        return;
    }
    // The extra unit is the terminating zero, so the copy can be handed out as a text. A tip of
    // length 3 keeps 4 units and passes 8 bytes to FrSetTip.
    kept->assign(tip, tip + TextLength(tip) + 1);
    FrSetTip(frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
}

void GmCommanderSendToChild(HFrame frame, int32_t id, uint32_t message, uintptr_t arg)
{
    if (const HFrame child = FrGetChildById(frame, id); child != 0) FrSendMsg(child, message, arg, nullptr);
}

void GmCommanderMakePortrait(HFrame window, int32_t id)
{
    constexpr uint32_t kHeadFraming = 14;
    if (const HFrame doll = FrCreate(window, GM_AGENT_DOLL_STYLE_BORDER, id, GmAgentDollProc, 0, nullptr); doll != 0) {
        const GmDollFraming framing{0, 0, kHeadFraming};
        FrSendMsg(doll, GM_AGENT_DOLL_MSG_FRAMING, reinterpret_cast<uintptr_t>(&framing), nullptr);
    }
}

void GmCommanderShowInPortrait(HFrame window, int32_t id, uint32_t agent)
{
    constexpr uint32_t kFront = 3;
    GmCommanderSendToChild(window, id, GM_AGENT_DOLL_MSG_AGENT, agent);
    const GmDollView view{kFront, 1};
    GmCommanderSendToChild(window, id, GM_AGENT_DOLL_MSG_VIEW, reinterpret_cast<uintptr_t>(&view));
}

void GmCommanderPlaceMonitors(HFrame window, int32_t upkeepId, const float* upkeepIcon, int32_t effectsId,
                              const float* effectsIcon, float width, float height)
{
    constexpr float kUpkeepGap = 9;
    constexpr float kEffectsGap = 3;
    // The width is fixed and the height left open, so each monitor reports the height it needs at
    // the window's width.
    const float offered[2] = {width, MARGINS_UNBOUNDED};
    const auto stand = [&offered](HFrame monitor, const float* icon, float y) {
        // The icon size must be set before the measure, or the height would come from the previous
        // icons.
        FrSendMsg(monitor, GMEFFECT_MSG_ICON_SIZE, reinterpret_cast<uintptr_t>(icon), nullptr);
        float size[2] = {0, 0};
        FrMeasure(monitor, offered, size);
        const float pos[2] = {0, y};
        FrSetPos(monitor, pos, size);
        return size[1];
    };
    // Tracks the top of what already stands. With height 100 and an upkeep monitor 20 tall, that
    // monitor goes to 109, above becomes 129 and the effect monitor goes to 132; without an upkeep
    // monitor it goes to 103.
    float above = height;
    if (const HFrame upkeep = FrGetChildById(window, upkeepId); upkeep != 0)
        above = height + kUpkeepGap + stand(upkeep, upkeepIcon, height + kUpkeepGap);
    if (const HFrame effects = FrGetChildById(window, effectsId); effects != 0) stand(effects, effectsIcon, above + kEffectsGap);
}

void GmCommanderOpenLists(GmCommanderLists* lists, uint32_t sheetFile, uint32_t sheetWidth, uint32_t sheetHeight,
                          uint32_t cells)
{
    // Creating over an open list would lose its handle, so both must be 0 here.
    ED_ASSERT_MSG(lists->sheet == 0 && lists->hover == 0, "GmCommanderParts: a button's image lists made twice");
    const uint32_t cell[2] = {32, 32};
    const uint32_t sheet[2] = {sheetWidth, sheetHeight};
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(sheetFile, name);
    lists->sheet = FrImageListCreate(ImgFormat(2), 7, 18, cell, sheet, name, cells);
    // The name buffer is reused, so the sheet's list has to be created before this overwrites the
    // sheet's file name.
    FileIdName(GM_AGENT_CMD_ART_HOVER, name);
    lists->hover = FrImageListCreate(ImgFormat(21), 14, 0x100000, cell, cell, name, 1);
}

void GmCommanderCloseLists(GmCommanderLists* lists)
{
    UiCtlArtCloseList(&lists->sheet);
    UiCtlArtCloseList(&lists->hover);
}

void GmCommanderBuildButton(HFrame frame, const FrBuildRecord* build, const GmCommanderLists& lists, uint32_t cell)
{
    using namespace commander_parts;
    if (build == nullptr) return;
    // Centres the cell: a 40 x 36 button gives x 4 and y 2, thus the rectangle 4, 2, 36, 34. In a
    // button smaller than 32 the offsets turn negative and the cell overhangs evenly.
    const float x = (build->width - kCell) / 2;
    const float y = (build->height - kCell) / 2;
    const float rect[4] = {x, y, x + kCell, y + kCell};
    // Only the layers named in the build mask are added; bit 0 asks for the cell and bit 5 for the
    // hover overlay.
    if ((build->layers & (1u << kCellLayer)) != 0 && lists.sheet != 0)
        FrAddImageListItem(frame, rect, lists.sheet, cell, kCellLayer, nullptr);
    if ((build->layers & (1u << kHoverLayer)) != 0 && lists.hover != 0 && FrIsMouseOver(frame) != 0)
        FrAddImageListItem(frame, rect, lists.hover, 0, kHoverLayer, nullptr);
}

EncodedText GmCommanderTargetTip(const TextParam& name, uint32_t target)
{
    using namespace commander_parts;
    if (target != 0) {
        const TextParam params[2] = {name, GmCommanderNameParam(11, target)};
        return TextEncodeIdPairs(kTipTarget, params, 2);
    }
    // The selection counts only if it is a foe; a selected friend gives the nobody tip.
    if (const uint32_t selection = AvSelectGetFirst(); GmAgentCommanderIsFoe(selection)) {
        const TextParam params[2] = {name, GmCommanderNameParam(11, selection)};
        return TextEncodeIdPairs(kTipSelection, params, 2);
    }
    return TextEncodeIdPairs(kTipNobody, &name, 1);
}

bool GmCommanderButton::ButtonMessage(const FrMsgRecord* record, uintptr_t arg, void* out, const GmCommanderLists& lists,
                                      uint32_t cellQuery, uint32_t tipQuery)
{
    const uint32_t id = record->message;
    if (id == FR_MSG_BUILD) {
        GmCommanderBuildButton(frame, reinterpret_cast<const FrBuildRecord*>(arg), lists, CurrentCell());
        return true;
    }
    if (id == cellQuery) {
        if (out != nullptr) *static_cast<uint32_t*>(out) = CurrentCell();
        return true;
    }
    if (id == tipQuery) {
        // The pointer leads into the button's own copy and holds only until the tip is next set or
        // the button goes.
        if (out != nullptr) *static_cast<EncodedText*>(out) = tip.empty() ? nullptr : tip.data();
        return true;
    }
    if (id == FR_MSG_MOUSE_DOWN) {
        const auto* mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse == nullptr || mouse->button != 0 || mouse->over == 0) return false;
        OnPressed();
        return true;
    }
    // The hover overlay is chosen at drawing time, so without a redraw it would not appear or
    // vanish with the mouse.
    if (id == FR_MSG_MOUSE_OVER) FrInvalidate(frame);
    return false;
}

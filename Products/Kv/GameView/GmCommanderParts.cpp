// GmCommanderParts: see the header.
#include "Products/Kv/GameView/GmCommanderParts.h"

#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/UiCtl/UiTip.h"

EncodedText GmCommanderLiteral(const char16_t* plain)
{
    const TextParam literal = TextParam::String(7, plain);
    return TextEncodeIdPairs(8, &literal, 1);
}

TextParam GmCommanderNameParam(uint32_t kind, uint32_t agent)
{
    if (agent != 0 && AvExists(agent) && AvGetType(agent) == GM_COMMANDER_CHARACTER_TYPE) {
        const CharCliName name = CharCliGetAgentName(agent);
        if (name.encoded != nullptr) return TextParam::Text(kind, name.encoded);
        if (name.plain != nullptr) return TextParam::Text(kind, GmCommanderLiteral(name.plain));
    }
    return TextParam::Text(kind, TextEncodeId(GM_COMMANDER_TEXT_NO_NAME));
}

void GmCommanderSetTip(std::vector<uint16_t>* kept, HFrame frame, EncodedText tip)
{
    kept->clear();
    if (tip == nullptr) {
        FrClearTip(frame);
        return;
    }
    kept->assign(tip, tip + TextLength(tip) + 1);
    FrSetTip(frame, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
}

void GmCommanderSendToChild(HFrame frame, int32_t id, uint32_t message, uintptr_t arg)
{
    if (const HFrame child = FrGetChildById(frame, id); child != 0) FrSendMsg(child, message, arg, nullptr);
}

// VnTradeItem: the price the trader's rows share (see VnTrader.h).
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/Windows/Vendor/VnTrader.h"

namespace {

// Builds a trader row's price part and keeps it current. AddPrice creates the children by style,
// and each later price message fills the gold and, in the row style, shows either the gold or the
// unknown-price text, not both.
constexpr uint32_t kRowTextStyle = 0x2000;
constexpr uint32_t kRowLabelColour = 0xFFA0A0A0;

} // namespace

void CVnTradeItem::AddPrice(uint32_t detailGoldStyle, uint32_t labelText, uint32_t unknownText)
{
    const HFrame gold = FrCreate(frame, Detail() ? detailGoldStyle : 0, VN_TRADE_ROW_GOLD, GmGoldProc, 0, u"Gold");
    if (Detail()) return;
    FrShow(gold, 0);
    const HFrame label = VnTextCreate(frame, kRowTextStyle, VN_TRADE_ROW_GOLD_LABEL, labelText, u"TxtGoldLabel");
    FrSendMsg(label, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&kRowLabelColour), nullptr);
    VnTextCreate(frame, kRowTextStyle, VN_TRADE_ROW_GOLD_UNKNOWN, unknownText, u"TxtGoldUnknown");
}

bool CVnTradeItem::OnRowMessage(uint32_t message, uintptr_t arg, void* out, uint32_t* result)
{
    if (message != VN_TRADE_ROW_MSG_PRICE) return CVnItem::OnRowMessage(message, arg, out, result);
    *result = 0;
    const uint32_t price = uint32_t(arg);
    FrSendMsg(Child(VN_TRADE_ROW_GOLD), GM_GOLD_MSG_AMOUNT, price, nullptr);
    if (!Detail()) {
        // A price of 0 hides the gold and shows the unknown text; 250 does the reverse. The detail
        // style has no such text, so its gold is left as it is.
        FrShow(Child(VN_TRADE_ROW_GOLD), price != 0 ? 1 : 0);
        FrShow(Child(VN_TRADE_ROW_GOLD_UNKNOWN), price == 0 ? 1 : 0);
    }
    return true;
}

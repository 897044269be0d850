// VnRewardPoints: the points display, and the credit kind of a price kind.
#include "Products/Kv/Windows/Vendor/VnRewardPoints.h"

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiAccountFeature.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

namespace {

constexpr uint32_t kTextStyle = 0x380;

// Relies on the numbering of the price kinds: the two item kinds are 0 and 1, so 2 and above fall
// to the skill texts or to no price.
bool ItemKind(uint32_t priceKind) { return priceKind <= VN_PRICE_KIND_ITEM_B; }

// The style bit read by Balance() selects one of two modes. A balance fetches its amount itself; a
// price display is given amount and kind by messages.
class CVnRewardPoints : public CtlInstanceOps {
public:
    // The player's points in balance mode, the price in points otherwise.
    uint32_t amount = 0;
    uint32_t priceKind = VN_PRICE_KIND_NONE;

    bool Balance() const { return FrTestStyle(frame, VN_POINTS_BALANCE) != 0; }
    HFrame Text() const { return FrGetChildById(frame, VN_POINTS_TEXT); }

    // The text child comes first because Update() sends its text and colour to it.
    void OnAttach(const uintptr_t*) override
    {
        FrCreate(frame, kTextStyle, VN_POINTS_TEXT, CtlTextProc, 0, nullptr);
        if (Balance()) amount = CharCliGetCharTotal(VN_POINTS_TOTAL);
        Update();
        FrRegisterMsg(frame, VN_UI_CHAR_TOTAL);
    }

    uint32_t Credit() const { return VnCreditKindOf(priceKind); }
    // The test for VN_CREDIT_NONE keeps that value from being looked up as a credit kind.
    bool CreditHeld() const
    {
        const uint32_t credit = Credit();
        return credit != VN_CREDIT_NONE && UiAccountFeatureGetAmount(credit) != 0;
    }
    // A held credit pays whatever the price in points is: with 200 points and a price of 500 the
    // answer is 1 with a credit and 0 without. Having no price kind gives 0, even though an amount
    // of 0 would be covered.
    uint32_t CanPay() const
    {
        if (priceKind == VN_PRICE_KIND_NONE) return 0;
        if (CreditHeld()) return 1;
        return CharCliGetCharTotal(VN_POINTS_TOTAL) >= amount ? 1 : 0;
    }

    void Update() const
    {
        EncodedText text = nullptr;
        if (Balance()) {
            text = TextEncodeIdArgs(VN_POINTS_TEXT_BALANCE, 1, amount, 0);
        } else if (priceKind == VN_PRICE_KIND_NONE) {
            text = TextEncodeId(VN_POINTS_TEXT_NONE);
        } else if (CreditHeld()) {
            const uint32_t id = ItemKind(priceKind) ? VN_POINTS_TEXT_ITEM_CREDIT : VN_POINTS_TEXT_SKILL_CREDIT;
            text = TextEncodeIdArgs(id, 1, 1u, 10, TextEncodeId(UiAccountFeatureGetNameId(Credit())), 0);
        } else {
            const uint32_t id = ItemKind(priceKind) ? VN_POINTS_TEXT_ITEM_PRICE : VN_POINTS_TEXT_SKILL_PRICE;
            text = TextEncodeIdArgs(id, 1, amount, 0);
        }
        CtlTextSetText(Text(), text);
        UpdateColour();
    }

    // Without the colour style the text stays plain. A balance is short only at 0; a price is
    // short when CanPay() says no, which includes having no price kind.
    void UpdateColour() const
    {
        bool short_ = false;
        if (FrTestStyle(frame, VN_POINTS_COLOUR) != 0) short_ = Balance() ? amount == 0 : CanPay() == 0;
        const uint32_t colour = short_ ? VN_POINTS_COLOUR_SHORT : VN_POINTS_COLOUR_PLAIN;
        FrSendMsg(Text(), CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        const float available[2] = {m->width, m->height};
        FrMeasure(Text(), available, m->size);
    }
};

} // namespace

// Credit 1 is the fallback of both item kinds, used when the account holds none of credit 0 or 2
// respectively. It is returned without checking that any is held, so callers test the amount
// themselves, as CreditHeld() does.
uint32_t VnCreditKindOf(uint32_t priceKind)
{
    switch (priceKind) {
    case VN_PRICE_KIND_ITEM: return UiAccountFeatureGetAmount(0) != 0 ? 0 : 1;
    case VN_PRICE_KIND_ITEM_B: return UiAccountFeatureGetAmount(2) != 0 ? 2 : 1;
    case VN_PRICE_KIND_SKILL: return 3;
    case VN_PRICE_KIND_SKILL_ELITE: return 4;
    case VN_PRICE_KIND_NONE: return VN_CREDIT_NONE;
    default: ED_ASSERT_MSG(false, "VnRewardPoints: a price kind outside 0-4"); return VN_CREDIT_NONE;
    }
}

uint32_t VnRewardPointsProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const points = UiCtlInstance<CVnRewardPoints>::Get(record);
        switch (record->message) {
        case VN_POINTS_MSG_CAN_PAY:
            ED_ASSERT_MSG(!points->Balance(), "VnRewardPoints: asking a balance whether it can pay");
            ED_ASSERT_MSG(out != nullptr, "VnRewardPoints: no out word");
            *static_cast<uint32_t*>(out) = points->CanPay();
            return 0;
        case VN_POINTS_MSG_AMOUNT:
        case VN_POINTS_MSG_KIND: {
            ED_ASSERT_MSG(!points->Balance(), "VnRewardPoints: a price for a balance");
            uint32_t& field = record->message == VN_POINTS_MSG_AMOUNT ? points->amount : points->priceKind;
            // Called only for its assertion, which catches a kind outside 0-4 before it is stored.
            if (record->message == VN_POINTS_MSG_KIND) (void)VnCreditKindOf(uint32_t(arg));
            if (field != uint32_t(arg)) {
                field = uint32_t(arg);
                points->Update();
            }
            return 0;
        }
        case VN_UI_CHAR_TOTAL:
            if (FrUiArg<VN_UI_CHAR_TOTAL>(arg) == VN_POINTS_TOTAL) {
                if (points->Balance()) {
                    points->amount = CharCliGetCharTotal(VN_POINTS_TOTAL);
                    points->Update();
                } else {
                    // The wording of a price does not depend on the points total, only its colour
                    // does.
                    points->UpdateColour();
                }
            }
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnRewardPoints>::Proc(record, arg, out);
}

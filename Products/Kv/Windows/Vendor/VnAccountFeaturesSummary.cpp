// VnAccountFeaturesSummary: the account credit summary of the unlock vendors.
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiAccountFeature.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnRewardPoints.h"

namespace {

// Shows the credits an account holds as one joined text in a child text control, with the credit
// that the current price would use highlighted. Update rebuilds the whole text from the account's
// amounts; it runs on attach, when the owner sends another price kind, and when an account value
// changes. The owner can also ask whether there is anything to show. Layout and measuring are
// passed on to the text child.
constexpr uint32_t kTextStyle = 0x300;

class CVnAccountFeaturesSummary : public CtlInstanceOps {
public:
    // Decides the highlight alone, not which credits are listed. VN_CREDITS_MSG_KIND changes it.
    uint32_t priceKind = VN_PRICE_KIND_NONE;

    HFrame Text() const { return FrGetChildById(frame, VN_CREDITS_TEXT); }

    void OnAttach(const uintptr_t*) override
    {
        ED_ASSERT_MSG(FrTestStyle(frame, VN_CREDITS_STYLE) != 0, "VnAccountFeaturesSummary: a frame without style 0x400");
        // The child has to exist before Update, which writes into it.
        FrCreate(frame, kTextStyle, VN_CREDITS_TEXT, CtlTextMlProc, 0, nullptr);
        Update();
        FrRegisterMsg(frame, UI_MSG_ACCOUNT_VALUE);
    }

    // Reads the account's amounts and not the text, so the answer does not depend on when Update
    // last ran.
    static uint32_t Empty()
    {
        for (uint32_t kind = 0; kind < UI_ACCOUNT_FEATURE_KINDS; ++kind)
            if (UiAccountFeatureGetAmount(kind) != 0) return 0;
        return 1;
    }

    void Update() const
    {
        // The held kinds from 4 down to 0; the one the price would use highlighted.
        const uint32_t used = VnCreditKindOf(priceKind);
        std::vector<EncodedText> parts;
        // The test comes before the decrement, so the unsigned counter handles kind 0 and stops
        // without wrapping inside the body.
        for (uint32_t kind = UI_ACCOUNT_FEATURE_KINDS; kind-- > 0;) {
            const uint32_t count = UiAccountFeatureGetAmount(kind);
            if (count == 0) continue;
            EncodedText part =
                TextEncodeIdArgs(VN_CREDITS_TEXT_PART, 1, count, 10, TextEncodeId(UiAccountFeatureGetNameId(kind)), 0);
            // The opening and closing tags are separate encoded texts put around the part, so the
            // part's own encoding stays as it is.
            if (kind == used)
                part = TextConcat(TextConcat(TextEncodeIdArgs(8, 7, u"<c=@Quest>", 0), part),
                                  TextEncodeIdArgs(8, 7, u"</c>", 0));
            parts.push_back(part);
        }
        const size_t n = parts.size();
        EncodedText joined = nullptr;
        if (n == 0) {
            joined = TextEncodeId(VN_POINTS_TEXT_NONE);
        } else if (n == 1) {
            joined = parts[0];
        } else if (n == 2) {
            joined = TextEncodeIdArgs(VN_CREDITS_TEXT_TWO, 10, parts[0], 11, parts[1], 0);
        } else {
            joined = TextEncodeIdArgs(VN_CREDITS_TEXT_LAST, 10, parts[n - 2], 11, parts[n - 1], 0);
            // Builds from the back, so that the last two parts get their own joining text. With A,
            // B, C and D the text starts as LAST(C, D), then i runs 1 and 0 and gives MANY(A,
            // MANY(B, LAST(C, D))).
            for (size_t i = n - 2; i-- > 0;) joined = TextEncodeIdArgs(VN_CREDITS_TEXT_MANY, 10, parts[i], 11, joined, 0);
        }
        CtlTextMlSetText(Text(), TextEncodeIdArgs(VN_CREDITS_TEXT_WHOLE, 10, joined, 0));
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        MarginsPlace(Text(), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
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

uint32_t VnAccountFeaturesSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const summary = UiCtlInstance<CVnAccountFeaturesSummary>::Get(record);
        switch (record->message) {
        case VN_CREDITS_MSG_EMPTY:
            ED_ASSERT_MSG(out != nullptr, "VnAccountFeaturesSummary: no out word");
            *static_cast<uint32_t*>(out) = CVnAccountFeaturesSummary::Empty();
            return 0;
        case VN_CREDITS_MSG_KIND:
            (void)VnCreditKindOf(uint32_t(arg));
            // The text is rebuilt just for a new kind, so an owner may send the same one
            // repeatedly at little cost.
            if (summary->priceKind != uint32_t(arg)) {
                summary->priceKind = uint32_t(arg);
                summary->Update();
            }
            return 0;
        case UI_MSG_ACCOUNT_VALUE: summary->Update(); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnAccountFeaturesSummary>::Proc(record, arg, out);
}

// The tool-tip procedures on the kit's framework: the plain tip's width
// limit by style against the engine's own measure of the same marked-up
// text, and the dynamic tip's provider: the messages it registers, the text
// it changes only when the provider reports a change, and its end with the
// tip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

// The provider lists the first two ids and reports a change only for the first. The third is not
// listed, so it tests what the tip registered for.
constexpr uint32_t kUiTipTestShown = 0x10000500;
constexpr uint32_t kUiTipTestIgnored = 0x10000501;
constexpr uint32_t kUiTipTestUnlisted = 0x10000502;

// The counters live outside the provider because the tip destroys the provider. The test still has
// to read them after that.
struct UiTipTestState {
    uint32_t texts = 0;        // GetText calls
    uint32_t destroyed = 0;
    uint32_t seen = 0;         // listed messages the provider saw
    // The id the next GetText encodes, so the first text drawn is T101{}.
    uint32_t stringId = 101;
};

class UiTipTestProvider : public CUiTipProvider {
public:
    explicit UiTipTestProvider(UiTipTestState* state) : state_(state) {}
    ~UiTipTestProvider() override { ++state_->destroyed; }

    const uint16_t* GetText() override
    {
        // Counting here shows how often the tip asks for text, which a redraw with unchanged text
        // would not reveal.
        ++state_->texts;
        return TextEncodeId(state_->stringId);
    }
    bool HandleMsg(const FrMsgRecord* record, uintptr_t arg) override
    {
        // Any other id is turned away before the count, so seen holds listed messages only.
        if (record->message != kUiTipTestShown && record->message != kUiTipTestIgnored) return false;
        ++state_->seen;
        // The ignored message is counted but leaves stringId alone and reports no change, so its
        // argument must not show up in the text.
        if (record->message != kUiTipTestShown) return false;
        // The broadcast's pointer argument carries a plain number: 104 makes the next text T104{}.
        // The id is stored before true is returned, so a GetText made in response reads the new
        // one.
        state_->stringId = static_cast<uint32_t>(arg);
        return true;
    }
    uint32_t ListMsgs(uint32_t* ids, uint32_t capacity) override
    {
        // Two ids are written below, so the caller's buffer needs room for at least two.
        EXPECT_GE(capacity, 2u);
        ids[0] = kUiTipTestShown;
        ids[1] = kUiTipTestIgnored;
        return 2;
    }

private:
    UiTipTestState* state_;
};

class UiTipTestSource : public IUiTipSource {
public:
    explicit UiTipTestSource(UiTipTestState* state) : state_(state) {}
    // Nothing here keeps the pointer. The tip has to end the provider, which the destroyed count
    // checks.
    CUiTipProvider* CreateProvider() override { return new UiTipTestProvider(state_); }

private:
    UiTipTestState* state_;
};

class UiTipTest : public UiKitTest {
protected:
    // A long text of literal words that wraps at any width below about 1000.
    static std::vector<uint16_t> LongText()
    {
        std::u16string words;
        for (int i = 0; i < 60; ++i) words += u"word ";
        // The encoded text is copied into a vector, so the result does not depend on how long the
        // encoder's storage lasts. The loop stops at the terminator, which is then added back by
        // hand.
        const uint16_t* const text = TextEncodeIdArgs(8, 7, words.c_str(), 0);
        std::vector<uint16_t> copy;
        for (const uint16_t* p = text; *p != 0; ++p) copy.push_back(*p);
        copy.push_back(0);
        return copy;
    }
    // Returns the content size: the measured frame size less its insets, 0 and 2 across and 1 and
    // 3 in height. This lets a tip with insets be compared with a bare text frame.
    static std::array<float, 2> Measure(HFrame frame, float width)
    {
        const float available[2] = {width, 1000};
        std::array<float, 2> size{};
        FrMeasure(frame, available, size.data());
        float insets[4] = {};
        FrGetInsets(frame, insets);
        return {size[0] - insets[0] - insets[2], size[1] - insets[1] - insets[3]};
    }
};

TEST_F(UiTipTest, PlainTipLaysItsTextOutWithinTheStylesLimit)
{
    const std::vector<uint16_t> text = LongText();
    struct Case {
        uint32_t style;
        // The last case sets both style bits and expects 200, so narrow wins over wide.
        float limit;
    } const cases[] = {{UI_TIP_WIDE, 600}, {UI_TIP_NARROW, 200}, {0, 400}, {UI_TIP_NARROW | UI_TIP_WIDE, 200}};
    // The reference holds the same text without a tip around it. Its size at a given width is what
    // the tip's content should come to.
    const HFrame reference = FrCreate(0, 640, 7, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetText(reference, text.data());
    for (const Case& c : cases) {
        const HFrame tip = FrCreate(0, c.style, 8, UiTipProc, reinterpret_cast<uintptr_t>(text.data()), nullptr);
        Step();
        float insets[4] = {};
        FrGetInsets(tip, insets);
        const std::array<float, 2> wanted = Measure(reference, c.limit);
        // The width the text would get if the tip had no limit. Were it to give the same size as
        // the limit, the comparison below would pass without proving anything, hence the
        // assertion.
        const std::array<float, 2> wide = Measure(reference, 1000 - insets[0] - insets[2]);
        ASSERT_NE(wanted, wide) << "the text must be long enough to wrap at " << c.limit;
        // 1000 is above each limit in the table, so the style decides the width.
        EXPECT_EQ(Measure(tip, 1000), wanted) << "style " << c.style;
        // 150 is below the smallest limit, so here the offer decides. The insets are added because
        // the offer covers the whole frame, not just its content.
        EXPECT_EQ(Measure(tip, 150 + insets[0] + insets[2])[0], Measure(reference, 150)[0])
            << "never wider than offered";
        // The next case creates its tip under the same id 8.
        FrDestroy(tip);
    }
    EXPECT_DEATH(FrCreate(0, 0, 9, UiTipProc, 0, nullptr), "");
}

TEST_F(UiTipTest, DynamicTipFollowsItsProviderAndEndsIt)
{
    UiTipTestState state;
    UiTipTestSource source(&state);
    // The create parameter is the source's address. Source and state are locals declared before
    // the tip and outlive it.
    const HFrame tip = FrCreate(0, 0, 8, UiTipDynamicProc, reinterpret_cast<uintptr_t>(&source), nullptr);
    Step();
    const HFrame text = FrGetChildById(tip, 0);
    ASSERT_NE(text, 0u);
    EXPECT_EQ(state.texts, 1u);
    EXPECT_EQ(UiKitDrawnTexts(text), (std::vector<std::u16string>{u"T101{}"}));
    std::vector<uint32_t> registered = UiKitSnapshot(tip).broadcasts;
    // Sorted so the check does not depend on the order of registration.
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(registered, (std::vector<uint32_t>{kUiTipTestShown, kUiTipTestIgnored}));

    // Neither message may cause a new text: the provider reports no change for the first, and the
    // tip is not registered for the second. A further GetText call would raise texts to 2.
    FrBroadcastMsg(kUiTipTestIgnored, reinterpret_cast<const void*>(uintptr_t(102)), nullptr);
    FrBroadcastMsg(kUiTipTestUnlisted, reinterpret_cast<const void*>(uintptr_t(103)), nullptr);
    Step();
    EXPECT_EQ(state.seen, 1u) << "an unlisted message does not reach the tip";
    EXPECT_EQ(state.texts, 1u) << "no change reported, no new text";
    FrBroadcastMsg(kUiTipTestShown, reinterpret_cast<const void*>(uintptr_t(104)), nullptr);
    Step();
    EXPECT_EQ(state.texts, 2u);
    EXPECT_EQ(UiKitDrawnTexts(text), (std::vector<std::u16string>{u"T104{}"}));

    // The provider survives a text change and ends during FrDestroy, without another step.
    EXPECT_EQ(state.destroyed, 0u);
    FrDestroy(tip);
    EXPECT_EQ(state.destroyed, 1u);
    EXPECT_DEATH(FrCreate(0, 0, 9, UiTipDynamicProc, 0, nullptr), "");
}

} // namespace

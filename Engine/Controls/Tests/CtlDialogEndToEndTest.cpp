// End to end: a small dialog of a label and two buttons whose texts the
// scripted decoder gives in two languages, run by the framework's UI step
// and driven through its key events. Switching the font set (the language)
// decodes every text again, measures and lays the dialog out again and moves
// the mnemonics to the new letters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/platform/OsInput.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Tests/FrUiTestSupport.h"
#include "Engine/Controls/Tests/TextFake.h"

namespace {

constexpr uint16_t kLabel[] = {0x200, 0};
constexpr uint16_t kOpen[] = {0x201, 0};
constexpr uint16_t kClose[] = {0x202, 0};
constexpr int32_t kLabelId = 1, kOpenId = 2, kCloseId = 3;

class CtlDialog : public FrUiTest {
protected:
    void SetUp() override
    {
        Start();
        TextFakeReset();
        TextFakeScript(0, 0x200, u"Choose a file");
        TextFakeScript(0, 0x201, u"_Open");
        TextFakeScript(0, 0x202, u"_Close");
        TextFakeScript(1, 0x200, u"Datei");
        TextFakeScript(1, 0x201, u"\u00d6_ffnen");
        TextFakeScript(1, 0x202, u"_Schliessen");
        DefineTestFont(0, 0, 0, 10);
        DefineTestFont(1, 0, 0, 10);

        dialog = FrCreate(root, FR_STYLE_TOP_LEVEL, 7, RecProcAt(0), 0, nullptr);
        FrAddProc(dialog, CtlDefGroupProc, 0);
        const float pos[2] = {100, 100};
        const float size[2] = {400, 200};
        FrSetPos(dialog, pos, size);
        label = FrCreate(dialog, CTL_TEXT_ONE_LINE, kLabelId, CtlTextProc, reinterpret_cast<uintptr_t>(kLabel), nullptr);
        open = FrCreate(dialog, 0x40000, kOpenId, CtlBtnProc, reinterpret_cast<uintptr_t>(kOpen), nullptr);
        close = FrCreate(dialog, 0x40000, kCloseId, CtlBtnProc, reinterpret_cast<uintptr_t>(kClose), nullptr);
        FrAddLayoutItem(dialog, kLabelId, FR_LAYOUT_CONTAINER | FR_LAYOUT_ALIGN_TOP | FR_LAYOUT_ALIGN_LEFT, -1);
        FrAddLayoutItem(dialog, kOpenId, FR_LAYOUT_BELOW | FR_LAYOUT_ALIGN_LEFT, kLabelId);
        FrAddLayoutItem(dialog, kCloseId, FR_LAYOUT_RIGHT_OF | FR_LAYOUT_ALIGN_TOP, kOpenId);
        Rec(0).handler = [this](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
            if (record->message == FR_MSG_CHILD_NOTIFY) {
                const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
                // The label announces its texts with code 6 as well: only buttons count.
                if (notify->code == CTL_BTN_CLICKED && FrHasProc(notify->frame, CtlBtnProc) != 0)
                    clicked.push_back(FrGetChildId(notify->frame));
            }
            return std::nullopt;
        };
        Step(16);
    }
    void TearDown() override
    {
        FrUiTest::TearDown();
        TextFakeReset();
    }

    static std::vector<std::u16string> Texts(HFrame frame)
    {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), FR_LAYER_TEXT, &models);
        std::vector<std::u16string> texts;
        for (HGrModel model : models) texts.push_back(GrFakeModelRec(GrFakeIdOf(model)).text);
        return texts;
    }
    static float Width(HFrame frame)
    {
        float size[2];
        FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
        return size[0];
    }
    // Alt and a letter, pressed and released through the framework's key events.
    void AltKey(uint32_t letter)
    {
        Send(FrKeyOnEvent, EVT_KEY_DOWN, {OS_KEY_ALT, 0, 1});
        Send(FrKeyOnEvent, EVT_KEY_DOWN, {letter, 0, 1});
        Send(FrKeyOnEvent, EVT_KEY_UP, {letter, 0, 1});
        Send(FrKeyOnEvent, EVT_KEY_UP, {OS_KEY_ALT, 0, 0});
        Step(16);
    }

    HFrame dialog = 0, label = 0, open = 0, close = 0;
    std::vector<int32_t> clicked;
};

TEST_F(CtlDialog, SwitchingTheLanguageDecodesMeasuresLaysOutAndMovesTheMnemonics)
{
    EXPECT_EQ(Texts(label), (std::vector<std::u16string> {u"Choose a file"}));
    EXPECT_EQ(Texts(open), (std::vector<std::u16string> {u"_Open"}));
    EXPECT_EQ(Texts(close), (std::vector<std::u16string> {u"_Close"}));
    // Widths: the label's text (5 units a character); a button's caption
    // (the underscore takes no room) but at least 3 line heights, plus its insets.
    EXPECT_EQ(Width(label), 65);
    EXPECT_EQ(Width(open), 30 + 8);
    EXPECT_EQ(Width(close), 30 + 8);
    AltKey('O');
    AltKey('C');
    EXPECT_EQ(clicked, (std::vector<int32_t> {kOpenId, kCloseId}));

    clicked.clear();
    TextFakeSetLanguage(1);
    FrSetFontSet(1, 0);
    Step(16);
    EXPECT_EQ(Texts(label), (std::vector<std::u16string> {u"Datei"}));
    EXPECT_EQ(Texts(open), (std::vector<std::u16string> {u"\u00d6_ffnen"}));
    EXPECT_EQ(Texts(close), (std::vector<std::u16string> {u"_Schliessen"}));
    EXPECT_EQ(Width(label), 25);
    EXPECT_EQ(Width(open), 30 + 8);
    EXPECT_EQ(Width(close), 50 + 8);
    float openPos[2], closePos[2];
    FrGetGeometry(open, openPos, nullptr, nullptr, nullptr);
    FrGetGeometry(close, closePos, nullptr, nullptr, nullptr);
    EXPECT_EQ(closePos[0], openPos[0] + Width(open)) << "the close button follows the open button";

    AltKey('O');
    AltKey('C');
    EXPECT_TRUE(clicked.empty()) << "the old letters are released";
    AltKey('F');
    AltKey('S');
    EXPECT_EQ(clicked, (std::vector<int32_t> {kOpenId, kCloseId}));
}

} // namespace

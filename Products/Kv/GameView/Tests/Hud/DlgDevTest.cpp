// The developer dialogs: the style descriptions against an oracle in python
// (glibc's snprintf through ctypes for every printf-style piece, the effect
// list built from the named bits), and the sound dialog on the UI kit: its
// 83-control form, the distance model each setting change sets (this file's
// recording SndSetDistanceModel), the derived texts, the values kept across
// reopening, and a second dialog as an assertion.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstTxtStyle.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/GameView/DlgDev.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "TestSupport/KvTest.h"

// The distance model calls (the test's objects come first).
struct DevDistanceCall {
    float rolloff, minFactor, maxFactor, distance;
};
std::vector<DevDistanceCall> g_devDistanceCalls;
void SndSetDistanceModel(float rolloff, float minFactor, float maxFactor, float distanceScale)
{
    g_devDistanceCalls.push_back({rolloff, minFactor, maxFactor, distanceScale});
}

namespace {

// The oracle: each line of input is "index font flags red green blue
// height"; it prints the description the rules give, each followed by a
// line "--".
constexpr const char* kDevOracle = R"PY(
import ctypes, sys
libc = ctypes.CDLL("libc.so.6")
def fmt(f, *args):
    buf = ctypes.create_string_buffer(512)
    conv = [ctypes.c_double(a) if isinstance(a, float) else (ctypes.c_char_p(a.encode()) if isinstance(a, str) else ctypes.c_int(a)) for a in args]
    libc.snprintf(buf, 512, f.encode(), *conv)
    return buf.value.decode()
styles = ["BODY", "BODY_EMPHASIS", "BODY_DEEMPHASIS", "CONTROL", "CONTROL_DISABLED", "CONTROL_HIGHLIGHT",
          "TITLEBAR", "HEADER_1", "HEADER_2", "BANNER_SUB", "BANNER", "CINECAPTION"]
fonts = ["BODY", "BODY_EMPHASIS", "TITLEBAR", "HEADER_1", "HEADER_2", "CINECAPTION", "BANNER_SUB", "BANNER"]
effects = ["Bold", "Hotkey", "Inverse", "Outline", "Shadow", "Shadow Inverse", "Shadow Soft", "Strikeout", "Underline"]
for line in sys.stdin:
    i, font, flags, r, g, b, h = line.split()
    i, font, flags, r, g, b, h = int(i), int(font), int(flags), int(r), int(g), int(b), float(h)
    out = fmt("    * Style: %s (%d)\n    * Font: %s (%d)\n", styles[i] if i < 12 else "?", i,
              fonts[font] if font < 8 else "?", font)
    out += fmt("    * Effects: %#x", flags)
    if flags:
        names = [effects[k] for k in range(9) if flags & (1 << k)]
        out += " (" + ", ".join(names) + ("?)" if flags >> 9 and not names else (", ?)" if flags >> 9 else ")"))
    out += "\n"
    out += fmt("    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", r, g, b, r, g, b)
    out += fmt("    * Height: %.1f\n\n", h)
    sys.stdout.write(out + "--\n")
)PY";

TEST(DlgDevText, EffectsColoursAndNamesFollowTheRules)
{
    struct Case {
        uint32_t bits;
        const char* text;
    };
    const Case effects[] = {
        {0x11, "    * Effects: 0x11 (Bold, Shadow)\n"},
        {0x201, "    * Effects: 0x201 (Bold, ?)\n"},
        {0x200, "    * Effects: 0x200 (?)\n"},
        {0, "    * Effects: 0\n"},
        {0x1FF, "    * Effects: 0x1ff (Bold, Hotkey, Inverse, Outline, Shadow, Shadow Inverse, Shadow Soft, "
                "Strikeout, Underline)\n"},
    };
    for (const Case& c : effects) EXPECT_EQ(DlgDevDescribeEffects(c.bits), c.text) << c.bits;
    EXPECT_EQ(DlgDevDescribeColour(1, 2, 3), "    * Color (RGB): 0x123 (1, 2, 3)\n");
    EXPECT_EQ(DlgDevDescribeColour(255, 0, 16), "    * Color (RGB): 0xFF010 (255, 0, 16)\n");
    for (uint32_t style : {12u, 13u, 14u}) EXPECT_STREQ(DlgDevStyleName(style), "?");
    EXPECT_STREQ(DlgDevStyleName(11), "CINECAPTION");
    EXPECT_STREQ(DlgDevFontName(7), "BANNER");
    EXPECT_STREQ(DlgDevFontName(8), "?");
}

TEST(DlgDevText, EveryStyleDescriptionMatchesThePythonOracle)
{
    std::ostringstream input;
    std::string mine;
    const float heights[3] = {12.0f, 17.25f, 9.96f};
    for (uint32_t i = 0; i < DLG_DEV_STYLE_COUNT; ++i) {
        const ConstTextStyle* s = ConstGetTextStyle(i);
        const float h = heights[i % 3];
        input << i << ' ' << s->font << ' ' << s->flags << ' ' << s->red << ' ' << s->green << ' ' << s->blue << ' '
              << h << '\n';
        mine += DlgDevDescribeStyle(i, h) + "--\n";
    }
    const std::string oracle = KvRunPython(kDevOracle, input.str());
    ASSERT_FALSE(oracle.empty());
    EXPECT_EQ(mine, oracle);
}

// The sound dialog ---------------------------------------------------------------------------

class DlgDevSound : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        PrefInitialize();   // the dialog frame reads flag preference 69
        DlgDevSoundReset();
        g_devDistanceCalls.clear();
    }
    HFrame Open() { return FrCreate(0, 0, 100, DlgDevSoundProc, 0, u"DlgDevSound"); }
    static void Move(HFrame dialog, int32_t slider, int32_t value)
    {
        const HFrame s = FrGetChildById(dialog, slider);
        ASSERT_NE(s, 0u);
        FrSendMsg(s, CTL_SLIDER_MSG_SET_VALUE, uint32_t(value), nullptr);
        FrNotifyParent(s, CTL_SLIDER_CHANGED, uintptr_t(uint32_t(value)), 0);
    }
    static int32_t SliderValue(HFrame dialog, int32_t slider)
    {
        int32_t value = -99999;
        FrSendMsg(FrGetChildById(dialog, slider), CTL_SLIDER_MSG_GET_VALUE, 0, &value);
        return value;
    }
    // Whether the text child holds the plain text (string 8 with it as parameter 7).
    static bool Shows(HFrame dialog, int32_t child, const std::string& text)
    {
        TArray<char16_t> words;
        CtlTextGetText(FrGetChildById(dialog, child), &words);
        const std::u16string wide(text.begin(), text.end());
        const EncodedText expected = TextEncodeIdArgs(8, 7, wide.c_str(), 0);
        const uint32_t n = TextLength(expected);
        bool same = words.Count() >= n;
        for (uint32_t i = 0; same && i < n; ++i) same = uint16_t(words[i]) == expected[i];
        return same;
    }
};

TEST_F(DlgDevSound, SettingsSetTheDistanceModelAndTheDerivedTexts)
{
    const HFrame dialog = Open();
    ASSERT_NE(FrIsValid(dialog), 0u);
    Step();
    // Every row exists: 4 settings, 2 derived texts, 23 categories.
    for (int32_t id = 0; id < DLG_DEV_SOUND_FIRST_CATEGORY + 3 * int32_t(DLG_DEV_CATEGORY_COUNT); ++id)
        EXPECT_NE(FrGetChildById(dialog, id), 0u) << id;
    float pos[2], size[2], parent[2];
    uint32_t flags = 0;
    FrGetGeometry(dialog, pos, size, parent, &flags);
    // 404 wide, the rows' height plus 24 (as far as the screen allows).
    EXPECT_EQ(size[0], 404.0f);
    EXPECT_EQ(size[1], std::min(24.0f * 29 + 48, parent[1]));
    EXPECT_TRUE(Shows(dialog, 2, "1.00"));
    EXPECT_TRUE(Shows(dialog, 5, "30%"));
    EXPECT_TRUE(Shows(dialog, 8, "1200%"));
    EXPECT_TRUE(Shows(dialog, 11, "90'"));
    EXPECT_TRUE(Shows(dialog, DLG_DEV_SOUND_DEF_MIN, "DefMinDist: 27.00'"));
    EXPECT_TRUE(Shows(dialog, DLG_DEV_SOUND_DEF_MAX, "DefMaxDist: 1080.00'"));

    Move(dialog, 10, 100);   // DefDist
    EXPECT_TRUE(Shows(dialog, 11, "100'"));
    EXPECT_TRUE(Shows(dialog, DLG_DEV_SOUND_DEF_MIN, "DefMinDist: 30.00'"));
    EXPECT_TRUE(Shows(dialog, DLG_DEV_SOUND_DEF_MAX, "DefMaxDist: 1200.00'"));
    Move(dialog, 1, 250);    // FallOff: the derived texts stay
    EXPECT_TRUE(Shows(dialog, 2, "2.50"));
    Move(dialog, 4, 45);     // MinDist
    Move(dialog, 7, 800);    // MaxDist
    EXPECT_TRUE(Shows(dialog, DLG_DEV_SOUND_DEF_MAX, "DefMaxDist: 800.00'"));
    ASSERT_EQ(g_devDistanceCalls.size(), 4u);
    const DevDistanceCall& last = g_devDistanceCalls.back();
    EXPECT_FLOAT_EQ(last.rolloff, 2.5f);
    EXPECT_FLOAT_EQ(last.minFactor, 0.45f);
    EXPECT_FLOAT_EQ(last.maxFactor, 8.0f);
    EXPECT_FLOAT_EQ(last.distance, 1200.0f);
    EXPECT_FLOAT_EQ(g_devDistanceCalls[0].distance, 1200.0f);
    EXPECT_FLOAT_EQ(g_devDistanceCalls[0].rolloff, 1.0f);

    // A category changes its level and text only.
    Move(dialog, DLG_DEV_SOUND_FIRST_CATEGORY + 3 * 5 + 1, -1234);
    EXPECT_EQ(DlgDevSoundGetLevel(5), -1234);
    EXPECT_TRUE(Shows(dialog, DLG_DEV_SOUND_FIRST_CATEGORY + 3 * 5 + 2, "-1234"));
    EXPECT_EQ(g_devDistanceCalls.size(), 4u);

    // Reopened, the dialog shows the values set last.
    FrDestroy(dialog);
    Step();
    const HFrame again = Open();
    ASSERT_NE(FrIsValid(again), 0u);
    EXPECT_EQ(SliderValue(again, 1), 250);
    EXPECT_EQ(SliderValue(again, 4), 45);
    EXPECT_EQ(SliderValue(again, 7), 800);
    EXPECT_EQ(SliderValue(again, 10), 100);
    EXPECT_EQ(SliderValue(again, DLG_DEV_SOUND_FIRST_CATEGORY + 3 * 5 + 1), -1234);
    EXPECT_TRUE(Shows(again, DLG_DEV_SOUND_DEF_MIN, "DefMinDist: 45.00'"));
    FrDestroy(again);
}

TEST_F(DlgDevSound, ASecondDialogIsAnAssertion)
{
    const HFrame dialog = Open();
    ASSERT_NE(FrIsValid(dialog), 0u);
    KV_EXPECT_ASSERTS(".*DlgDev\\.cpp", ".*second sound dialog.*", Open());
    FrDestroy(dialog);
}

TEST_F(DlgDevSound, TheTextDialogListsEveryStyleAndColour)
{
    const HFrame dialog = FrCreate(0, 0, 101, DlgDevTextProc, 0, u"DlgDevText");
    ASSERT_NE(FrIsValid(dialog), 0u);
    Step();
    EXPECT_NE(FrTestStyle(dialog, FR_STYLE_TOP_LEVEL), 0u);
    // The view's list: per style a sample and a description, then the 15 colours.
    const HFrame view = FrGetChildById(dialog, 0);
    ASSERT_NE(view, 0u);
    const HFrame list = CtlViewGetContent(view);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(UiKitSnapshot(list).children.size(), size_t(2 * DLG_DEV_STYLE_COUNT + DLG_DEV_COLOUR_COUNT));
    FrDestroy(dialog);
}

} // namespace

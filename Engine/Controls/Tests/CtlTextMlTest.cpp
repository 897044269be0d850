// The marked-up text control: wrapping links become one text button per
// line, hidden links are listed, the parent's filter, images beside and
// above the text, list items and bullets, measuring, and the request keys.

#include <gtest/gtest.h>

#include <random>

#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint16_t kText[] = {0x300, 0};

// Links are found as children with id 2, pictures and bullets as children with id 0. The helpers
// translate frames and fake models into captions and rectangles that can be compared directly.
class CtlTextMl : public CtlTest {
protected:
    void TearDown() override
    {
        // The bullet is set for the control type and not for one control, so it would carry over
        // into the next test.
        CtlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
        // The handlers capture locals of the test by reference, and those are gone by now.
        // Dropping the handler before the base class tears down keeps a late message from reaching
        // them.
        Rec(0).handler = nullptr;
        FrFlushTextureCache();
        CtlTest::TearDown();
    }
    // A control of width w showing markup.
    HFrame Control(const std::u16string& markup, uint32_t style = 0, float w = 100, float h = 200)
    {
        // 0x300 is the first word of kText, so this has to be in place before the control created
        // below asks for that text.
        TextFakeScript(0, 0x300, markup);
        const HFrame f = FrCreate(parent, style, 3, CtlTextMlProc, reinterpret_cast<uintptr_t>(kText), nullptr);
        SetPos(f, 0, 0, w, h);
        Update();
        return f;
    }
    static std::vector<HFrame> Children(HFrame f, int32_t id)
    {
        std::vector<HFrame> out;
        // Follows creation order, so the button for a link's first line comes before the one for
        // its second.
        for (HFrame c = FrGetRelated(f, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(f, FR_REL_NEXT_CREATED, c)) {
            if (FrGetChildId(c) == id) out.push_back(c);
        }
        return out;
    }
    static std::u16string Caption(HFrame button)
    {
        char16_t buffer[64];
        CtlTextBtnGetText(button, buffer, 64);
        return buffer;
    }
    // A child's outer rectangle in its parent's client coordinates.
    static std::array<float, 4> Placed(HFrame f)
    {
        // Rectangles are left, bottom, right, top. Subtracting the parent's left and bottom edge
        // makes the result independent of where the control lies on the screen.
        const Rect4 r = OuterOf(f);
        const Rect4 o = ClientOf(FrGetParent(f));
        return {r[0] - o[0], r[1] - o[1], r[2] - o[0], r[3] - o[1]};
    }
    // The origin of each drawn line of text: {x, y} by text.
    static std::vector<std::pair<std::u16string, std::array<float, 2>>> Lines(HFrame f)
    {
        std::vector<std::pair<std::u16string, std::array<float, 2>>> out;
        for (uint32_t id : LayerModels(f, FR_LAYER_TEXT)) {
            const GrFakeModel& m = GrFakeModelRec(id);
            out.push_back({m.text, {m.origin[0], m.origin[1]}});
        }
        return out;
    }
    static void Click(HFrame f)
    {
        // Sent straight to the frame, so no hit test takes part: it shows what a button does with
        // a click, not whether the mouse would find it.
        FrMouseRecord mouse = {0, 0, 1, 1, 1, 1, 0};
        FrSendFrameMsg(FrResolve(f), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), nullptr);
        FrSendFrameMsg(FrResolve(f), FR_MSG_MOUSE_UP, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    }
};

TEST_F(CtlTextMl, AWrappingLinkIsOneButtonPerLine)
{
    // Characters advance 5 units: 20 to a line of 100.
    const HFrame f = Control(u"see <a=42>the long link text</a> ok");
    // "see " takes 4 of the 20 characters and leaves 16. "the long link" needs 13, and with "
    // text" it would be 18, so the last word moves to a second button at the left edge.
    const std::vector<HFrame> buttons = Children(f, 2);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(Caption(buttons[0]), u"the long link");
    EXPECT_EQ(Caption(buttons[1]), u"text");
    EXPECT_EQ(FrGetUserValue(buttons[0]), 42u);
    EXPECT_EQ(FrGetUserValue(buttons[1]), 42u);
    EXPECT_EQ(Placed(buttons[0])[0], 20.0f) << "after \"see \"";
    EXPECT_EQ(Placed(buttons[1])[0], 0.0f);
    EXPECT_EQ(Placed(buttons[0])[1] - Placed(buttons[1])[1], 12.0f) << "one line pitch apart";
    // The plain runs are drawn, the link's are not.
    std::vector<std::u16string> drawn;
    for (const auto& line : Lines(f)) drawn.push_back(line.first);
    EXPECT_EQ(drawn, (std::vector<std::u16string>{u"see ", u" ok"}));

    // The second line is clicked first; either button must report the id of the whole link, so the
    // order cannot show.
    Click(buttons[1]);
    Click(buttons[0]);
    std::vector<uint32_t> clicked;
    for (const Note& n : notes) {
        // Code 7 carries the id of the clicked link. The frame is compared too, because notes may
        // hold entries from other frames.
        if (n.frame == f && n.code == 7) clicked.push_back(n.arg);
    }
    EXPECT_EQ(clicked, (std::vector<uint32_t>{42, 42}));

    // Message 65 deals a new caption out over the link's buttons.
    const CtlTextMlCaption caption{42, 17};
    // The caption names link 42 and a length of 17. The buttons get 13 and 4 characters, as many
    // as their old captions had.
    FrSendMsg(f, CTL_TEXTML_MSG_LINK_CAPTION, reinterpret_cast<uintptr_t>(&caption),
              const_cast<char16_t*>(u"abcdefghijklmnopq"));
    EXPECT_EQ(Caption(buttons[0]), u"abcdefghijklm");
    EXPECT_EQ(Caption(buttons[1]), u"nopq");
}

TEST_F(CtlTextMl, HiddenLinksAreListed)
{
    std::vector<std::pair<uint32_t, std::u16string>> listed;
    int lists = 0;
    // Returning nullopt only observes the message and leaves its normal handling in place. The
    // entries are copied out during the call, so the checks do not depend on how long the list
    // lives.
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message != FR_MSG_CHILD_NOTIFY) return std::nullopt;
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code == 6) {
            ++lists;
            // Only the latest list is kept, while lists counts how many have arrived.
            listed.clear();
            const auto* list = reinterpret_cast<const CtlTextMlLinks*>(n->arg);
            for (uint32_t i = 0; i < list->count; ++i) listed.push_back({list->links[i].id, list->links[i].text});
        }
        return std::nullopt;
    };
    const HFrame f = Control(u"A <a=1>first</a> and <a=2 color=#ff0000>second <b>link</b></a>.", CTL_TEXTML_HIDE_LINKS,
                             300);
    EXPECT_EQ(lists, 1);
    // The bold part splits the second link into two runs, so id 2 is listed twice, each time with
    // its own piece of text.
    const std::vector<std::pair<uint32_t, std::u16string>> expected = {{1, u"first"}, {2, u"second "}, {2, u"link"}};
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(Children(f, 2).empty());
    std::vector<std::u16string> drawn;
    for (const auto& line : Lines(f)) drawn.push_back(line.first);
    EXPECT_EQ(drawn, (std::vector<std::u16string>{u"A ", u" and ", u"."}));
    // Again after the next arrival.
    const uint32_t words[2] = {0, 3};
    // A new arrival of the same text must report the complete list once more, not add to the
    // earlier one.
    FrSendFrameMsg(FrResolve(f), FR_MSG_TEXT_SET, reinterpret_cast<uintptr_t>(words), nullptr);
    EXPECT_EQ(lists, 2);
    EXPECT_EQ(listed, expected);
}

TEST_F(CtlTextMl, TheParentsFilterIsShown)
{
    // The notice with code 8 hands over the text itself, and the handler rewrites it in place. The
    // size plus 1 brings the terminating zero along, which Shrink(0) has removed with the rest.
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message != FR_MSG_CHILD_NOTIFY) return std::nullopt;
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code == 8) {
            auto* text = reinterpret_cast<TArray<char16_t>*>(n->arg);
            const std::u16string rewritten = u"<b>filtered</b>";
            text->Shrink(0);
            text->Append(rewritten.c_str(), uint32_t(rewritten.size() + 1));
        }
        return std::nullopt;
    };
    TextFakeScript(0, 0x300, u"original");
    // Created without a text, so that message 72 has been handled before the first one arrives.
    const HFrame f = FrCreate(parent, 0, 3, CtlTextMlProc, 0, nullptr);
    SetPos(f, 0, 0, 200, 100);
    CtlSendMsg72(f, 1);
    CtlTextMlSetText(f, kText);
    Update();
    ASSERT_EQ(Lines(f).size(), 1u);
    EXPECT_EQ(Lines(f)[0].first, u"filtered");
    // Bit 1 is bold. The replacement is therefore parsed as markup, while the display text read
    // below still holds its tags.
    EXPECT_EQ(GrFakeModelRec(LayerModels(f, FR_LAYER_TEXT)[0]).effects & 0x1u, 0x1u);
    TArray<char16_t> display;
    FrSendMsg(f, CTL_TEXTML_MSG_GET_DISPLAY, 0, &display);
    EXPECT_EQ(std::u16string(display.Data()), u"<b>filtered</b>");
}

TEST_F(CtlTextMl, ImagesBesideAndAboveTheText)
{
    const char16_t* names[] = {u"Picture.tga"};
    // The control is 100 x 200, so a picture 30 high at the top spans 170 to 200. Text beside it
    // has its origin at 200 - 10 = 190, and text pushed below it at 170 - 10 = 160. Right
    // alignment puts the left edge at 100 - 20 = 80, centring at (100 - 20) / 2 = 40.
    struct Case {
        const char16_t* markup;
        std::array<float, 4> image;   // outer rectangle in the control
        std::array<float, 2> text;    // origin of the text's first line
    } cases[] = {
        // Beside: the text starts right of the image on the image's first line.
        {u"<img=0 size=(20,30)>beside", {0, 170, 20, 200}, {20, 190}},
        {u"<img=0 size=(20,30) halign=right>beside", {80, 170, 100, 200}, {0, 190}},
        // consumeV 1 and centred images push the text below.
        {u"<img=0 size=(20,30) consumeV=1>below", {0, 170, 20, 200}, {0, 160}},
        {u"<img=0 size=(20,30) halign=center>below", {40, 170, 60, 200}, {0, 160}},
    };
    for (const Case& c : cases) {
        const HFrame f = FrCreate(parent, 0, 3, CtlTextMlProc, 0, nullptr);
        SetPos(f, 0, 0, 100, 200);
        TextFakeScript(0, 0x300, c.markup);
        // The text and its one image name travel in a single message, so index 0 in the markup
        // refers to names[0].
        const CtlTextMlImages images{kText, 1, names};
        FrSendMsg(f, CTL_TEXTML_MSG_SET_TEXT_IMAGES, reinterpret_cast<uintptr_t>(&images), nullptr);
        Update();
        const std::vector<HFrame> pictures = Children(f, 0);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(Placed(pictures[0]), c.image);
        ASSERT_EQ(Lines(f).size(), 1u);
        EXPECT_EQ(Lines(f)[0].second, c.text);
        FrDestroy(f);
    }

    // Text beside an image goes on below it once it reaches its bottom: the
    // image is 30 high and lines 12 apart, so three lines run beside it and
    // the fourth starts at the left.
    const HFrame f = FrCreate(parent, 0, 3, CtlTextMlProc, 0, nullptr);
    SetPos(f, 0, 0, 100, 200);
    // Beside the 40 wide picture 60 units remain, exactly the 12 characters of each long word, so
    // each fills a line. The third line's top, 166 + 10 = 176, is still above the picture's bottom
    // at 170; the fourth would have its top at 164 and so returns to the left edge.
    TextFakeScript(0, 0x300, u"<img=0 size=(40,30)>aaaaaaaaaaaa bbbbbbbbbbbb cccccccccccc dddd");
    const CtlTextMlImages images{kText, 1, names};
    FrSendMsg(f, CTL_TEXTML_MSG_SET_TEXT_IMAGES, reinterpret_cast<uintptr_t>(&images), nullptr);
    Update();
    const auto lines = Lines(f);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].second, (std::array<float, 2>{40, 190}));
    EXPECT_EQ(lines[1].second, (std::array<float, 2>{40, 178}));
    EXPECT_EQ(lines[2].second, (std::array<float, 2>{40, 166}));
    EXPECT_EQ(lines[3].first, u"dddd");
    EXPECT_EQ(lines[3].second, (std::array<float, 2>{0, 154})) << "below the image";
    FrDestroy(f);
}

TEST_F(CtlTextMl, ListItemsIndentAndPlaceTheBullet)
{
    const float size[2] = {6, 6};
    const float art[2] = {8, 8};
    // Artwork size and placed size differ on purpose of the check: the rectangle below must be 6 x
    // 6, not 8 x 8. The bullet is set before the control is built, since that is when its children
    // appear.
    CtlTextMlSetBullet(u"Bullet.tga", art, nullptr, size, nullptr);
    const HFrame f = Control(u"top<br><li>item</li><br>after", 0, 200);
    const auto lines = Lines(f);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].second, (std::array<float, 2>{0, 190}));
    EXPECT_EQ(lines[1].second, (std::array<float, 2>{30, 178})) << "3 x the base line height";
    EXPECT_EQ(lines[2].second, (std::array<float, 2>{0, 166}));
    const std::vector<HFrame> bullets = Children(f, 0);
    ASSERT_EQ(bullets.size(), 1u);
    // x0 - size - lh / 2 + 3 x base = 0 - 6 - 5 + 30; its bottom the line top less its height.
    EXPECT_EQ(Placed(bullets[0]), (std::array<float, 4>{19, 182, 25, 188}));
}

TEST_F(CtlTextMl, MeasuresAndReportsRequestKeys)
{
    const HFrame f = Control(u"abc<br>de<brx>f<p>g");
    // The width holds 20 characters and the height is practically unlimited, so only the explicit
    // breaks shape the text.
    const float available[2] = {100, 100000};
    float size[2] = {};
    FrMeasure(f, available, size);
    // The widest line is "abc", 3 characters of 5 units.
    EXPECT_EQ(size[0], 15.0f);
    // Lines at pitch 12; <brx> 15 + 2; <p> 24: the last line's bottom is 12 + 17 + 24 + 10 below the top.
    EXPECT_EQ(size[1], 63.0f);
    std::vector<uint32_t> keys;
    for (const Note& n : notes) {
        if (n.frame == f && n.code == 9) keys.push_back(n.arg);
    }
    EXPECT_EQ(keys, (std::vector<uint32_t>{0}));
    // The second word is the request key that the control passes on with code 9; the text from
    // creation came with key 0.
    const uint32_t words[2] = {0, 7};
    FrSendFrameMsg(FrResolve(f), FR_MSG_TEXT_SET, reinterpret_cast<uintptr_t>(words), nullptr);
    // Only the local list is emptied. The notes still hold the first entry, so the second pass
    // finds 0 again and then 7.
    keys.clear();
    for (const Note& n : notes) {
        if (n.frame == f && n.code == 9) keys.push_back(n.arg);
    }
    EXPECT_EQ(keys, (std::vector<uint32_t>{0, 7}));

    const HFrame empty = FrCreate(parent, 0, 3, CtlTextMlProc, 0, nullptr);
    // Set to 1 beforehand, so the zeros prove that measuring a control without text writes both
    // values.
    size[0] = size[1] = 1;
    FrMeasure(empty, available, size);
    EXPECT_EQ(size[0], 0.0f);
    EXPECT_EQ(size[1], 0.0f);
}

// Random and mutated markup through the control's build, children and
// measure walks: no crash, sanitizer report or assertion.
TEST_F(CtlTextMl, RandomAndMutatedMarkup)
{
    const float size[2] = {6, 6};
    CtlTextMlSetBullet(u"Bullet.tga", size, nullptr, size, nullptr);
    const char16_t* names[] = {u"Picture.tga"};
    const std::u16string seeds[] = {
        u"see <a=42>the long link text</a> ok<br>x<brx>y<p>z",
        u"<img=0 size=(20,30)>beside <img=0 size=(10,10) halign=right textFlow=0>and more text to wrap around",
        u"<indent><li>one</li><li>two <a=1>link</a></li></indent><quote=4><b>x<quote>",
        u"<img=0 size=(30,30) halign=center consumeV=1><font=0><c=@Quest>q</c></font> tail",
    };
    const char16_t alphabet[] = u"<>/=#@$(),. 0123456789abcfxilpquorteszgnmhwkv\n";
    std::mt19937 random(99);
    // One control lives through the 400 rounds, so each text also has to replace the children and
    // layout of the one before.
    const HFrame f = FrCreate(parent, 0, 3, CtlTextMlProc, 0, nullptr);
    SetPos(f, 0, 0, 90, 120);
    for (int round = 0; round < 400; ++round) {
        std::u16string text = seeds[round % 4];
        for (int m = 1 + int(random() % 6); m > 0 && !text.empty(); --m) {
            // Needs no check against the end: the index is below the size, and the text never gets
            // shorter because characters are only inserted or overwritten.
            const size_t at = random() % text.size();
            const char16_t c = alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
            if (random() % 2 == 0)
                text.insert(at, 1, c);
            else
                text[at] = c;
        }
        TextFakeScript(0, 0x300, text);
        const CtlTextMlImages images{kText, 1, names};
        FrSendMsg(f, CTL_TEXTML_MSG_SET_TEXT_IMAGES, reinterpret_cast<uintptr_t>(&images), nullptr);
        // Widths of 20 to 219 and heights of 10 to 209 change together with the text, so wrapping
        // and the room beside pictures vary as well.
        SetPos(f, 0, 0, float(20 + random() % 200), float(10 + random() % 200));
        Update();
        // Measures at a width unrelated to the one just laid out, and it can be 0.
        const float available[2] = {float(random() % 300), 100000};
        float measured[2];
        FrMeasure(f, available, measured);
        // A result that is not a number would fail these comparisons too.
        EXPECT_GE(measured[0], 0.0f);
        EXPECT_GE(measured[1], 0.0f);
    }
    FrDestroy(f);
}

}  // namespace

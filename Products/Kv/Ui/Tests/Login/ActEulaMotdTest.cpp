// The licence dialog over licence files the test writes (UTF-16 with the
// byte-order mark) and the message-of-the-day panel over profile files it
// writes as archive file 10: which file a language reads, a missing and an
// empty text, the lines and the answers; which sections a player sees, the
// unknown token, the folding items and the load once the territory is known.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Products/Kv/Text/TextApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Text/ConstEula.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/Tests/Login/ActLoginKit.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

namespace {

// Drives two login controls through their frame trees: a test writes archive files, sets the fake
// language and territory, opens the control under a recording parent and reads back what was
// built. Both fixtures keep the new frame in a member that the line, item and header helpers read,
// so Open comes first. Inputs have to be in place before Open, except where the territory is
// delivered later. The licence dialog's answers are checked through Heard, while the version table
// and the flag functions are called directly.
uint32_t EulaFile(uint32_t territory, uint32_t entry)
{
    return FileNameToId(ConstGetEula(territory)->files[entry]);
}

// The frames of a frame list, in order.
std::vector<HFrame> Entries(HFrame list)
{
    // A list of 0 gives an empty vector, so a view without content counts as having no lines.
    // Walking in creation order makes index 0 the first line or item built.
    std::vector<HFrame> out;
    for (HFrame c = list != 0 ? FrGetRelated(list, FR_REL_FIRST_CREATED) : 0; c != 0;
         c = FrGetRelated(list, FR_REL_NEXT_CREATED, c))
        out.push_back(c);
    return out;
}

class ActEulaTest : public ActLoginTest {
protected:
    HFrame dlg = 0;
    HFrame Open(uint32_t territory)
    {
        const HFrame parent = Parent();
        dlg = FrCreate(parent, 0, 10, ActDlgEulaProc, territory, u"Eula");
        const float pos[2] = {0, 0}, size[2] = {300, 200};
        FrSetPos(dlg, pos, size);
        Step();
        return dlg;
    }
    std::vector<HFrame> Lines() const { return Entries(CtlViewGetContent(FrGetChildById(dlg, 1))); }
};

TEST_F(ActEulaTest, VersionsOfTheTerritories)
{
    const uint32_t versions[CONST_EULA_COUNT] = {17, 1, 23, 10, 0, 0, 0};
    for (uint32_t t = 0; t < CONST_EULA_COUNT; ++t) EXPECT_EQ(ConstGetEula(t)->value, versions[t]) << t;
}

TEST_F(ActEulaTest, LanguageEntryLinesAndAccept)
{
    // Language 11 has no entry of its own: entry 0 is read.
    ActFakes().language = 11;
    std::u16string text;
    // Each clause is 18 characters, so 40 of them make 720, enough for more than three lines; the
    // letter starts again at A after 26.
    for (uint32_t i = 0; i < 40; ++i) text += u"Clause " + std::u16string(1, char16_t(u'A' + i % 26)) + u" applies. ";
    WriteText(EulaFile(2, 0), text);
    // Entry 3 is a decoy: if it were read, the first words checked below would differ.
    WriteText(EulaFile(2, 3), u"the wrong language");
    Open(2);
    const std::vector<HFrame> lines = Lines();
    ASSERT_GT(lines.size(), 3u);
    // Every line fits the width less 20 units.
    for (const HFrame line : lines) {
        float size[2] = {0, 0};
        // Far wider than the dialog, so the measured width is the line's own and not limited by
        // the space offered.
        const float available[2] = {1000, 1000};
        FrMeasure(line, available, size);
        EXPECT_LE(size[0], 300.0f - 20.0f);
        EXPECT_GT(size[1], 2.0f);
    }
    // The first line starts after the byte-order mark.
    const std::vector<std::u16string> first = UiKitDrawnTexts(lines[0]);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].substr(0, 9), u"Clause A ");
    EXPECT_NE(FrIsEnabled(FrGetChildById(dlg, 2)), 0u);
    FrSendMsg(FrGetChildById(dlg, 2), CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    ASSERT_EQ(Heard().size(), 1u);
    // Code 6 reports acceptance, and its argument is the version in the table for territory 2.
    EXPECT_EQ(Heard()[0].code, 6u);
    EXPECT_EQ(Heard()[0].arg, 23u);
    EXPECT_EQ(FrIsEnabled(FrGetChildById(dlg, 2)), 0u);
    EXPECT_EQ(FrIsEnabled(FrGetChildById(dlg, 3)), 0u);
}

TEST_F(ActEulaTest, MissingFileAndEmptyText)
{
    // A file that cannot be opened: no lines, both buttons usable.
    Open(0);
    EXPECT_TRUE(Lines().empty());
    EXPECT_NE(FrIsEnabled(FrGetChildById(dlg, 2)), 0u);
    EXPECT_NE(FrIsEnabled(FrGetChildById(dlg, 3)), 0u);
    // No frame is stepped between this click and the checks, so the notification and the disabling
    // have to happen while the message is handled.
    FrSendMsg(FrGetChildById(dlg, 3), CTL_BTN_MSG_CLICK, 0, nullptr);
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].code, 7u);
    EXPECT_EQ(FrIsEnabled(FrGetChildById(dlg, 3)), 0u);

    // The mark alone is no text: only declining is left.
    WriteText(EulaFile(1, 0), u"");
    // Opening again makes a new parent and dialog: dlg now names the second one and Heard has been
    // emptied.
    Open(1);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(FrIsEnabled(FrGetChildById(dlg, 2)), 0u);
    EXPECT_NE(FrIsEnabled(FrGetChildById(dlg, 3)), 0u);
}

// The message of the day -------------------------------------------------------------------

class ActMotdTest : public ActLoginTest {
protected:
    HFrame panel = 0;
    HFrame Open()
    {
        const HFrame parent = Parent();
        panel = FrCreate(parent, 0, 4, ActMotdProc, 0, u"Motd");
        const float pos[2] = {0, 0}, size[2] = {360, 230};
        FrSetPos(panel, pos, size);
        Steps(20);   // past the fades
        return panel;
    }
    std::vector<HFrame> Items() const { return Entries(CtlViewGetContent(FrGetChildById(panel, 1))); }
    // The header texts of the items, as the header controls hold them.
    std::vector<std::u16string> Headers() const
    {
        std::vector<std::u16string> out;
        // Child 1 of an item is its header. The copy stops at the first zero word, as Header does,
        // so the two results compare whole.
        for (const HFrame item : Items()) {
            TArray<char16_t> words;
            FrSendMsg(FrGetChildById(item, 1), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
            // The header is text 8 with the plain header: the words after the
            // id and the parameter kind hold its characters.
            std::u16string t;
            for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) t.push_back(words[i]);
            out.push_back(t);
        }
        return out;
    }
    // Builds the expected encoded form, not the plain words: text 8 with the header as its
    // parameter of kind 7.
    static std::u16string Header(const char16_t* plain)
    {
        std::u16string t;
        for (const uint16_t* w = TextEncodeIdArgs(8, 7, plain, 0); *w != 0; ++w) t.push_back(char16_t(*w));
        return t;
    }
};

// Each section tries one rule: no condition admits everybody, partial needs one of its tokens,
// exact needs them all, an unknown token drops the section, and chatfilter gives no item. A space
// or a tab parts the tokens.
const char16_t kMotd[] =
    u"[Everyone]\r\nheader = Hello\r\ntext = For all\r\n"
    u"[KoreaEurope]\r\npartial = LocKorea LocEurope\r\nheader = Regional\r\ntext = Two regions\r\n"
    u"[KoreanInKorea]\r\nexact = LangKorean\tLocKorea\r\nheader = Both\r\ntext = Language and region\r\n"
    u"[Broken]\r\nexact = LangKlingon\r\nheader = Never\r\ntext = Dropped\r\n"
    u"[chatfilter]\r\nheader = Filter\r\n";

TEST_F(ActMotdTest, SectionsByLanguageAndTerritory)
{
    WriteText(10, kMotd);
    struct Case {
        uint32_t language;
        int32_t territory;
        std::vector<const char16_t*> headers;
    };
    // Language 1 is Korean, territory 1 Korea and 2 Europe. Language 1 in territory 0 meets only
    // half of the exact section, so that stays hidden; language 0 in territory 1 misses it too,
    // but still meets the partial one.
    const Case cases[] = {
        {1, 1, {u"Hello", u"Regional", u"Both"}},
        {0, 2, {u"Hello", u"Regional"}},
        {1, 0, {u"Hello"}},
        {0, 1, {u"Hello", u"Regional"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language * 10 + uint32_t(c.territory));
        ActFakes().language = c.language;
        UiKitSetSessionTerritory(c.territory);
        Open();
        std::vector<std::u16string> want;
        for (const char16_t* h : c.headers) want.push_back(Header(h));
        EXPECT_EQ(Headers(), want);
        EXPECT_FLOAT_EQ(FrGetAlpha(panel), 1.0f);
        FrDestroy(FrGetParent(panel));
    }
}

TEST_F(ActMotdTest, FlagTokensAndMask)
{
    uint32_t flags = 0;
    char16_t unknown[8] = {};
    // Case and surrounding blanks do not matter. Language n is bit n and territory n is 0x10000
    // shifted left by n, so Korean gives 0x2 and Europe 0x40000.
    EXPECT_EQ(ActMotdParseFlags(u" langkorean \t LOCEUROPE ", &flags, unknown, 8), 1u);
    EXPECT_EQ(flags, 0x2u | 0x40000u);
    EXPECT_EQ(ActMotdParseFlags(u"LocCHN LangKlingon LocKorea", &flags, unknown, 8), 0u);
    // The second token is the one refused, and its name is cut to seven characters plus the
    // terminator to fit the buffer.
    EXPECT_EQ(std::u16string(unknown), u"LangKli");
    // Territory -1 gets the same bit as territory 0.
    EXPECT_EQ(ActMotdMask(3, -1), 0x8u | 0x10000u);
    EXPECT_EQ(ActMotdMask(10, 6), 0x400u | 0x400000u);
}

TEST_F(ActMotdTest, ChatFilterAloneLeavesThePanelTransparent)
{
    WriteText(10, u"[ChatFilter]\r\nwords = a b\r\n");
    // Territory 0 is a known one, so the panel is empty because of its sections and not because it
    // still waits for a territory.
    UiKitSetSessionTerritory(0);
    Open();
    EXPECT_TRUE(Items().empty());
    EXPECT_FLOAT_EQ(FrGetAlpha(panel), 0.0f);
}

TEST_F(ActMotdTest, FirstItemExpandedToggleSoundsAndFolds)
{
    WriteText(10, kMotd);
    UiKitSetSessionTerritory(2);
    Open();
    const std::vector<HFrame> items = Items();
    ASSERT_EQ(items.size(), 2u);
    // An item's child 0 is the fold button, 1 the header and 2 the text that folds away.
    EXPECT_NE(FrIsShown(FrGetChildById(items[0], 2)), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(items[1], 2)), 0u);
    uint32_t checked = 0;
    FrSendMsg(FrGetChildById(items[0], 0), CTL_BTN_MSG_GET_CHECK, 0, &checked);
    EXPECT_EQ(checked, 1u);
    float open[2] = {0, 0}, folded[2] = {0, 0};
    const float available[2] = {1000, 1000};
    FrMeasure(items[0], available, open);
    // Drops the calls recorded while opening, so the single sound counted below belongs to the
    // click.
    UiKitSessionCalls().clear();
    FrNotifyParent(FrGetChildById(items[0], 1), 7, 0, 0);   // a click on the header
    Step();
    EXPECT_EQ(FrIsShown(FrGetChildById(items[0], 2)), 0u);
    FrSendMsg(FrGetChildById(items[0], 0), CTL_BTN_MSG_GET_CHECK, 0, &checked);
    EXPECT_EQ(checked, 0u);
    FrMeasure(items[0], available, folded);
    EXPECT_LT(folded[1], open[1]);
    char16_t sound[FILE_ID_NAME_CHARS] = {};
    FileIdName(175330, sound);
    const std::vector<std::vector<std::string>> plays = UiFrontTest::CallsOf("SndPlay");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].at(0), UiKitArgText(sound));
}

TEST_F(ActMotdTest, UnknownTerritoryLoadsOnTheTerritoryEvent)
{
    WriteText(10, kMotd);
    UiKitSetSessionTerritory(-1);
    Open();
    EXPECT_TRUE(Items().empty());
    EXPECT_FLOAT_EQ(FrGetAlpha(panel), 0.0f);
    // The session's value changes before the event is posted, so the event and the session agree
    // when the panel loads.
    UiKitSetSessionTerritory(1);
    UiKitPostValue(10, 1);
    UiKitDeliverSessionEvents();
    Steps(20);
    EXPECT_EQ(Items().size(), 2u);   // language 0 in territory 1
    EXPECT_FLOAT_EQ(FrGetAlpha(panel), 1.0f);
}

TEST_F(ActMotdTest, MissingFileLeavesThePanelEmpty)
{
    // SetUp leaves a fresh archive and nothing is written here, so file 10 is absent although the
    // territory is known.
    UiKitSetSessionTerritory(0);
    Open();
    EXPECT_TRUE(Items().empty());
    EXPECT_FLOAT_EQ(FrGetAlpha(panel), 0.0f);
}

} // namespace

// The web link control and its page texts: guild page texts against
// python3's urllib.parse.quote over UTF-8 (names without the characters the
// two escape differently: "-", ".", "~"), the map pages by the mission
// record's map type, the tooltip text, and the control on the kit's
// framework: a new link opens web link 4, a click broadcasts the address of
// its target, targets out of range from the game state keep the previous
// one, the caption and the shown flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/platform/OsUrl.h"
#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlWebLink.h"

namespace {

// Checks the page names and tooltip texts of web links as plain functions, then the link control
// itself. UiWebLinkPageText is compared with Python's own escaping and with fixed page names. For
// the control, the fixture registers a listener frame for UI_MSG_OPEN_URL; a click on the
// control's child 0 broadcasts an address, which the listener stores in g_webLinkOpened. The
// control's test changes the target by message, clicks, and compares the stored address with the
// one OsUrlBuild makes.
std::vector<std::string> g_webLinkOpened;

uint32_t WebLinkTestListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_OPEN_URL) {
        g_webLinkOpened.emplace_back(reinterpret_cast<const char*>(arg));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// The script is put between single quotes for the shell, so it must hold none itself. If the pipe
// cannot be opened the result is empty and the caller's comparison fails.
std::string WebLinkPython(const std::string& script)
{
    std::string out;
    const std::string command = "/usr/bin/python3 -c '" + script + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n')) out.pop_back();
    return out;
}

std::string WebLinkWikiAddress(const std::string& page)
{
    char address[256];
    OsUrlBuild(OS_URL_LINK_WIKI, page.c_str(), sizeof address, address);
    return address;
}

class UiCtlWebLinkTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        g_webLinkOpened.clear();
        const HFrame listener = FrCreate(0, 0, 98, WebLinkTestListenerProc, 0, nullptr);
        // The listener is not the link's parent; it hears the address because it is registered for
        // this message, which has to happen before the first click.
        FrRegisterMsg(listener, UI_MSG_OPEN_URL);
        link = FrCreate(0, 0, 20, UiCtlWebLinkProc, 0, nullptr);
        const float pos[2] = {10, 10}, size[2] = {200, 30};
        FrSetPos(link, pos, size);
    }
    // The address a click opens (empty when none was broadcast).
    std::string Click()
    {
        g_webLinkOpened.clear();
        FrSendMsg(FrGetChildById(link, 0), CTL_TEXTBTN_MSG_CLICK, 0, nullptr);
        // Two broadcasts for one click give the empty string too, so a doubled message also fails
        // the comparison.
        return g_webLinkOpened.size() == 1 ? g_webLinkOpened[0] : std::string();
    }
    HFrame link = 0;
};

TEST(UiWebLinkPage, GuildNamesAreEscapedAsUtf8)
{
    // Hex of the UTF-16 names, so that the shell sees plain text.
    const std::u16string names[] = {u"Foo Bar \u00dc", u"\U0001F600", u"A&B/C?D=E", u"Gro\u00df \u65e5\u672c",
                                    u"under_score 100%"};
    for (const std::u16string& name : names) {
        // %04x writes the high byte first, which is why the script decodes utf-16-be. U+1F600 goes
        // over as its surrogates d83dde00, and Python joins them before it escapes the UTF-8
        // bytes.
        std::string hex;
        for (char16_t c : name) {
            char word[8];
            std::snprintf(word, sizeof word, "%04x", unsigned(c));
            hex += word;
        }
        const std::string expected = WebLinkPython(
            "import urllib.parse; b = bytes.fromhex(\"" + hex +
            "\"); s = b.decode(\"utf-16-be\"); "
            "print(\"Guild:\" + urllib.parse.quote(s.replace(\" \", \"_\").encode(\"utf-8\"), safe=\"\"))");
        char page[256];
        UiWebLinkPageText(2, 0, 0, name.c_str(), page);
        EXPECT_EQ(page, expected);
    }
    char page[256];
    // One result spelled out, independent of Python: the space becomes an underscore and U+00DC is
    // the two UTF-8 bytes C3 9C.
    UiWebLinkPageText(2, 0, 0, u"Foo Bar \u00dc", page);
    EXPECT_STREQ(page, "Guild:Foo_Bar_%C3%9C");
}

TEST(UiWebLinkPage, PagesOfTheOtherKinds)
{
    // A map whose record is an explorable area, and one that is not.
    uint32_t explorable = CONST_MISSION_NONE, other = CONST_MISSION_NONE;
    // Takes the first record of either sort from the mission table, so the test is not tied to
    // particular ids.
    for (uint32_t m = 0; m < CONST_MISSION_COUNT; ++m) {
        if (ConstGetMission(m)->mapType == CONST_MAP_TYPE_EXPLORABLE) {
            if (explorable == CONST_MISSION_NONE) explorable = m;
        } else if (other == CONST_MISSION_NONE) {
            other = m;
        }
    }
    ASSERT_NE(explorable, CONST_MISSION_NONE);
    ASSERT_NE(other, CONST_MISSION_NONE);
    struct Case {
        // variant matters for kind 3: 0 gives an Outpost page even for an explorable area, while 1
        // gives Explorable or Mission according to the record's map type.
        uint32_t kind, id, variant;
        std::string page;
    };
    const Case cases[] = {
        {1, 1438, 0, "Game_link:Quest_1438"},
        {3, explorable, 0, "Game_link:Outpost_" + std::to_string(explorable)},
        {3, explorable, 1, "Game_link:Explorable_" + std::to_string(explorable)},
        {3, other, 1, "Game_link:Mission_" + std::to_string(other)},
        {4, 3404, 0, "Game_link:Skill_3404"},
        {5, 10, 0, "Game_link:Skills_for_profession_10"},
    };
    for (const Case& c : cases) {
        char page[256];
        UiWebLinkPageText(c.kind, c.id, c.variant, nullptr, page);
        EXPECT_EQ(page, c.page) << c.kind << ' ' << c.id;
    }
}

// The http and https schemes are stripped, but the ftp address comes back whole. The wiki address
// is cut to its host, while the support page keeps its path.
TEST(UiWebLinkPage, TooltipDropsTheSchemeAndAReferencePath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.example.com/support/a.html", "www.example.com/support/a.html"},
        {"https://www.example.com/x", "www.example.com/x"},
        {"https://wiki.example.com/wiki/Game_link:Quest_3", "wiki.example.com"},
        {"http://wiki.example.com", "wiki.example.com"},
        {"ftp://host/a", "ftp://host/a"},
    };
    for (const auto& [address, tip] : cases) {
        char out[256];
        UiWebLinkTipText(address, out, sizeof out);
        EXPECT_STREQ(out, tip) << address;
    }
}

TEST_F(UiCtlWebLinkTest, ClicksOpenTheTargetAndBadTargetsAreKept)
{
    Steps(2);
    char four[256];
    OsUrlBuild(4, sizeof four, four);
    EXPECT_EQ(Click(), four);
    EXPECT_EQ(FrHasTip(FrGetChildById(link, 0)), 1u);

    FrSendMsg(link, UI_WEBLINK_QUEST, 12, nullptr);
    EXPECT_EQ(Click(), WebLinkWikiAddress("Game_link:Quest_12"));
    // Out of range from the game state: logged, the target stays.
    FrSendMsg(link, UI_WEBLINK_QUEST, 1439, nullptr);
    // 1439 is one above the id 1438 that the page test uses for a quest; the address of quest 12
    // shows that the message was refused.
    EXPECT_EQ(Click(), WebLinkWikiAddress("Game_link:Quest_12"));
    const UiWebLinkMap badMap = {877, 1};
    FrSendMsg(link, UI_WEBLINK_MAP, reinterpret_cast<uintptr_t>(&badMap), nullptr);
    FrSendMsg(link, UI_WEBLINK_SKILL, 3405, nullptr);
    FrSendMsg(link, UI_WEBLINK_PROFESSION, 11, nullptr);
    FrSendMsg(link, UI_WEBLINK_GUILD, reinterpret_cast<uintptr_t>(u""), nullptr);
    // One click checks the four bad targets above together, among them an empty guild name: had
    // one been taken, the address would differ.
    EXPECT_EQ(Click(), WebLinkWikiAddress("Game_link:Quest_12"));

    FrSendMsg(link, UI_WEBLINK_GUILD, reinterpret_cast<uintptr_t>(u"Foo Bar \u00dc"), nullptr);
    EXPECT_EQ(Click(), WebLinkWikiAddress("Guild:Foo_Bar_%C3%9C"));
    FrSendMsg(link, UI_WEBLINK_LINK, 7, nullptr);
    char seven[256];
    OsUrlBuild(7, sizeof seven, seven);
    EXPECT_EQ(Click(), seven);

    uint32_t shown = 0;
    FrSendMsg(link, UI_WEBLINK_GET_SHOWN, 0, &shown);
    EXPECT_EQ(shown, 1u);
    FrSendMsg(link, UI_WEBLINK_SET_CAPTION, reinterpret_cast<uintptr_t>(u"Read more"), nullptr);
    TArray<char16_t> caption;
    FrSendMsg(link, UI_WEBLINK_GET_CAPTION, 0, &caption);
    // Data() is read as a terminated string below, so the array must not be empty.
    ASSERT_GE(caption.Count(), 1u);
    EXPECT_EQ(std::u16string(caption.Data()), u"Read more");
}

} // namespace

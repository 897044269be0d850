// The chat window on the heads-up kit: composition and sending, the client's
// own commands, tabs and states, the character check, inserted texts and
// recall; the log's lines, their reuse, fading and filters; the format of
// template links.
#include "Products/Kv/GameView/GmChat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/Tests/Chat/ChatFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

// A key that no chat rule handles, under the typed characters.
constexpr uint32_t kLetterKey = 65;

// The broadcasts the chat raises, as a listening frame hears them.
struct Heard {
    uint32_t id;
    std::string text;   // the address of 0x10000179
    uint32_t kind = 0;
    std::u16string code, name;
};
// Filled by ListenProc in the order of the broadcasts and cleared in SetUp. A test that checks by
// index clears it again between its parts.
std::vector<Heard> g_heard;

// The layout ListenProc reads a template link's argument through. Nothing checks the cast, so the
// order and types of the fields have to match what the chat broadcasts.
struct LinkRecord {
    uint32_t agent;
    uint32_t kind;
    TArray<char16_t> code;
    const char16_t* name;
};

// Notes the five broadcasts under test and hands every other message to the base procedure, which
// the frame needs for its ordinary life. Texts are copied into strings, so a record stays valid
// after the sender's buffers are gone.
uint32_t ListenProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case GMCHAT_BC_OPEN_URL:
        g_heard.push_back({record->message, reinterpret_cast<const char*>(arg), 0, {}, {}});
        return 0;
    case GMCHAT_BC_HELP:
    case GMCHAT_BC_EXAMINE:
    case GMCHAT_BC_TOGGLE_EXAMINE:
        g_heard.push_back({record->message, "", 0, {}, {}});
        return 0;
    case GMCHAT_BC_TEMPLATE_LINK: {
        const auto* r = reinterpret_cast<const LinkRecord*>(arg);
        g_heard.push_back({record->message, "", r->kind, r->code.Data(), r->name});
        return 0;
    }
    default:
        return FrCallBaseProc(record, arg, out);
    }
}

// Widens byte by byte, which is right for ASCII only.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Drives a real chat window through messages and key events, while the fakes catch what it sends
// and the listener what it broadcasts. A test sets map, preferences and selection first, then
// calls Open, then usually Say or Type and Key, and checks ChatFake, HudFake or g_heard.
class GmChatTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        ChatFakeReset();
        g_heard.clear();
        HudEnterMap(10, 1, 1, 0);
        // The listener is a sibling of the chat under the same parent, and hears only the ids
        // registered for it below.
        listener = FrCreate(parent, 0, 900, ListenProc, 0, nullptr);
        for (uint32_t id : {GMCHAT_BC_OPEN_URL, GMCHAT_BC_HELP, GMCHAT_BC_EXAMINE, GMCHAT_BC_TOGGLE_EXAMINE,
                            GMCHAT_BC_TEMPLATE_LINK})
            FrRegisterMsg(listener, id);
    }
    void TearDown() override
    {
        // Some tests destroy the window themselves and leave the old handle in chat, so it is
        // checked before use. The window goes before the kit that holds its parent.
        if (chat != 0 && FrIsValid(chat) != 0) FrDestroy(chat);
        HudKitTest::TearDown();
    }
    // Preferences and map state that the window should start from must be in place before this
    // call. The one step lets it lay itself out.
    HFrame Open()
    {
        chat = FrCreate(parent, 0, 12, GmChatProc, 0, u"Chat");
        const float pos[2] = {10, 10}, size[2] = {400, 260};
        FrSetPos(chat, pos, size);
        Step();
        return chat;
    }
    // These look the child up on each call instead of keeping a handle, because a filter change
    // replaces the tabs frame.
    HFrame Edit() const { return FrGetChildById(chat, 1); }
    HFrame NameEdit() const { return FrGetChildById(chat, 2); }
    HFrame Tabs() const { return FrGetChildById(chat, 5); }
    HFrame Log() const { return FrGetChildById(chat, 4); }
    // A tab counts only when it has a page and is enabled. Both answers start at 0, so an
    // unanswered message reads as not available.
    std::set<uint32_t> Available() const
    {
        std::set<uint32_t> out;
        for (uint32_t t = 0; t < 6; ++t) {
            HFrame page = 0;
            uint32_t enabled = 0;
            FrSendMsg(Tabs(), CTL_PAGE_MSG_PAGE, t, &page);
            FrSendMsg(Tabs(), CTL_PAGE_MSG_TAB_ENABLED, t, &enabled);
            if (page != 0 && enabled != 0) out.insert(t);
        }
        return out;
    }
    int32_t Selected() const
    {
        // Starts at -1 so that an unanswered message cannot pass for tab 0.
        int32_t current = -1;
        FrSendMsg(Tabs(), CTL_PAGE_MSG_CURRENT, 0, &current);
        return current;
    }
    uint32_t Closed() const
    {
        uint32_t closed = 0;
        FrSendMsg(chat, GMCHAT_MSG_IS_CLOSED, 0, &closed);
        return closed;
    }
    // Input through the framework's key module, as the host's events bring
    // it: a press goes to the focus frame unless a capture or a
    // registration wins it; a character follows its key's press.
    static void Event(uint32_t type, uint32_t a, uint32_t modifiers)
    {
        const uint32_t data[3] = {a, 0, modifiers};
        const EvtEvent event{0, type, sizeof data, nullptr, nullptr};
        FrKeyOnEvent(&event, data);
    }
    static void Key(HFrame frame, uint32_t code, uint32_t modifiers = 0)
    {
        // Focus is set only when it is elsewhere, so repeated keys do not set it anew. A frame of
        // 0 leaves the focus alone.
        if (frame != 0 && FrHasFocus(frame) == 0) FrSetFocus(frame);
        Event(EVT_KEY_DOWN, code, modifiers);
        Event(EVT_KEY_UP, code, modifiers);
    }
    // A key with the character it makes (Shift with digit 2 makes "@").
    static void KeyChar(HFrame frame, uint32_t code, char16_t c, uint32_t modifiers)
    {
        if (frame != 0 && FrHasFocus(frame) == 0) FrSetFocus(frame);
        // The order matters: the press may move the focus or switch the tab, and the character
        // then goes wherever the focus is by that time. The tab keys in Say depend on this.
        Event(EVT_KEY_DOWN, code, modifiers);
        Event(EVT_CHAR, c, modifiers);
        Event(EVT_KEY_UP, code, modifiers);
    }
    static void Type(HFrame edit, const std::u16string& text)
    {
        // Every character goes under the same key, so the text comes from the character events
        // alone.
        for (const char16_t c : text) KeyChar(edit, kLetterKey, c, 0);
    }
    static std::u16string TextOf(HFrame edit)
    {
        char16_t buffer[256] = {};
        CtlEditGetText(edit, 256, buffer);
        return buffer;
    }
    // Types the message on a tab (through the Shift key of the tab) and sends it.
    void Say(uint32_t tab, const std::u16string& message)
    {
        // With the edit empty, the tab's key under Shift (modifier 4) selects the tab and its
        // character is dropped; key 20 then acts as Enter. Say(2, "hello") presses key 50 with
        // "@", types the word and sends "@hello". If text were left in the edit, the prefix would
        // be typed instead and the tab would stay as it was, so a test must not call this after a
        // refused line without clearing it.
        FrSendMsg(chat, GMCHAT_MSG_OPEN_TYPING, 0, nullptr);
        KeyChar(Edit(), GmChatGetTabKey(tab), GmChatGetChannelPrefix(GmChatGetTabChannel(tab)), 4);
        Type(Edit(), message);
        Key(Edit(), 20);
    }
    void GuildCleared() { FrBroadcastMsg(GMCHAT_BC_GUILD_CLEARED, nullptr, nullptr); }

    HFrame listener = 0;
    HFrame chat = 0;
};

// Composition -----------------------------------------------------------------------------

TEST(GmChatLine, ComposesWithThePrefixOfTheTabUnlessTheMessageNamesItsChannel)
{
    // A message that starts with a channel's own sign or "/" goes out as it is, whatever the tab:
    // "#as is" on tab 4 gets no "$". Tab 5 puts a quote mark, the name and a comma in front, but
    // "@guild" typed there drops the name too.
    struct Case {
        uint32_t tab;
        const char16_t* message;
        const char16_t* name;
        const char16_t* line;
    } const cases[] = {
        {2, u"hello", u"", u"@hello"},        {0, u"hello", u"", u"!hello"},       {1, u"x", u"", u"%x"},
        {3, u"x", u"", u"#x"},                {4, u"x", u"", u"$x"},               {4, u"#as is", u"", u"#as is"},
        {0, u"/bow", u"", u"/bow"},           {5, u"hi", u"Ab Cd", u"\"Ab Cd,hi"}, {5, u"@guild", u"Ab", u"@guild"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmChatComposeLine(c.tab, c.message, c.name), c.line) << c.tab;
    // Blank means nothing but white space after the prefix, so the "!" added for tab 0 does not
    // make the line count as text.
    EXPECT_TRUE(GmChatIsBlankLine(GmChatComposeLine(0, u" \t ", u"")));
    EXPECT_FALSE(GmChatIsBlankLine(GmChatComposeLine(0, u" a", u"")));
    // The name matters only on tab 5, where it and its comma use up room: 121 - 5 - 1 = 115 and
    // 121 - 20 - 1 = 100.
    EXPECT_EQ(GmChatMessageMax(0, 0), 121u);
    EXPECT_EQ(GmChatMessageMax(4, 9), 121u);
    EXPECT_EQ(GmChatMessageMax(5, 5), 115u);
    EXPECT_EQ(GmChatMessageMax(5, 20), 100u);
}

TEST(GmChatLine, ChannelTablesAgreeWithTheTabs)
{
    // tab -> channel, prefix, key, tab of the key; channel colours.
    const uint32_t channels[6] = {3, 0, 9, 11, 12, 14};
    const char16_t prefixes[6] = {u'!', u'%', u'@', u'#', u'$', u'"'};
    const uint32_t keys[6] = {49, 53, 50, 51, 52, 3};
    // Checks the tables against each other as well as against the numbers: the key of a tab has to
    // lead back to the same tab, or a shortcut would open the wrong one.
    for (uint32_t t = 0; t < 6; ++t) {
        EXPECT_EQ(GmChatGetTabChannel(t), channels[t]);
        EXPECT_EQ(GmChatGetChannelPrefix(channels[t]), prefixes[t]);
        EXPECT_EQ(GmChatGetTabKey(t), keys[t]);
        EXPECT_EQ(GmChatGetKeyTab(keys[t]), t);
    }
    // A key that belongs to no tab answers 6, one past the last tab, and a channel without a
    // prefix answers 0.
    EXPECT_EQ(GmChatGetKeyTab(54), 6u);
    EXPECT_EQ(GmChatGetChannelPrefix(7), 0);
    EXPECT_EQ(GmChatGetChannelColor1(13), 0xFFFF9020u);
    EXPECT_EQ(GmChatGetChannelColor2(9), 0xFF00FF60u);
    EXPECT_EQ(GmChatGetChannelColor2(15), 0xFFCCCCCCu);
    EXPECT_FLOAT_EQ(GmChatGetChannelFactor(8), 6.0f);
    EXPECT_FLOAT_EQ(GmChatGetChannelFactor(9), 2.0f);
    // Typed colours: white for "/" lines and failed checks, else by tab.
    EXPECT_EQ(GmChatGetTypedColor(2, 0, u"x"), 0xFF00FF60u);
    EXPECT_EQ(GmChatGetTypedColor(2, 0, u"/x"), 0xFFFFFFFFu);
    EXPECT_EQ(GmChatGetTypedColor(4, 8, u"x"), 0xFFFFFFFFu);
    EXPECT_EQ(GmChatGetTypedColor(5, 0, u"x"), 0xFFE0E0E0u);
    // Several bits can be set at once, but one text is shown: bit 0x8 gives 714 only when alone,
    // and gives way to 0x2 (715) and to 0x4 (713).
    EXPECT_EQ(GmChatWarningText(0x2 | 0x8), 715u);
    EXPECT_EQ(GmChatWarningText(0x4 | 0x8), 713u);
    EXPECT_EQ(GmChatWarningText(0x8), 714u);
    EXPECT_EQ(GmChatWarningText(0x1), 99835u);
    // One mark for each character of the typed text, set where the checked text differs or has
    // already ended. "ab" against "abcd" marks the last two. Equal texts give an empty list, not a
    // list of zeros.
    EXPECT_EQ(GmChatCheckMarks(u"ab\u0001c", u"ab#c"), (std::vector<uint32_t>{0, 0, 1, 0}));
    EXPECT_EQ(GmChatCheckMarks(u"abcd", u"ab"), (std::vector<uint32_t>{0, 0, 1, 1}));
    EXPECT_TRUE(GmChatCheckMarks(u"abc", u"abc").empty());
}

TEST_F(GmChatTest, EnterSendsTheComposedLineOnceAndClosesTheTypingWindow)
{
    Open();
    FrSendMsg(chat, GMCHAT_MSG_OPEN_TYPING, 0, nullptr);
    EXPECT_EQ(Closed(), 0u);
    Type(Edit(), u"hello");
    Key(Edit(), 20);
    // One Enter gives one line, with agent 0 because nothing is selected yet. It also saves the
    // tab, closes the window and empties the edit, which the calls to Say below rely on.
    ASSERT_EQ(ChatFake().sent.size(), 1u);
    EXPECT_EQ(ChatFake().sent[0].line, u"!hello");
    EXPECT_EQ(ChatFake().sent[0].agent, 0u);
    EXPECT_EQ(HudFake().prefValues[GMCHAT_PREF_TAB], 0u);
    EXPECT_EQ(Closed(), 1u);
    EXPECT_EQ(TextOf(Edit()), u"");

    // Of these four calls, the blank one sends nothing, so with the first "hello" the total is
    // four lines.
    Say(2, u"hello");
    Say(0, u"#trade");
    Say(0, u"   ");
    // The two selections differ on purpose: the line has to carry 44, the agent shown as selected,
    // and not 43.
    ChatFake().currentSelected = 44;
    HudFake().firstSelected = 43;
    Say(0, u"/bow");
    ASSERT_EQ(ChatFake().sent.size(), 4u);
    EXPECT_EQ(ChatFake().sent[1].line, u"@hello");
    EXPECT_EQ(ChatFake().sent[2].line, u"#trade");
    EXPECT_EQ(ChatFake().sent[3].line, u"/bow");
    EXPECT_EQ(ChatFake().sent[3].agent, 44u);
    // The blank line was not recalled: Up gives "/bow", then "#trade".
    FrSendMsg(chat, GMCHAT_MSG_OPEN_TYPING, 0, nullptr);
    // Key 31 steps back through the sent lines and key 28 steps forward again, so after "/bow" and
    // "#trade" it returns to "/bow".
    Key(Edit(), 31);
    EXPECT_EQ(TextOf(Edit()), u"/bow");
    Key(Edit(), 31);
    EXPECT_EQ(TextOf(Edit()), u"#trade");
    Key(Edit(), 28);
    EXPECT_EQ(TextOf(Edit()), u"/bow");
}

TEST_F(GmChatTest, FirstUseHintOpensTypingAndTheFirstLineClearsIt)
{
    // Replaces the map entered in SetUp, with 0 as the third argument, and has to come before Open
    // together with the flag, because the window is already in its typing state when Open returns.
    HudEnterMap(10, 1, 0, 0);
    HudFake().prefFlags[GMCHAT_PREF_FIRST_USE] = 1;
    Open();
    EXPECT_EQ(Closed(), 0u);
    EXPECT_EQ(HudFake().prefValues[GMCHAT_PREF_STATE], uint32_t(GMCHAT_TYPING));
    Type(Edit(), u"hi");
    Key(Edit(), 20);
    EXPECT_EQ(HudFake().prefFlags[GMCHAT_PREF_FIRST_USE], 0u);
    ASSERT_EQ(ChatFake().sent.size(), 1u);
}

// Commands --------------------------------------------------------------------------------

TEST_F(GmChatTest, HelpWordsAndWikiRunHereAndSendNothing)
{
    Open();
    // Eleven help words in several languages and letter cases, plus one followed by a further
    // word, make the twelve broadcasts counted below. A line added here changes that count.
    const char16_t* help[] = {u"/HELP",        u"/Aide",  u"/hilfe", u"/aiuto", u"/ayuda", u"/pomoc",
                              u"/\uB3C4\uC6C0", u"/\uB3C4\uC6C0\uC918", u"/\u5E6B\u52A9", u"/\u5E2E\u52A9",
                              u"/\u30D8\u30EB\u30D7", u"/help me"};
    // On the guild tab every character set is allowed (on tab 0 the
    // territory's check refuses Hangul and blocks Enter).
    for (const char16_t* line : help) Say(2, line);
    // Names each line that was sent by mistake, which a plain count would not. Characters outside
    // ASCII are cut to one byte in the message.
    for (const ChatSent& sent : ChatFake().sent) ADD_FAILURE() << std::string(sent.line.begin(), sent.line.end());
    EXPECT_EQ(std::count_if(g_heard.begin(), g_heard.end(), [](const Heard& h) { return h.id == GMCHAT_BC_HELP; }),
              12);
    // Drops the twelve help entries so that the wiki entries start at index 0.
    g_heard.clear();
    // The words after the wiki's "?search=" as python's
    // urllib.parse.quote_plus escapes them (a query's form).
    Say(0, u"/wiki skill bar");
    // The command is matched without regard to case, while the words keep theirs. The space
    // becomes "+", and the o with two dots becomes its two UTF-8 bytes, %C3%B6. Without any words
    // the main page opens.
    Say(0, u"/WIKI Schwert \u00F6l");
    Say(0, u"/wiki");
    ASSERT_EQ(g_heard.size(), 3u);
    EXPECT_EQ(g_heard[0].text, "https://wiki.kavrenth.com/wiki/?search=skill+bar");
    EXPECT_EQ(g_heard[1].text, "https://wiki.kavrenth.com/wiki/?search=Schwert+%C3%B6l");
    EXPECT_EQ(g_heard[2].text, "https://wiki.kavrenth.com/wiki/Main_Page");
    EXPECT_TRUE(ChatFake().sent.empty());
}

TEST_F(GmChatTest, DeveloperCommandsNeedTheMapFlag)
{
    Open();
    // Without the map flag these are ordinary lines: they are sent as typed and no dump or
    // broadcast happens.
    Say(0, u"/.chatDump");
    Say(0, u"/.examine");
    ASSERT_EQ(ChatFake().sent.size(), 2u);
    EXPECT_EQ(ChatFake().sent[0].line, u"/.chatDump");
    EXPECT_EQ(ChatFake().sent[1].line, u"/.examine");
    EXPECT_EQ(ChatFake().dumps, 0u);
    ChatFake().mapFlag3 = true;
    // Five more lines follow, and two of them are sent: the examine without a selection and the
    // one with an argument. That takes the total from two to four. The toggle works with nothing
    // selected, and the examine that runs takes its agent from firstSelected, not from
    // currentSelected.
    Say(0, u"/.examine");      // nothing selected: a line
    Say(0, u"/.toggleexamine");
    Say(0, u"/.chatdump");
    HudFake().firstSelected = 7;
    Say(0, u"/.examine");
    Say(0, u"/.examine 3");    // an argument: a line
    EXPECT_EQ(ChatFake().dumps, 1u);
    ASSERT_EQ(ChatFake().sent.size(), 4u);
    EXPECT_EQ(ChatFake().sent[2].line, u"/.examine");
    EXPECT_EQ(ChatFake().sent[3].line, u"/.examine 3");
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[0].id, uint32_t(GMCHAT_BC_TOGGLE_EXAMINE));
    EXPECT_EQ(g_heard[1].id, uint32_t(GMCHAT_BC_EXAMINE));
}

// Tabs and states -----------------------------------------------------------------------

TEST_F(GmChatTest, GuildBroadcastsAddAndRemoveTheGuildTabs)
{
    Open();
    EXPECT_EQ(Available(), (std::set<uint32_t>{0, 1, 2, 3, 4, 5}));
    // Without a guild, tabs 1 and 2 go, whose channels are 0 and 9.
    GuildCleared();
    EXPECT_EQ(Available(), (std::set<uint32_t>{0, 3, 4, 5}));
    // Sending on tab 4 selects it, and the guild's return must not move that selection. The second
    // half covers the other case: tab 2 is selected when it disappears, so the chat falls back to
    // tab 0 and saves that choice as well.
    Say(4, u"x");
    FrBroadcastMsg(GMCHAT_BC_GUILD_SET, nullptr, nullptr);
    EXPECT_EQ(Available(), (std::set<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Selected(), 4);
    Say(2, u"g");
    EXPECT_EQ(Selected(), 2);
    GuildCleared();
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(HudFake().prefValues[GMCHAT_PREF_TAB], 0u);
}

TEST_F(GmChatTest, TabsTakeTheChatsOwnLookWithoutInsets)
{
    Open();
    FrSendMsg(chat, GMCHAT_MSG_OPEN, 0, nullptr);
    Step();
    // The tab of page 0 (child id ~0): the front end's tab would answer
    // insets of 16 at the sides.
    const HFrame tab = FrGetChildById(Tabs(), ~0);
    ASSERT_NE(tab, 0u);
    // Filled with 9 so that the zeros checked below must have been written by the tab and are not
    // just left over.
    float insets[4] = {9, 9, 9, 9};
    FrGetInsets(tab, insets);
    EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(GmChatTest, ObservingHidesTabsZeroAndFour)
{
    // Only the last argument differs from the map entered in SetUp; it is what makes the player an
    // observer. Tabs 0 and 4 are then missing from the moment the window opens.
    HudEnterMap(10, 1, 1, 1);
    Open();
    EXPECT_EQ(Available(), (std::set<uint32_t>{1, 2, 3, 5}));
    EXPECT_EQ(GmChatGetTabCaption(3, true), 724u);
    EXPECT_EQ(GmChatGetFilterCaption(2, true), 719u);
}

TEST_F(GmChatTest, RestoredWhisperTabWithoutANameFallsToTabZero)
{
    // Tab 5 needs a name to whisper to, and none was saved. Only the tab falls back: the saved
    // state is still honoured, so the window comes up open with the name field hidden.
    HudFake().prefValues[GMCHAT_PREF_TAB] = 5;
    HudFake().prefValues[GMCHAT_PREF_STATE] = 1;
    Open();
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(Closed(), 0u);
    EXPECT_EQ(FrIsShown(NameEdit()), 0u);
}

TEST_F(GmChatTest, ShiftDigitInAnEmptyEditSwitchesTheTab)
{
    Open();
    FrSendMsg(chat, GMCHAT_MSG_OPEN_TYPING, 0, nullptr);
    // In an empty edit the press switches to tab 2 and its "@" is dropped. Once "a" has been
    // typed, the same kind of press on key 52 is plain text: the "$" is added and tab 2 stays
    // selected.
    KeyChar(Edit(), 50, u'@', 4);
    EXPECT_EQ(Selected(), 2);
    // The key's character reached the chat frame, which dropped it.
    EXPECT_EQ(TextOf(Edit()), u"");
    Type(Edit(), u"a");
    KeyChar(Edit(), 52, u'$', 4);
    EXPECT_EQ(Selected(), 2);
    EXPECT_EQ(TextOf(Edit()), u"a$");
}

TEST_F(GmChatTest, StateButtonTogglesAndPersistsAndStatesZeroAndTwoPassClicks)
{
    Open();
    EXPECT_EQ(Closed(), 1u);
    // Child 0 is the state button, and the tests press it by sending its control notification to
    // the parent.
    const HFrame button = FrGetChildById(chat, 0);
    // Closed: the pass-through procedure answers the hit tests with no hit.
    EXPECT_NE(FrHasProc(chat, GmChatPassProc), 0u);
    uintptr_t none = 0;
    for (uint32_t message : {uint32_t(FR_MSG_HIT_CLIENT), uint32_t(FR_MSG_HIT_OUTER)}) {
        const FrMsgRecord probe{chat, message, &none, 0, 0, 0};
        // Starts at 1, so a 0 afterwards proves that the procedure wrote its answer. It is called
        // directly, without the frame's other procedures, so no other answer can mix in.
        uint32_t hit = 1;
        GmChatPassProc(&probe, 0, &hit);
        EXPECT_EQ(hit, 0u);
    }
    // The button goes from closed to open and back, but from typing straight to closed. The
    // filters (child 3) show only in the open state, and only that state takes the pass-through
    // procedure off, so clicks still pass while the player types.
    FrNotifyParent(button, FR_NOTIFY_CONTROL, 0, 0);
    EXPECT_EQ(Closed(), 0u);
    EXPECT_EQ(HudFake().prefValues[GMCHAT_PREF_STATE], uint32_t(GMCHAT_OPEN));
    EXPECT_NE(FrIsShown(FrGetChildById(chat, 3)), 0u);
    EXPECT_EQ(FrHasProc(chat, GmChatPassProc), 0u);
    FrNotifyParent(button, FR_NOTIFY_CONTROL, 0, 0);
    EXPECT_EQ(Closed(), 1u);
    FrSendMsg(chat, GMCHAT_MSG_OPEN_TYPING, 0, nullptr);
    EXPECT_EQ(FrIsShown(FrGetChildById(chat, 3)), 0u);
    EXPECT_NE(FrHasProc(chat, GmChatPassProc), 0u);
    FrNotifyParent(button, FR_NOTIFY_CONTROL, 0, 0);
    EXPECT_EQ(Closed(), 1u);
}

TEST_F(GmChatTest, FilterButtonFourTogglesFlagFourAndRebuildsTheTabs)
{
    Open();
    FrSendMsg(chat, GMCHAT_MSG_OPEN, 0, nullptr);
    const HFrame filters = FrGetChildById(chat, 3);
    const HFrame before = Tabs();
    // Notification 8 switches the filter on and 7 switches it off. The button's child id is also
    // the index of the preference flag it writes, here 4.
    FrNotifyParent(FrGetChildById(filters, 4), 8, 0, 0);
    EXPECT_EQ(HudFake().prefFlags[4], 1u);
    FrNotifyParent(FrGetChildById(filters, 4), 7, 0, 0);
    EXPECT_EQ(HudFake().prefFlags[4], 0u);
    // The broadcast carries the flag's index and its value. The tabs are built again as a new
    // frame, so a handle taken earlier, such as before, no longer names them.
    const uint32_t change[2] = {4, 0};
    FrBroadcastMsg(GMCHAT_BC_PREF_FLAG, change, nullptr);
    EXPECT_NE(Tabs(), before);
    EXPECT_EQ(Available(), (std::set<uint32_t>{0, 1, 2, 3, 4, 5}));
}

// Checks and inserted texts ---------------------------------------------------------------

TEST_F(GmChatTest, RefusedCharactersBlockEnterAndAreMarked)
{
    Open();
    FrSendMsg(chat, GMCHAT_MSG_OPEN_TYPING, 0, nullptr);
    // The text holds a no-break space between "b" and "c", which the check refuses. Enter then
    // sends nothing, leaves the window open and the text in place, and the edit shows its warning
    // panel as a child.
    Type(Edit(), u"ab\u00A0c");
    Key(Edit(), 20);
    EXPECT_TRUE(ChatFake().sent.empty());
    EXPECT_EQ(Closed(), 0u);
    EXPECT_NE(FrGetChildById(Edit(), 0x1000000), 0u);   // the warning panel (text 715)
    // The refusal lasts only as long as the text: with the edit cleared and allowed characters
    // typed, the panel is gone and Enter works again.
    CtlEditSetText(Edit(), u"");
    Type(Edit(), u"abc");
    EXPECT_EQ(FrGetChildById(Edit(), 0x1000000), 0u);
    Key(Edit(), 20);
    ASSERT_EQ(ChatFake().sent.size(), 1u);
    EXPECT_EQ(ChatFake().sent[0].line, u"!abc");
}

TEST_F(GmChatTest, InsertedTextPastTheLimitIsRefusedWithANotice)
{
    Open();
    // Two inserts of 60 make 120 characters, which still fit; one more would make 121 and is
    // refused. The limit of 121 that GmChatMessageMax gives for tab 0 therefore leaves room for
    // 120 characters. A refused text leaves the edit as it was and puts one notice on channel 7.
    const std::u16string sixty(60, u'a');
    FrBroadcastMsg(GMCHAT_BC_INSERT_TEXT, sixty.c_str(), nullptr);
    EXPECT_EQ(Closed(), 0u);
    FrBroadcastMsg(GMCHAT_BC_INSERT_TEXT, sixty.c_str(), nullptr);
    EXPECT_EQ(TextOf(Edit()), sixty + sixty);
    EXPECT_TRUE(ChatFake().shown.empty());
    FrBroadcastMsg(GMCHAT_BC_INSERT_TEXT, u"b", nullptr);
    EXPECT_EQ(TextOf(Edit()), sixty + sixty);
    ASSERT_EQ(ChatFake().shown.size(), 1u);
    EXPECT_EQ(ChatFake().shown[0].channel, 7u);
    // Both sides are turned into their readable form first, so a failure prints strings and not
    // encoded words.
    EXPECT_EQ(HudTextDump({HudWords(TextEncodeId(63457))})[0],
              HudTextDump({ChatFake().shown[0].text})[0]);
}

TEST_F(GmChatTest, TheNextWindowRestoresTheSavedTexts)
{
    Open();
    FrSendMsg(chat, GMCHAT_MSG_OPEN_TYPING, 0, nullptr);
    Type(Edit(), u"half typed");
    // Destroying the window saves both the text and the fact that the edit had the focus, so the
    // focus is set for certain before the destroy.
    FrSetFocus(Edit());
    FrDestroy(chat);
    Open();
    EXPECT_EQ(TextOf(Edit()), u"half typed");
    EXPECT_NE(FrHasFocus(Edit()), 0u);
}

TEST_F(GmChatTest, ANameClickedInTheLogStartsAWhisperWithoutItsTag)
{
    Open();
    // Stands in for a click on a sender's name: the log notifies the chat with the address of the
    // displayed name. The tag in brackets and the space before it are cut off, or the whisper
    // would go to a name that includes them.
    FrNotifyParent(Log(), FR_NOTIFY_CONTROL, reinterpret_cast<uintptr_t>(u"Ab Cd [TAG]"), 0);
    EXPECT_EQ(Selected(), 5);
    EXPECT_EQ(TextOf(NameEdit()), u"Ab Cd");
    EXPECT_NE(FrIsShown(NameEdit()), 0u);
    Type(Edit(), u"hi");
    Key(Edit(), 20);
    ASSERT_EQ(ChatFake().sent.size(), 1u);
    EXPECT_EQ(ChatFake().sent[0].line, u"\"Ab Cd,hi");
}

// The log's format -----------------------------------------------------------------------

uint32_t FakeKind(const char16_t* code)
{
    // Knows two codes and answers 2 for everything else, an empty code included, the same "not a
    // template" answer as ChatFakes gives.
    const std::u16string c = code;
    return c == u"SKL" ? 0 : c == u"EQP" ? 1 : 2;
}
std::u16string FakeLabel(uint32_t kind) { return kind == 0 ? u"Skills: " : u"Gear: "; }
void FakeFilter(char16_t* text)
{
    // Overwrites the listed word "bad" with dashes (as the chat filter does).
    for (char16_t* p = text; p[0] != 0 && p[1] != 0 && p[2] != 0; ++p)
        if (p[0] == u'b' && p[1] == u'a' && p[2] == u'd') p[0] = p[1] = p[2] = u'-';
}

TEST(GmChatFormat, TemplateLinksAndQuotedRuns)
{
    const GmChatFormatHooks hooks{FakeKind, FakeLabel, FakeFilter};
    const std::u16string pre = u"<a=1>Ab</a>: ";
    // The tag holds the colour as a decimal number, here 4292927712 for 0xFFE0E0E0.
    const std::u16string link9 = U("<a=2 color=" + std::to_string(0xFFE0E0E0u) + ">");
    const std::u16string link3 = U("<a=2 color=" + std::to_string(0xFFFFFFFFu) + ">");
    // The number in each quote tag is the length of the user's text after it: "hi " is 3, "Build"
    // 5 and " x" 2. This makes typed markup plain text, as in the run of 23 that holds a whole
    // link tag. Links are made on channel 9 but not on 3 or 12, and a bracket with an unknown
    // code, no code or no name leaves the run plain, a valid link behind it included. A "<p>"
    // starts a new run, and is dropped when nothing follows.
    struct Case {
        uint32_t channel;
        std::u16string in;
        std::u16string out;
        size_t links;
    } const cases[] = {
        {9, pre + u"no quote [Build;SKL]", pre + u"no quote [Build;SKL]", 0},
        {9, pre + u"<quote>hi [Build;SKL] x",
         pre + u"<quote=3>hi <a=2 color=@Quest>[Skills: </a>" + link9 +
             u"<quote=5>Build</a><a=2 color=@Quest>]</a><quote=2> x",
         1},
        {9, pre + u"<quote>[;SKL]", pre + u"<quote=6>[;SKL]", 0},
        {9, pre + u"<quote>[Build;]", pre + u"<quote=8>[Build;]", 0},
        {9, pre + u"<quote>[x", pre + u"<quote=2>[x", 0},
        {9, pre + u"<quote>[A;NOPE] [B;SKL]", pre + u"<quote=16>[A;NOPE] [B;SKL]", 0},
        {3, pre + u"<quote>[Build;SKL]", pre + u"<quote=11>[Build;SKL]", 0},
        {12, pre + u"<quote>[Build;SKL]", pre + u"<quote=11>[Build;SKL]", 0},
        {11, pre + u"<quote>a<p>b", pre + u"<quote=1>a<quote=1>b", 0},
        {11, pre + u"<quote>a<p>", pre + u"<quote=1>a", 0},
        {9, pre + u"<quote><a=1 color=@Quest>x</a>", pre + u"<quote=23><a=1 color=@Quest>x</a>", 0},
        {9, pre + u"<quote>so bad<c=@Quest>", pre + u"<quote=16>so ---<c=@Quest>", 0},
        {9, pre + u"<quote>[bad;EQP]",
         pre + u"<quote=0><a=2 color=@Quest>[Gear: </a>" + link9 + u"<quote=3>---</a><a=2 color=@Quest>]</a>", 1},
        {3, pre + u"<quote>x", pre + u"<quote=1>x", 0},
    };
    for (const Case& c : cases) {
        // A new list for each case, so the count belongs to that line alone.
        std::vector<GmChatLink> links;
        EXPECT_EQ(GmChatFormatLine(c.in, c.channel, hooks, &links), c.out) << std::string(c.in.begin(), c.in.end());
        EXPECT_EQ(links.size(), c.links);
    }
    (void)link3;
    // The filter runs over the user's runs before they are wrapped: a listed
    // word that spells a tag's name leaves every tag whole.
    const GmChatFormatHooks quest{FakeKind, FakeLabel, [](char16_t* t) {
                                      for (char16_t* p = t; *p != 0; ++p)
                                          if (*p == u'Q') *p = u'-';
                                  }};
    std::vector<GmChatLink> links;
    const std::u16string out = GmChatFormatLine(pre + u"<quote>Q [Q;SKL]", 9, quest, &links);
    EXPECT_EQ(out, pre + u"<quote=2>- <a=2 color=@Quest>[Skills: </a>" + link9 +
                       u"<quote=1>-</a><a=2 color=@Quest>]</a>");
    // The line shows the filtered "-", but the link keeps the name as it was typed, "Q", together
    // with its code and kind.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].code, u"SKL");
    EXPECT_EQ(links[0].name, u"Q");
    EXPECT_EQ(links[0].kind, 0u);
}

TEST(GmChatFormat, TheSenderNameIsLinkOnesText)
{
    // Looks for link number 1, not for the first link in the text. Tags inside it are skipped, but
    // a quote tag makes the characters it counts literal: after "<quote=6>" the six characters
    // "<a=2>x" belong to the name. Without a closing tag, the name runs to the end of the text.
    struct Case {
        const char16_t* text;
        std::u16string name;
    } const cases[] = {
        {u"<a=1>Ab Cd</a>: <quote>hi", u"Ab Cd"},
        {u"[<a=1 color=@Quest><c=#ffffffff>Ab</c></a>] x", u"Ab"},
        {u"<a=1><quote=6><a=2>x</a>", u"<a=2>x"},
        {u"<a=2>Other</a> <a=1>Ab</a>", u"Ab"},
        {u"no link", u""},
        {u"<a=1>unterminated", u"unterminated"},
    };
    for (const Case& c : cases) EXPECT_EQ(GmChatLinkOneText(c.text), c.name);
    // A name of 300 characters is cut to 255.
    const std::u16string longName(300, u'n');
    EXPECT_EQ(GmChatLinkOneText(u"<a=1>" + longName + u"</a>").size(), 255u);
}

// The log ----------------------------------------------------------------------------------

class GmChatLogTest : public GmChatTest {
protected:
    // Wraps the plain text as an argument of string 8 and broadcasts it as a chat line, so it
    // reaches the log by the same message as a real one.
    static void Line(uint32_t channel, const char16_t* text)
    {
        const EncodedText encoded = TextEncodeIdArgs(8, 7, text, 0);
        HudBroadcast(UI_MSG_CHAT_LINE, StateMsgChatLine{channel, encoded});
    }
    std::vector<HFrame> Lines() const { return GmChatLogLines(Log()); }
    static std::u16string Shown(HFrame line)
    {
        TArray<char16_t> words;
        FrSendMsg(FrGetChildById(line, 0), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
        // The count includes the terminator, which is left out here. An empty array is handled
        // apart because 0 - 1 would not be a valid length. The words are copied before the array
        // is freed by hand.
        std::u16string out(words.Data(), words.Count() > 0 ? words.Count() - 1 : 0);
        words.Free();
        return out;
    }
};

TEST_F(GmChatLogTest, LinesArriveSkipChannelSevenAndTheOldestIsReused)
{
    Open();
    Line(3, u"one");
    Line(7, u"never");
    Line(13, u"notice");
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // Each line's frame holds its channel as the user value. The line on channel 7 made no frame
    // at all, so "notice" is at index 1.
    EXPECT_EQ(FrGetUserValue(lines[0]), 3u);
    EXPECT_EQ(FrGetUserValue(lines[1]), 13u);
    // The messaging notice is joined behind string 57736.
    std::vector<uint16_t> notice = HudWords(TextConcat(TextEncodeId(57736), TextEncodeIdArgs(8, 7, u"notice", 0)));
    std::vector<uint16_t> shown;
    for (char16_t c : Shown(lines[1])) shown.push_back(c);
    // The dump needs the terminator that Shown leaves out.
    shown.push_back(0);
    EXPECT_EQ(HudTextDump({shown})[0], HudTextDump({notice})[0]);
    // An empty messaging line from the server shows the prefix alone.
    const uint16_t empty[1] = {0};
    HudBroadcast(UI_MSG_CHAT_LINE, StateMsgChatLine{13, empty});
    lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    shown.clear();
    for (char16_t c : Shown(lines[2])) shown.push_back(c);
    shown.push_back(0);
    EXPECT_EQ(HudTextDump({shown})[0], HudTextDump({HudWords(TextEncodeId(57736))})[0]);

    // Three lines are there already, so 253 more fill the log to its 256.
    for (uint32_t i = 3; i < 256; ++i) Line(9, u"filler");
    lines = Lines();
    ASSERT_EQ(lines.size(), 256u);
    const HFrame first = lines[0];
    Line(9, u"newest");
    lines = Lines();
    ASSERT_EQ(lines.size(), 256u);
    EXPECT_EQ(lines.back(), first);
    EXPECT_EQ(FrGetUserValue(first), 9u);
    EXPECT_EQ(lines.front(), Lines()[0]);
}

// Where a line stands on the screen (its lower-left corner, root units).
std::pair<float, float> At(HFrame frame)
{
    // Maps the frame's own corner into the root's units, so positions taken before and after a
    // scroll can be compared.
    const float origin[2] = {0, 0};
    float out[2] = {0, 0};
    FrMapPoint(frame, origin, 0, out);
    return {out[0], out[1]};
}

TEST_F(GmChatLogTest, AnActiveLogScrolledBackKeepsItsLinesInPlaceWhenTheOldestIsReused)
{
    Open();
    FrSendMsg(chat, GMCHAT_MSG_OPEN, 0, nullptr);
    // Fills the log completely, so that the next line has to reuse the oldest frame.
    for (uint32_t i = 0; i < 256; ++i) Line(9, u"line");
    Steps(3);
    const HFrame view = FrGetChildById(Log(), 0);
    const CtlViewMetrics v = CtlViewGetVScroll(view);
    // The last scroll position is max - page. At least 100 units of range put the middle, set
    // below, well away from both ends, where staying in place could not be told from sticking to
    // an end. The cast keeps the subtraction signed.
    ASSERT_GT(v.max - int32_t(v.page), v.min + 100) << "the lines overflow the log";
    CtlViewSetVScroll(view, v.min + (v.max - int32_t(v.page) - v.min) / 2);
    Steps(2);
    const auto lines = Lines();
    // A line in view keeps its place on the screen.
    std::vector<HFrame> shown;
    for (const HFrame line : lines) {
        const auto [x, y] = At(line);
        float r[4];
        FrGetClipRect(view, r);
        // The margins keep out lines cut by the view's edges; the larger one at the top leaves
        // room for the line's height above its lower corner. The middle one of the rest is
        // watched, since it is furthest from both edges.
        if (y > r[1] + 1 && y < r[3] - 30) shown.push_back(line);
    }
    ASSERT_FALSE(shown.empty());
    const HFrame watched = shown[shown.size() / 2];
    const auto before = At(watched);
    // This takes the oldest line away from above the view and adds one below it. Without a
    // matching change of the scroll position, the watched line would move by the height of the
    // removed one.
    Line(9, u"newest");
    Steps(2);
    const auto after = At(watched);
    EXPECT_NEAR(after.second, before.second, 1.0f);
    // A closed (inactive) log follows its newest line.
    FrSendMsg(chat, GMCHAT_MSG_CLOSE, 0, nullptr);
    Line(9, u"newer");
    Steps(2);
    const CtlViewMetrics end = CtlViewGetVScroll(view);
    EXPECT_GE(end.value, end.max - int32_t(end.page) + 1 - 1);
}

TEST_F(GmChatLogTest, SpeakerBroadcastsBuildTheirLinesFromTheSpeakerStrings)
{
    Open();
    const EncodedText message = TextEncodeId(2000);
    // A speaker with a tag is nested as string 2067 with both parts, one without is a plain
    // argument, and the tagged broadcast wraps its label in id 0. The line on channel 7 is dropped
    // here as well, which leaves three of four.
    HudBroadcast(UI_MSG_CHAT_NAMED, StateMsgChatNamed{9, message, u"Ann", u"TAG"});
    HudBroadcast(UI_MSG_CHAT_NAMED, StateMsgChatNamed{3, message, u"Bo", u""});
    HudBroadcast(UI_MSG_CHAT_NAMED, StateMsgChatNamed{7, message, u"Never", u""});
    HudBroadcast(UI_MSG_CHAT_TAGGED, StateMsgChatTagged{3, message, u"Guard", 12, 0});
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::vector<uint16_t>> shown;
    for (const HFrame line : lines) {
        std::vector<uint16_t> words;
        for (char16_t c : Shown(line)) words.push_back(c);
        words.push_back(0);
        shown.push_back(words);
    }
    // The readable forms of the independent encoder (enctext.py).
    EXPECT_EQ(HudTextDump(shown), (std::vector<std::string>{
                                      R"(id(1643, text10=id(2067, str7="Ann", str8="TAG"), text11=id(2000)))",
                                      R"(id(1643, str7="Bo", text11=id(2000)))",
                                      R"(id(1643, text10=id(0, str7="Guard"), text11=id(2000)))",
                                  }));
    EXPECT_EQ(FrGetUserValue(lines[0]), 9u);
}

TEST_F(GmChatLogTest, HistoryLinesStartFadedAtOpacityZero)
{
    // The history has to exist before Open, because the window fills its log from it while it is
    // being created. The entry on channel 7 is skipped there too, so two of the three are shown.
    CtChatLogCreate();
    CtChatLogAdd(TextEncodeIdArgs(8, 7, u"old", 0), 3);
    CtChatLogAdd(TextEncodeIdArgs(8, 7, u"never", 0), 7);
    CtChatLogAdd(TextEncodeIdArgs(8, 7, u"older", 0), 9);
    Open();
    Step();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const HFrame line : lines) {
        // Old lines must not flash up when a map is entered: they start at the end of their fade,
        // transparent and hidden, and not with a fresh hold time.
        EXPECT_EQ(FrGetAlpha(line), 0.0f);
        uint32_t faded = 0;
        FrSendMsg(line, GMCHAT_LINE_MSG_FADED, 0, &faded);
        EXPECT_EQ(faded, 1u);
        EXPECT_EQ(FrIsShown(line), 0u);
    }
    // The window goes first, while the history it was filled from still exists. TearDown then
    // finds the handle no longer valid and leaves it alone.
    FrDestroy(chat);
    CtChatLogDestroy();
}

TEST_F(GmChatLogTest, LinesFadeAfterTheirHoldUnlessTheLogIsActive)
{
    Open();
    Line(3, u"one");
    const HFrame line = Lines().at(0);
    EXPECT_FLOAT_EQ(FrGetAlpha(line), 1.0f);
    // 180 steps of 100 ms make 18 s, just inside the hold of 18.5 s. Ten more make 19 s, and the
    // line reports itself faded as soon as the fade begins, not when it ends. Another 30 make 22
    // s, past the end at 18.5 + 2.5 = 21 s.
    Steps(18000 / 100, 100);
    uint32_t faded = 0;
    FrSendMsg(line, GMCHAT_LINE_MSG_FADED, 0, &faded);
    EXPECT_EQ(faded, 0u);
    Steps(10, 100);   // past 18.5 s
    FrSendMsg(line, GMCHAT_LINE_MSG_FADED, 0, &faded);
    EXPECT_EQ(faded, 1u);
    Steps(30, 100);   // past the 2.5 s fade
    EXPECT_LT(FrGetAlpha(line), 0.01f);
    // Opening the window makes the log active: every line at full opacity.
    FrSendMsg(chat, GMCHAT_MSG_OPEN, 0, nullptr);
    Step();
    EXPECT_FLOAT_EQ(FrGetAlpha(line), 1.0f);
    EXPECT_NE(FrIsShown(line), 0u);
    // Closing it again hides the faded line.
    FrSendMsg(chat, GMCHAT_MSG_CLOSE, 0, nullptr);
    // Checked without a step in between: closing hides the line at once and does not start a new
    // fade.
    EXPECT_EQ(FrIsShown(line), 0u);
}

TEST_F(GmChatLogTest, ChannelFilterPreferenceShowsOrHidesTheChannelsLines)
{
    Open();
    Line(9, u"guild");
    Line(3, u"local");
    auto lines = Lines();
    // Flag 7 stands for channel 9. The stored flag and the broadcast are set to the same value,
    // since the broadcast updates the lines already there, while a line that arrives later has to
    // start out hidden by itself.
    HudFake().prefFlags[7] = 1;   // channel 9 hidden
    const uint32_t change[2] = {7, 1};
    FrBroadcastMsg(GMCHAT_BC_PREF_FLAG, change, nullptr);
    EXPECT_EQ(FrIsShown(lines[0]), 0u);
    EXPECT_NE(FrIsShown(lines[1]), 0u);
    Line(9, u"hidden at once");
    EXPECT_EQ(FrIsShown(Lines().back()), 0u);
    HudFake().prefFlags[7] = 0;
    const uint32_t back[2] = {7, 0};
    FrBroadcastMsg(GMCHAT_BC_PREF_FLAG, back, nullptr);
    // The hidden line was kept, not removed, so switching the filter back shows the same frame
    // again at full opacity.
    EXPECT_NE(FrIsShown(lines[0]), 0u);
    EXPECT_FLOAT_EQ(FrGetAlpha(lines[0]), 1.0f);
}

TEST_F(GmChatLogTest, TemplateLinkClickBroadcastsTheCodeAndTheName)
{
    Open();
    // Without this entry the code would count as no template, and the text would stay plain with
    // nothing to click.
    ChatFake().codeKinds[u"SKL"] = 0;
    Line(9, u"x");
    const HFrame line = Lines().at(0);
    const HFrame text = FrGetChildById(line, 0);
    // The format hook as the text control raises it with its display text.
    TArray<char16_t> display(128);
    const std::u16string source = u"<a=1>Ab</a>: <quote>see [Mine;SKL]";
    // The size includes the terminator, which the reads of the display text depend on. The
    // notification rewrites this array in place, so Data() is asked for again afterwards.
    display.Append(source.c_str(), uint32_t(source.size() + 1));
    FrNotifyParent(text, FR_NOTIFY_CONTROL + 2, reinterpret_cast<uintptr_t>(&display), 0);
    const std::u16string formatted(display.Data());
    display.Free();
    // The label is the log's decoded string 75648 (the kit's decoder: "T75648{}").
    EXPECT_NE(formatted.find(u"<a=2 color=@Quest>[T75648{}</a>"), std::u16string::npos)
        << std::string(formatted.begin(), formatted.end());
    // Link 1 is the sender's name, and template links carry the number 2. The code and name in the
    // broadcast come from the formatting step above, so the click has to come after it.
    FrNotifyParent(text, FR_NOTIFY_CONTROL + 1, 2, 0);   // link 2 clicked
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].id, uint32_t(GMCHAT_BC_TEMPLATE_LINK));
    EXPECT_EQ(g_heard[0].kind, 0u);
    EXPECT_EQ(g_heard[0].code, u"SKL");
    EXPECT_EQ(g_heard[0].name, u"Mine");
}

}  // namespace

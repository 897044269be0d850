// The error texts as one table of session records (each text compared word
// for word with the text the rule names), and the screens on the kit's
// framework: the message dialog's styles, answer and links, the game
// server's question, the re-authentication screen and its login road, the
// reconnect countdown on the manual clock and the network wait dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/platform/ExeAddr.h"
#include "Base/platform/OsUrl.h"
#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/UiCtl/Tests/UiFrontTestKit.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/UiCtl/UiLogin.h"

namespace {

// Runs the error-text function over hand-built session records and clicks through the screens that
// show such errors. Rec lays out raw bytes at offsets, Event wraps a record for UiErrorShow, and
// Words turns an encoded text into a vector, so that texts are compared by content up to their
// terminator. The screens hang below a frame whose procedure stores child id and answer code in
// g_notes, which Parent() empties. Session calls are recorded by the kit and login results are
// posted by the tests, so a login is played through without a server. Steps move the clock for the
// countdowns and let answered dialogs go.
std::vector<uint16_t> Words(EncodedText text)
{
    std::vector<uint16_t> out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(*text);
    return out;
}

// Builds 127.0.0.last with the given port. The four address bytes are copied in written order, so
// the result does not depend on the byte order of the machine, and fields not set here are zero.
NetAddr Addr(uint8_t last, uint16_t port)
{
    NetAddr a{};
    a.family = ADDR_FAMILY_INET;
    AddrSetPort(port, &a);
    const uint8_t bytes[4] = {127, 0, 0, last};
    std::memcpy(&a.address, bytes, 4);
    return a;
}

// Arguments of TextEncodeIdArgs come as tag and value and end with 0. In these tests 7 and 8 go
// with literal strings, 1 with a number and 10 to 12 with texts that are themselves encoded.
EncodedText AddrText(const char16_t* text) { return TextEncodeIdArgs(8, 7, text, 0); }

// A record of size bytes with words and texts placed at offsets.
struct Rec {
    // Zero-filled, so a field a test does not set reads as 0 and a text shorter than its field
    // ends by itself.
    std::vector<uint8_t> bytes;
    explicit Rec(uint32_t size) : bytes(size, 0) {}
    Rec& Word(uint32_t offset, uint32_t v)
    {
        std::memcpy(bytes.data() + offset, &v, 4);
        return *this;
    }
    // Writes no terminator. The 64 units of longName at offset 4 fill a record of 132 bytes to its
    // last byte, which is how the table tests a field without an end.
    Rec& Text(uint32_t offset, const std::u16string& t)
    {
        std::memcpy(bytes.data() + offset, t.data(), t.size() * 2);
        return *this;
    }
    Rec& Address(uint32_t offset, const NetAddr& a)
    {
        std::memcpy(bytes.data() + offset, &a, sizeof a);
        return *this;
    }
};

class UiErrorTest : public UiFrontTest {
protected:
    void SetUp() override
    {
        UiFrontTest::SetUp();
        PrefInitialize();
        Listen(UI_MSG_OPEN_URL);
    }
    void TearDown() override
    {
        FrFlushTextureCache();
        UiFrontTest::TearDown();
    }
};

} // namespace

// The suspension rows turn minutes into hours rounded up: 61 gives 2, 525540 gives 8759, and
// 525541 gives 8760, which is 365 days and counts as permanent. With 0xFFFFFFFF minutes, adding 59
// in 32 bits for the rounding would wrap to 58, so this row guards the top of the range.
TEST_F(UiErrorTest, TextsOfTheSessionEvents)
{
    const NetAddr a = Addr(5, 6112), b = Addr(9, 7000);
    struct Case {
        const char* what;
        uint32_t type;
        Rec record;
        EncodedText expected;
        // With a sub-code the expected number joins both: 175 and 1050 give 175 * 10000 + 1050 =
        // 1751050. Without one it is the code itself, as with 173.
        uint32_t code;
        // Raw bytes of the game server's address, or null for an all-zero one. They point at a or
        // b, which therefore have to outlive the table.
        const uint8_t* server;
    };
    // One unit longer than what can come back: the field holds 64 units and the last is kept for
    // the terminator, so the text expected is 63 long. In the 44-byte record 40 bytes remain after
    // the offset, which is 20 units, and 19 come back.
    const std::u16string longName(64, u'x');
    const std::vector<Case> cases = {
        {"suspended 525541 minutes for reason 5: permanent", 14, Rec(336).Word(0, 45).Word(312, 525541).Word(316, 5),
         TextEncodeId(1309), 45, nullptr},
        {"8759 hours is still timed", 14, Rec(336).Word(0, 45).Word(312, 525540).Word(316, 5),
         TextEncodeIdArgs(1318, 1, 8759u, 0), 45, nullptr},
        {"60 minutes, reason 5: one hour", 14, Rec(336).Word(0, 45).Word(312, 60).Word(316, 5),
         TextEncodeIdArgs(1318, 1, 1u, 0), 45, nullptr},
        {"61 minutes count two hours; reason 25 puts its text first", 14,
         Rec(336).Word(0, 45).Word(312, 61).Word(316, 25), TextEncodeIdArgs(79423, 10, TextEncodeId(81877), 1, 2u, 0),
         45, nullptr},
        {"0 minutes", 14, Rec(336).Word(0, 45).Word(316, 5), TextEncodeId(1271), 45, nullptr},
        {"the largest minute count, unknown reason", 14, Rec(336).Word(0, 45).Word(312, 0xFFFFFFFF).Word(316, 99),
         TextEncodeId(1310), 45, nullptr},
        {"sub-code 1050 of 175 is not in the table", 55, Rec(8).Word(0, 175).Word(4, 1050), TextEncodeId(1272),
         1751050, nullptr},
        {"sub-code 1205 of 175", 59, Rec(8).Word(0, 175).Word(4, 1205), TextEncodeId(81340), 1751205, nullptr},
        {"the table's last sub-code, code 179", 60, Rec(8).Word(0, 179).Word(4, 1346), TextEncodeId(81472), 1791346,
         nullptr},
        {"code 173", 55, Rec(8).Word(0, 173), TextEncodeId(40825), 173, nullptr},
        {"code 128", 22, Rec(28).Word(0, 128), TextEncodeIdArgs(81872, 10, TextEncodeId(81862), 0), 128, nullptr},
        {"an unknown code", 22, Rec(28).Word(0, 9999), TextEncodeId(1272), 9999, nullptr},
        {"a code of the 1262 group", 30, Rec(36).Word(0, 241), TextEncodeId(1262), 241, nullptr},
        {"event 14 code 8 with an address: the region text holds it", 14,
         Rec(336).Word(0, 8).Address(212, a).Word(236, 2),
         TextEncodeIdArgs(1296, 10, TextEncodeId(2578), 11, AddrText(u"127.0.0.5:6112"), 12, TextEncodeId(17), 0), 8,
         nullptr},
        {"event 14 code 8 without an address", 14, Rec(336).Word(0, 8).Word(236, 0),
         TextEncodeIdArgs(1295, 10, TextEncodeId(2576), 11, TextEncodeId(17), 0), 8, nullptr},
        {"an all-zero address adds nothing", 22, Rec(28).Word(0, 5), TextEncodeId(1258), 5, nullptr},
        {"an address is appended", 22, Rec(28).Word(0, 5).Address(4, a),
         TextEncodeIdArgs(1241, 10, TextEncodeId(1258), 11, AddrText(u"127.0.0.5:6112"), 0), 5, nullptr},
        {"code 7 with a different game server: both", 22, Rec(28).Word(0, 7).Address(4, a),
         TextEncodeIdArgs(38864, 10, TextEncodeId(1257), 11, AddrText(u"127.0.0.5:6112"), 12,
                          AddrText(u"127.0.0.9:7000"), 0),
         7, reinterpret_cast<const uint8_t*>(&b)},
        {"code 7 with the same game server: one", 22, Rec(28).Word(0, 7).Address(4, a),
         TextEncodeIdArgs(1241, 10, TextEncodeId(1257), 11, AddrText(u"127.0.0.5:6112"), 0), 7,
         reinterpret_cast<const uint8_t*>(&a)},
        {"code 7 without an address takes the game server's", 16, Rec(260).Word(0, 7),
         TextEncodeIdArgs(1241, 10, TextEncodeId(1257), 11, AddrText(u"127.0.0.9:7000"), 0), 7,
         reinterpret_cast<const uint8_t*>(&b)},
        {"a name is read within its field", 18, Rec(132).Word(0, 21).Text(4, longName),
         TextEncodeIdArgs(1277, 7, std::u16string(63, u'x').c_str(), 0), 21, nullptr},
        {"a name field cut by the record's end", 203, Rec(44).Word(0, 25).Text(4, std::u16string(20, u'y')),
         TextEncodeIdArgs(1273, 7, std::u16string(19, u'y').c_str(), 0), 25, nullptr},
        {"a record shorter than its layout gets the generic text", 14, Rec(100).Word(0, 21), TextEncodeId(1272), 21,
         nullptr},
        {"travel code 19 with the word at 12", 29, Rec(84).Word(0, 19).Word(12, 1), TextEncodeId(1290), 19, nullptr},
        {"renaming code 29", 37, Rec(84).Word(0, 29).Text(4, u"Aria"), TextEncodeIdArgs(1274, 7, u"Aria", 0), 29,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t zero[24] = {};
        // Set for each row, with zeros where the row has no server, so that no address is carried
        // over from the row before.
        UiKitSetGameServerAddress(c.server != nullptr ? c.server : zero);
        uint32_t code = 0;
        const EncodedText text =
            UiErrorGetText(c.type, c.record.bytes.data(), uint32_t(c.record.bytes.size()), &code);
        EXPECT_EQ(Words(text), Words(c.expected));
        EXPECT_EQ(code, c.code);
    }
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint32_t code = 1;
    EXPECT_EQ(Words(UiErrorGetText(22, nullptr, 0, &code)), Words(TextEncodeId(1272)));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Words(UiErrorWrap(TextEncodeId(1258), 5)),
              Words(TextEncodeIdArgs(1240, 10, TextEncodeId(1258), 8, u"005", 0)));
}

namespace {

// A parent that records its children's notifications.
std::vector<std::pair<int32_t, uint32_t>> g_notes;
// Keeps the child id with the code, since several dialogs can share one parent. Codes below 6 are
// accepted but not stored; 6 and 7 are the answers the tests wait for.
uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code >= 6) g_notes.push_back({n->childId, n->code});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// The message points into the record's bytes and does not copy them, so the record must live as
// long as the message is in use. The callers hold it in a named variable.
FrOsEventMsg Event(uint32_t type, const Rec& record)
{
    return FrOsEventMsg{{type, 0, uint32_t(record.bytes.size())}, record.bytes.data()};
}

HFrame Parent()
{
    g_notes.clear();
    return FrCreate(0, FR_STYLE_FILL, 50, ParentProc, 0, u"ErrorParent");
}

} // namespace

TEST_F(UiErrorTest, MessageDialogStylesAnswerAndLinks)
{
    const HFrame parent = Parent();
    const Rec suspended = Rec(336).Word(0, 45).Word(312, 60).Word(316, 5);
    const FrOsEventMsg e45 = Event(14, suspended);
    UiErrorShow(parent, 3, &e45);
    HFrame dlg = FrGetChildById(parent, 3);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(FrTestStyle(dlg, 0x800), 0u);
    const HFrame body = FrGetChildById(dlg, 0);
    ASSERT_NE(body, 0u);
    EXPECT_NE(FrTestStyle(body, DLG_MSG_STAYS_OPEN), 0u);
    EXPECT_EQ(FrTestStyle(body, DLG_MSG_WIDE), 0u);

    // Links 1-9 of the text open their web links.
    const uint32_t links[9] = {17, 8, 37, 13, 14, 16, 18, 11, 12};
    // Sent by hand in the body's name; v picks entry v - 1 of the table, so link 1 has to open web
    // link 17.
    for (uint32_t v = 1; v <= 9; ++v) FrNotifyParent(body, DLG_MSG_LINK, v, 0);
    const std::vector<UiFrontHeard> heard = Heard(UI_MSG_OPEN_URL);
    ASSERT_EQ(heard.size(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        char built[256];
        OsUrlBuild(links[i], sizeof built, built);
        EXPECT_EQ(heard[i].text, built) << "link " << i + 1;
    }

    // The button answers 6 and the dialog goes.
    const HFrame ok = FrGetChildById(body, DLG_MSG_BUTTON_5);
    ASSERT_NE(ok, 0u);
    FrSendMsg(ok, CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    EXPECT_EQ(g_notes, (std::vector<std::pair<int32_t, uint32_t>>{{3, 6}}));
    EXPECT_EQ(FrGetChildById(parent, 3), 0u);

    // Code 227: the wide style.
    const Rec r227 = Rec(336).Word(0, 227);
    const FrOsEventMsg e227 = Event(14, r227);
    UiErrorShow(parent, 4, &e227);
    dlg = FrGetChildById(parent, 4);
    ASSERT_NE(dlg, 0u);
    EXPECT_NE(FrTestStyle(dlg, 0x800), 0u);
    EXPECT_NE(FrTestStyle(FrGetChildById(dlg, 0), DLG_MSG_WIDE), 0u);
}

TEST_F(UiErrorTest, ServerErrorQuestionAnswersSevenOnOk)
{
    const HFrame parent = Parent();
    UiShowServerError(parent, 1, UI_SERVER_ERROR_QUESTION, u"Aria");
    UiShowServerError(parent, 2, UI_SERVER_ERROR_QUESTION, u"Aria");
    UiShowServerError(parent, 3, 5, nullptr);
    // Finds body and button through the dialog's child id. A failed ASSERT leaves the lambda, not
    // the whole test.
    auto click = [&](int32_t dlg, int32_t button) {
        const HFrame body = FrGetChildById(FrGetChildById(parent, dlg), 0);
        ASSERT_NE(body, 0u);
        const HFrame b = FrGetChildById(body, button);
        ASSERT_NE(b, 0u);
        FrSendMsg(b, CTL_BTN_MSG_CLICK, 0, nullptr);
        Step();
    };
    click(1, DLG_MSG_BUTTON_5);
    click(2, DLG_MSG_BUTTON_2);
    click(3, DLG_MSG_BUTTON_5);
    // On the question, button 5 answers 7 and button 2 answers 6; on the plain error 5, button 5
    // answers 6.
    EXPECT_EQ(g_notes, (std::vector<std::pair<int32_t, uint32_t>>{{1, 7}, {2, 6}, {3, 6}}));
    EXPECT_EQ(FrGetChildById(parent, 1) + FrGetChildById(parent, 2) + FrGetChildById(parent, 3), 0u);
}

// Plays one screen through several attempts: a login whose wait is cancelled, then the results 11,
// 8 and 0. The frames are reached by child id: the dialog is child 0 of the screen, and its child
// 2 is the login button, 4 the wait dialog, 5 and 6 the two error screens.
TEST_F(UiErrorTest, ReauthenticationScreenLogsInAgain)
{
    UiKitSetAccount(u"aria@demo.example", 0, 1);
    GcPlayCharacter(u"Aria Demo");
    // Drops the calls recorded during the preparation, so that the lists checked below hold what
    // the screen itself did.
    UiKitSessionCalls().clear();
    const HFrame parent = Parent();
    const Rec r14 = Rec(336).Word(0, 14);
    const FrOsEventMsg e14 = Event(14, r14);
    UiErrorShow(parent, 2, &e14);
    const HFrame screen = FrGetChildById(parent, 2);
    ASSERT_NE(screen, 0u);
    const HFrame dlg = FrGetChildById(screen, 0);
    ASSERT_NE(dlg, 0u);
    const HFrame host = FrGetChildById(dlg, 1);
    const HFrame page = FrGetChildById(host, 0);
    ASSERT_NE(page, 0u);
    const HFrame account = FrGetChildById(page, ACT_CTL_LOGIN_EDIT_ACCOUNT);
    const HFrame security = FrGetChildById(page, ACT_CTL_LOGIN_EDIT_SECURITY);
    EXPECT_EQ(FrIsEnabled(account), 0u);
    EXPECT_EQ(FrIsEnabled(security), 0u);   // the name came from the game
    EXPECT_EQ(FrGetChildById(page, ACT_CTL_LOGIN_BTN_REMEMBER), 0u);
    const HFrame login = FrGetChildById(dlg, 2);
    EXPECT_EQ(FrIsEnabled(login), 0u);

    // Typing the password enables the login button.
    CtlEditSetText(FrGetChildById(page, ACT_CTL_LOGIN_EDIT_PASSWORD), u"secret");
    // The text was set by the program, so the test sends the change code itself; the login button
    // is enabled in answer to this notification.
    FrNotifyParent(FrGetChildById(page, ACT_CTL_LOGIN_EDIT_PASSWORD), CTL_EDIT_CHANGED, 0, 0);
    EXPECT_NE(FrIsEnabled(login), 0u);
    FrSendMsg(login, CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    // The account comes from the session and the password from the edit box. The fourth argument
    // is Aria, not the character's whole name Aria Demo.
    EXPECT_EQ(CallsOf("GcLogin"),
              (std::vector<std::vector<std::string>>{{"aria@demo.example", "secret", "(null)", "Aria", "0"}}));
    EXPECT_NE(FrGetChildById(dlg, 4), 0u);   // the wait dialog
    EXPECT_EQ(FrIsEnabled(dlg), 0u);

    // The wait dialog's cancel cancels the login request.
    FrNotifyParent(FrGetChildById(dlg, 4), 7, 0, 0);
    EXPECT_EQ(CallsOf("GcCancelRequestType"), (std::vector<std::vector<std::string>>{{"1"}}));

    // Code 11: error screen 5; its answer gives the dialog back.
    GcLoginResult result{};
    result.result = 11;
    UiKitPost(GC_NOTIFY_LOGIN_RESULT, result);
    UiKitDeliverSessionEvents();
    EXPECT_EQ(FrGetChildById(dlg, 4), 0u);
    const HFrame error5 = FrGetChildById(dlg, 5);
    ASSERT_NE(error5, 0u);
    FrSendMsg(FrGetChildById(FrGetChildById(error5, 0), DLG_MSG_BUTTON_5), CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    EXPECT_EQ(FrGetChildById(dlg, 5), 0u);
    EXPECT_NE(FrIsEnabled(dlg), 0u);

    // Code 8: log out and error screen 6.
    FrSendMsg(login, CTL_BTN_MSG_CLICK, 0, nullptr);
    result.result = 8;
    UiKitPost(GC_NOTIFY_LOGIN_RESULT, result);
    UiKitDeliverSessionEvents();
    EXPECT_EQ(CallsOf("GcLogout").size(), 1u);
    EXPECT_NE(FrGetChildById(dlg, 6), 0u);

    // Code 0: the chapter sets reset, the dialog raises 6 and the screen 7.
    FrSendMsg(FrGetChildById(FrGetChildById(FrGetChildById(dlg, 6), 0), DLG_MSG_BUTTON_5), CTL_BTN_MSG_CLICK, 0,
              nullptr);
    Step();
    EXPECT_EQ(FrGetChildById(dlg, 6), 0u);
    FrSendMsg(login, CTL_BTN_MSG_CLICK, 0, nullptr);
    result.result = 0;
    UiKitPost(GC_NOTIFY_LOGIN_RESULT, result);
    UiKitDeliverSessionEvents();
    Step();
    EXPECT_EQ(CallsOf("MsCliResetChapters").size(), 1u);
    // The parent hears of the success alone; the cancelled wait and the two failures left no
    // entry.
    EXPECT_EQ(g_notes, (std::vector<std::pair<int32_t, uint32_t>>{{2, 7}}));
    EXPECT_EQ(FrGetChildById(parent, 2), 0u);
}

// The dialog is made directly here, without an error event. It has the same tree of children, and
// its child 3 cancels with 6.
TEST_F(UiErrorTest, ReloginDialogCancelAnswersSix)
{
    const HFrame parent = Parent();
    UiCreateReloginDlg(parent, 7);
    const HFrame dlg = FrGetChildById(FrGetChildById(parent, 7), 0);
    ASSERT_NE(dlg, 0u);
    // Without a character the remembered security text is used and stays editable.
    EXPECT_NE(FrIsEnabled(FrGetChildById(FrGetChildById(FrGetChildById(dlg, 1), 0), ACT_CTL_LOGIN_EDIT_SECURITY)), 0u);
    FrSendMsg(FrGetChildById(dlg, 3), CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    EXPECT_EQ(g_notes, (std::vector<std::pair<int32_t, uint32_t>>{{7, 6}}));
    EXPECT_EQ(FrGetChildById(parent, 7), 0u);
}

namespace {

// Gives the same form as Words, so a control's text can be compared with an encoded one. It stops
// at a zero or at the array's end, whichever comes first.
std::vector<uint16_t> TextOf(HFrame frame)
{
    TArray<char16_t> chars;
    CtlTextGetText(frame, &chars);
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) out.push_back(chars[i]);
    return out;
}

} // namespace

TEST_F(UiErrorTest, ReconnectCountdown)
{
    const HFrame parent = Parent();
    const UiReconnectCreate create{1, TextEncodeId(1131)};
    const HFrame dlg = FrCreate(parent, 32, 1, UiReconnectProc, reinterpret_cast<uintptr_t>(&create), u"DlgReconnect");
    const HFrame yes = FrGetChildById(dlg, 3);
    ASSERT_NE(yes, 0u);
    EXPECT_EQ(FrIsEnabled(yes), 0u);
    const char16_t* expected[3] = {u"03", u"02", u"01"};
    for (int second = 0; second < 3; ++second) {
        // Looked up anew in each round, because the timer frame is gone once the count is over.
        const HFrame timer = FrGetChildById(dlg, 2);
        ASSERT_NE(timer, 0u) << second;
        EXPECT_EQ(TextOf(timer), Words(TextEncodeIdArgs(1130, 7, u"00", 8, expected[second], 0))) << second;
        EXPECT_EQ(FrIsEnabled(yes), 0u);
        Steps(4, 250);
    }
    EXPECT_EQ(FrGetChildById(dlg, 2), 0u);
    EXPECT_NE(FrIsEnabled(yes), 0u);
    FrSendMsg(yes, CTL_BTN_MSG_CLICK, 0, nullptr);
    FrSendMsg(FrGetChildById(dlg, 4), CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    EXPECT_EQ(g_notes, (std::vector<std::pair<int32_t, uint32_t>>{{1, 6}, {1, 7}}));
    // 75 seconds are 1 minute and 15 seconds, both padded to two digits.
    EXPECT_EQ(Words(UiReconnectTimerText(75)), Words(TextEncodeIdArgs(1130, 7, u"01", 8, u"15", 0)));
}

TEST_F(UiErrorTest, WaitDialogShowsAfterThreeSeconds)
{
    const HFrame parent = Parent();
    const HFrame wait = FrCreate(parent, 0, 4, DlgNetCancel, 0, nullptr);
    ASSERT_NE(wait, 0u);
    EXPECT_EQ(FrIsShown(wait), 0u);
    // 2900 ms, still hidden; the two steps after it reach 3100 ms, past the limit of 3 s.
    Steps(29, 100);
    EXPECT_EQ(FrIsShown(wait), 0u);
    Steps(2, 100);
    EXPECT_NE(FrIsShown(wait), 0u);
    // The message is text 342; the cancel button (button 2) reads text 24,
    // the shared "Cancel" caption.
    const UiKitNode node = UiKitSnapshot(wait);
    std::vector<std::u16string> texts, buttonTexts;
    // Walks the snapshot depth first with pointers into node, which must stay unchanged meanwhile.
    // Texts go into one list for the whole tree and, for button 2, into a second.
    std::vector<const UiKitNode*> stack{&node};
    while (!stack.empty()) {
        const UiKitNode* n = stack.back();
        stack.pop_back();
        texts.insert(texts.end(), n->texts.begin(), n->texts.end());
        if (n->childId == DLG_MSG_BUTTON_2) buttonTexts.insert(buttonTexts.end(), n->texts.begin(), n->texts.end());
        for (const UiKitNode& c : n->children) stack.push_back(&c);
    }
    auto has = [](const std::vector<std::u16string>& in, const std::u16string& t) {
        return std::find(in.begin(), in.end(), t) != in.end();
    };
    EXPECT_TRUE(has(buttonTexts, u"T24{}")) << UiKitDumpJson(node);
    EXPECT_FALSE(has(buttonTexts, u"T342{}"));
    EXPECT_TRUE(has(texts, u"T342{}"));

    // Destroyed before its time: never shown.
    const HFrame early = FrCreate(parent, 0, 5, DlgNetCancel, 0, nullptr);
    Steps(10, 100);
    EXPECT_EQ(FrIsShown(early), 0u);
    FrDestroy(early);
    // Runs on for 3 s, past the time at which the destroyed dialog would have been due, so a timer
    // left behind would fire here.
    Steps(30, 100);

    // Internal switch 7: shown at the next step.
    DlgNetCancelSetImmediate(1);
    const HFrame now = FrCreate(parent, 0, 6, DlgNetCancel, 0, nullptr);
    Steps(2);
    EXPECT_NE(FrIsShown(now), 0u);
    // The switch is not tied to a frame, so it is set back for dialogs created later.
    DlgNetCancelSetImmediate(0);
}

#include "Base/rtl/EdDialog.h"

#include "Base/rtl/EdMail.h"
#include "Base/rtl/Tests/EdMailTestSupport.h"
#include "Host/HostClock.h"
#include "Host/HostDialog.h"
#include "Host/HostText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace edmail;

namespace {

class EdDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostDialogScriptClear();
        EdCrashDialogScriptCountdown(0);
    }
    void TearDown() override
    {
        HostClockUseSystem();
        HostDialogScriptClear();
        EdCrashDialogScriptCountdown(0);
        EdSetMailSettings(nullptr);
        EdSetReplyAddress(nullptr);
        HostSetAcp(HOST_CP_1252);
    }

    // Shows the dialog for an assertion in Array.cpp line 569 of "kv.exe".
    void ShowDialog(const std::string& report = "Assertion: i < n\r\nArray.cpp(569)\r\n")
    {
        buffer_ = ReportBuffer(report);
        EdCrashDialog("kv.exe", "Assertion", "Array.cpp", 569, ED_REPORT_TEXT_SIZE, buffer_.data());
    }

    static std::u16string ItemText(uint32_t item)
    {
        char16_t text[HOST_DIALOG_TEXT_CHARS];
        HostDialogLastItemText(item, text, HOST_DIALOG_TEXT_CHARS);
        return text;
    }

    static bool Shown(const EdCrashDialogView& view, uint32_t id)
    {
        return view.shown[EdCrashDialogControlIndex(id)];
    }

    std::vector<char> buffer_;
};

std::u16string Wide(const char* text)
{
    char16_t wide[600];
    HostTextToWide(wide, 600, text, HOST_CP_ACP);
    return wide;
}

// The user types notes (in the ANSI code page of the box), may clear the
// reply-address check box, and sends; the mail arrives with the notes as
// UTF-8 and the reply address the check box chose.
TEST_F(EdDialogTest, SendsTheReportWithNotes)
{
    struct Case {
        const char* name;
        const char16_t* typed;
        bool clearCheck;
        const char* subject;
        const char* reply;
        const char* notesBlock;   // UTF-8
    };
    const Case cases[] = {
        {"notes, reply kept", u"Caf\u00e9 \u00fc \u4e2d", false, "Error:Assertion kv.exe (Array.cpp:569) (notes)",
         "player@example.org", "User notes:\r\nCaf\xc3\xa9 \xc3\xbc ?\r\n"},
        {"no notes, reply cleared", nullptr, true, "Error:Assertion kv.exe (Array.cpp:569)", "anon@crash.test", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Relay relay("lead", "accept");
        ASSERT_NE(relay.Port(), 0);
        EdSetMailSettings(&TestSettings(relay.Endpoint()));
        EdSetReplyAddress(u"player@example.org");
        if (c.typed != nullptr)
            HostDialogScript(HOST_DIALOG_TYPE, c.typed);
        if (c.clearCheck)
            HostDialogScript(ED_DIALOG_ACTION_CHECK, nullptr);
        HostDialogScript(HOST_DIALOG_OK, nullptr);
        const uint32_t boxes = HostMessageBoxCount();
        ShowDialog();
        EXPECT_EQ(HostMessageBoxCount(), boxes + 1);
        EXPECT_STREQ(HostMessageBoxLastText(), EdGetDialogText(6));
        EXPECT_STREQ(HostMessageBoxLastCaption(), "kv.exe");
        const EdCrashDialogView view = EdCrashDialogLastView();
        EXPECT_EQ(view.sendAttempts, 1u);
        EXPECT_FALSE(Shown(view, ED_DIALOG_ID_REPLY_CHECK));
        EXPECT_FALSE(Shown(view, ED_DIALOG_ID_DONT_SEND));
        EXPECT_FALSE(view.checkEnabled);
        EXPECT_FALSE(view.notesEnabled);
        EXPECT_EQ(view.checked, !c.clearCheck);
        const RelayLog log = relay.Finish();
        ASSERT_EQ(log.raws.size(), 1u);
        EXPECT_TRUE(StreamIs(log.raws[0], ExpectedStream(true, c.subject, "Assertion: i < n\r\nArray.cpp(569)\r\n",
                                                         c.reply, c.notesBlock)));
        EXPECT_EQ(log.subject, c.subject);
        EXPECT_EQ(log.charset, "utf-8");
    }
}

TEST_F(EdDialogTest, ShowsItsTextsAndTheDetails)
{
    EdSetMailSettings(&TestSettings("127.0.0.1:1"));
    HostDialogScript(ED_DIALOG_ACTION_DETAILS, nullptr);
    HostDialogScript(ED_DIALOG_ACTION_DETAILS, nullptr);   // the button is gone: nothing more
    HostDialogScript(HOST_DIALOG_CANCEL, nullptr);
    ShowDialog();
    EXPECT_EQ(ItemText(0), u"kv.exe");
    EXPECT_EQ(ItemText(ED_DIALOG_ID_SEND), u"&Send report to Veyranth");
    EXPECT_EQ(ItemText(ED_DIALOG_ID_DONT_SEND), u"Don't send");
    EXPECT_EQ(ItemText(ED_DIALOG_ID_NOTES_LABEL), Wide(EdGetDialogText(4)));
    EXPECT_EQ(ItemText(ED_DIALOG_ID_REPLY_CHECK), u"&Include email reply address");
    EXPECT_EQ(ItemText(ED_DIALOG_ID_DETAILS), u"Sho&w details >>");
    EXPECT_EQ(ItemText(ED_DIALOG_ID_REPORT), u"Assertion: i < n\r\nArray.cpp(569)\r\n");
    const EdCrashDialogView view = EdCrashDialogLastView();
    // Grown by the report box's reach below the notes box, half of it upwards.
    EXPECT_EQ(view.y, -65);
    EXPECT_EQ(view.height, 122 + 130);
    EXPECT_TRUE(Shown(view, ED_DIALOG_ID_REPORT));
    EXPECT_FALSE(Shown(view, ED_DIALOG_ID_DETAILS));
    EXPECT_TRUE(Shown(view, ED_DIALOG_ID_DONT_SEND));
    EXPECT_EQ(view.sendAttempts, 0u);
}

// A relay refusing the sender ends the send at once: the failure text shows
// without the clock moving, and the dialog stays until closed.
TEST_F(EdDialogTest, RelayRefusalShowsTheFailureAtOnce)
{
    Relay relay("lead", "reject-mail");
    ASSERT_NE(relay.Port(), 0);
    EdSetMailSettings(&TestSettings(relay.Endpoint()));
    HostClockUseManual(1000000);
    HostDialogScript(HOST_DIALOG_OK, nullptr);
    HostDialogScript(HOST_DIALOG_OK, nullptr);   // the send button is hidden now: ignored
    HostDialogScript(HOST_DIALOG_CANCEL, nullptr);
    ShowDialog();
    HostClockUseSystem();
    EXPECT_STREQ(HostMessageBoxLastText(), EdGetDialogText(7));
    const EdCrashDialogView view = EdCrashDialogLastView();
    EXPECT_FALSE(Shown(view, ED_DIALOG_ID_SEND));
    EXPECT_EQ(view.sendAttempts, 1u);
    EXPECT_EQ(ItemText(ED_DIALOG_ID_SEND), u"Cancel send:60");
    relay.Finish();
}

// Pressing the send button during the countdown closes the dialog and ends
// the mailer.
TEST_F(EdDialogTest, SendDuringCountdownClosesTheDialog)
{
    Relay relay("lead", "silent");
    ASSERT_NE(relay.Port(), 0);
    EdSetMailSettings(&TestSettings(relay.Endpoint()));
    HostDialogScript(HOST_DIALOG_OK, nullptr);
    EdCrashDialogScriptCountdown(HOST_DIALOG_OK);
    const uint32_t boxes = HostMessageBoxCount();
    ShowDialog();
    EXPECT_EQ(HostMessageBoxCount(), boxes);   // neither sent nor failed
    EXPECT_EQ(EdCrashDialogLastView().sendAttempts, 1u);
    EXPECT_TRUE(EdCrashDialogLastView().mailerRunning);
    EXPECT_EQ(ItemText(ED_DIALOG_ID_SEND).substr(0, 12), u"Cancel send:");
    relay.Finish();
}

// A relay that never answers: the countdown runs out on the Host clock and
// the failure text shows.
TEST_F(EdDialogTest, SilentRelayTimesOut)
{
    Relay relay("lead", "silent");
    ASSERT_NE(relay.Port(), 0);
    EdSetMailSettings(&TestSettings(relay.Endpoint()));
    EdSetDialogText(8, "%s %u left %d");   // only the %u is filled
    HostClockUseManual(1000000);
    HostDialogScript(HOST_DIALOG_OK, nullptr);
    HostDialogScript(HOST_DIALOG_CANCEL, nullptr);
    std::atomic<bool> done {false};
    std::thread clock([&done] {
        while (!done.load()) {
            HostClockAdvance(500);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ShowDialog();
    done.store(true);
    clock.join();
    HostClockUseSystem();
    EdSetDialogText(8, "Cancel send:%u");
    EXPECT_STREQ(HostMessageBoxLastText(), EdGetDialogText(7));
    EXPECT_FALSE(Shown(EdCrashDialogLastView(), ED_DIALOG_ID_SEND));
    EXPECT_EQ(ItemText(ED_DIALOG_ID_SEND), u"%s 0 left %d");
    relay.Finish();
}

// With nobody at the dialog its default button does not count as consent:
// nothing is mailed.
TEST_F(EdDialogTest, NoMailWithoutTheUsersConsent)
{
    Relay relay("plain", "accept");
    EdSetMailSettings(&TestSettings(relay.Endpoint()));
    EdMailSetPlainPort(relay.Port());
    ShowDialog();
    EdMailSetPlainPort(0);
    const EdCrashDialogView view = EdCrashDialogLastView();
    EXPECT_EQ(view.sendAttempts, 0u);
    const RelayLog log = relay.Finish();
    EXPECT_TRUE(log.raws.empty());
    EXPECT_TRUE(log.subject.empty());
}

// The report path shows the dialog once hooked in.
TEST_F(EdDialogTest, ReportPathShowsTheDialog)
{
    EXPECT_EXIT(
        {
            EdSetCrashDialogHook(EdCrashDialog);
            HostDialogScript(HOST_DIALOG_CANCEL, nullptr);
            ED_FAIL("dialog check");
        },
        ::testing::ExitedWithCode(1), "\\[Dialog\\] base_rtl_tests: action 2");
}

} // namespace

// Message boxes and headless dialogs with scripted users, and the Game
// Explorer and Media Center stand-ins.
#include "Host/HostDialog.h"
#include "Host/HostGameExplorer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The limit n includes the terminator, so 3 yields at most two characters. It must not exceed
// HOST_DIALOG_TEXT_CHARS, the size of the buffer here.
std::u16string ItemText(HHostDialog dialog, uint32_t item, uint32_t n = HOST_DIALOG_TEXT_CHARS)
{
    char16_t text[HOST_DIALOG_TEXT_CHARS];
    HostDialogGetItemText(dialog, item, text, n);
    return text;
}

TEST(HostMessageBoxTest, ScriptedAnswersThenTheDefaultButton)
{
    // A queued answer serves one box. The boxes below find the queue empty and answer with their
    // default button.
    HostMessageBoxScript(HOST_IDNO);
    EXPECT_EQ(HostMessageBox("Delete?", "Question", HOST_MB_YESNO), uint32_t(HOST_IDNO));
    EXPECT_STREQ(HostMessageBoxLastText(), "Delete?");
    EXPECT_STREQ(HostMessageBoxLastCaption(), "Question");
    // Without a flag the first button is the default, so retry/cancel gives Retry. The second of
    // yes/no is No, and the third of cancel/try/continue is Continue.
    const struct {
        uint32_t type;
        uint32_t answer;
    } cases[] = {
        {HOST_MB_OK, HOST_IDOK},
        {HOST_MB_YESNO | HOST_MB_DEFBUTTON2, HOST_IDNO},
        {HOST_MB_CANCELTRYCONTINUE | HOST_MB_DEFBUTTON3, HOST_IDCONTINUE},
        {HOST_MB_RETRYCANCEL, HOST_IDRETRY},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostMessageBox("t", nullptr, c.type), c.answer) << c.type;
    // The loop passed a null caption, which is replaced by this text.
    EXPECT_STREQ(HostMessageBoxLastCaption(), "Error");
}

TEST(HostDialogTest, ScriptedActionsInOrderThenOkOnceThenCancel)
{
    // The queue is not tied to one dialog, so actions left by another test would be handed out
    // here first.
    HostDialogScriptClear();
    HHostDialog dialog = HostDialogCreate(nullptr, 102);
    ASSERT_NE(dialog, nullptr);
    HostDialogScript(HOST_DIALOG_TYPE, u"/games");
    HostDialogScript(HOST_DIALOG_SELECT, nullptr);
    HostDialogScript(HOST_DIALOG_OK, nullptr);
    // Six reads meet three queued actions. The null text of two of them reads back as an empty
    // string.
    const struct {
        uint32_t kind;
        std::u16string text;
    } expected[] = {
        {HOST_DIALOG_TYPE, u"/games"}, {HOST_DIALOG_SELECT, u""}, {HOST_DIALOG_OK, u""},
        {HOST_DIALOG_OK, u""},     // nothing queued: Enter
        {HOST_DIALOG_CANCEL, u""}, // and then nobody is there
        {HOST_DIALOG_CANCEL, u""},
    };
    for (const auto& e : expected) {
        HostDialogAction action;
        HostDialogNextAction(dialog, &action);
        EXPECT_EQ(action.kind, e.kind);
        EXPECT_EQ(std::u16string(action.text), e.text);
    }
    HostDialogDestroy(dialog);

    // Each dialog gets its own Enter.
    dialog = HostDialogCreate(nullptr, 7);
    HostDialogAction action;
    // The first dialog has used up its OK, yet this one still gets OK with nothing queued, so that
    // state belongs to the dialog and not to the queue.
    HostDialogNextAction(dialog, &action);
    EXPECT_EQ(action.kind, uint32_t(HOST_DIALOG_OK));
    HostDialogDestroy(dialog);
    // The resource number of the latest dialog can still be read after its destruction.
    EXPECT_EQ(HostDialogLastResource(), 7u);
}

TEST(HostDialogTest, ItemTextsAreStoredCutAndKeptAfterDestruction)
{
    HHostDialog dialog = HostDialogCreate(nullptr, 102);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ItemText(dialog, 103), u"");
    // Item 0 holds the dialog's caption.
    HostDialogSetItemText(dialog, 0, u"Caption");
    HostDialogSetItemText(dialog, 103, u"/a/b");
    EXPECT_EQ(ItemText(dialog, 103), u"/a/b");
    // Room for three characters leaves two for the text, since the terminator takes the last
    // place.
    EXPECT_EQ(ItemText(dialog, 103, 3), u"/a");
    const std::u16string longText(300, u'x');
    HostDialogSetItemText(dialog, 104, longText.c_str());
    // Storing cuts the text as well: one of the HOST_DIALOG_TEXT_CHARS places goes to the
    // terminator.
    EXPECT_EQ(ItemText(dialog, 104), longText.substr(0, HOST_DIALOG_TEXT_CHARS - 1));
    HostDialogDestroy(dialog);

    char16_t text[HOST_DIALOG_TEXT_CHARS];
    // The handle is no longer valid here, so the texts of the last dialog are read without one.
    HostDialogLastItemText(0, text, HOST_DIALOG_TEXT_CHARS);
    EXPECT_EQ(std::u16string(text), u"Caption");
    HostDialogLastItemText(103, text, HOST_DIALOG_TEXT_CHARS);
    EXPECT_EQ(std::u16string(text), u"/a/b");

    const uint32_t count = HostDialogCount();
    // The switch stays on until it is cleared, so it is turned off right after the one failing
    // call. A failed creation must not raise the count.
    HostDialogSetCreateFailure(true);
    EXPECT_EQ(HostDialogCreate(nullptr, 102), nullptr);
    HostDialogSetCreateFailure(false);
    EXPECT_EQ(HostDialogCount(), count);
}

TEST(HostGameExplorerTest, AbsentUnlessSwitchedIn)
{
    const uint8_t guid[16] = {1, 2, 3};
    uint32_t result = 0;
    EXPECT_EQ(HostGameExplorerCreate(&result), nullptr);
    EXPECT_EQ(result, HOST_REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(HostIsMediaCenter());

    HostGameExplorerSetPresent(true);
    HHostGameExplorer explorer = HostGameExplorerCreate(&result);
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(HostGameExplorerAddGame(explorer, u"/g/Kv", u"/g", HOST_GIS_ALL_USERS, guid), HOST_S_OK);
    uint32_t scope = 0;
    EXPECT_TRUE(HostGameExplorerHasGame(guid, &scope));
    EXPECT_EQ(scope, uint32_t(HOST_GIS_ALL_USERS));
    // Sets the code returned by later calls and the answer to the access question. The scope
    // recorded above is not affected.
    HostGameExplorerSetResult(0x80070005u, true);
    EXPECT_EQ(HostGameExplorerRemoveGame(explorer, guid), 0x80070005u);
    EXPECT_TRUE(HostGameExplorerHasGame(guid, nullptr)) << "a failed removal changes nothing";
    HostGameExplorerSetResult(HOST_S_OK, false);
    // Starts as true so that the expected false proves the call wrote its answer.
    bool access = true;
    EXPECT_EQ(HostGameExplorerVerifyAccess(explorer, u"/g/Kv", &access), HOST_S_OK);
    EXPECT_FALSE(access);
    EXPECT_EQ(HostGameExplorerRemoveGame(explorer, guid), HOST_S_OK);
    EXPECT_FALSE(HostGameExplorerHasGame(guid, nullptr));
    HostGameExplorerRelease(explorer);
    // Back to absent, the state that the start of this test expects.
    HostGameExplorerSetPresent(false);
}

} // namespace

// The storage menu's rules on recording fakes: the entries offered by kind,
// character and open windows (the windows asked about are recorded), the
// request each chosen entry raises, and which requests close an open menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Products/Kv/Windows/Templates/Tests/TemplatesFakes.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"
#include "Base/rtl/File.h"
#include "TestSupport/KvTest.h"

namespace {

// Checks the storage menu and its button by calling their functions directly, with recording fakes
// in place of real windows and art. A test sets the open windows or the instance type in the
// shared TplFake() state, makes a call, then compares the strings the fakes recorded in broadcasts
// or art. Those records build up in call order, so a test clears them between steps whose output
// it compares separately. The button test also depends on its own order: class startup opens the
// image lists that the element messages draw from, and shutdown closes them.
class TemplatesMenuTest : public ::testing::Test {
protected:
    // The fake state is reached through a global accessor, so without this reset one test's
    // records and open windows would show up in the next.
    void SetUp() override { TplFakeReset(); }

    // The entries as "id/icon/text" with a trailing "-" when disabled.
    static std::vector<std::string> Offered(uint32_t kind, uint32_t agent)
    {
        // Four slots hold the longest menu expected here; only the first n are read back.
        TemplatesMenuEntry entries[4];
        const uint32_t n = TemplatesStorageMenuEntries(kind, agent, entries);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(std::to_string(entries[i].id) + "/" + std::to_string(entries[i].icon) + "/" +
                          std::to_string(entries[i].text) + (entries[i].disabled ? "-" : ""));
        return out;
    }
};

TEST_F(TemplatesMenuTest, EntriesFollowKindAgentAndOpenWindows)
{
    using V = std::vector<std::string>;
    // Kind 2 offers entry 2 alone, even though a character is given.
    EXPECT_EQ(V({"2/3/54456"}), Offered(2, 7));
    EXPECT_EQ(V({"b3 4"}), TplFake().broadcasts);

    // Without this the next comparison would still begin with the "b3 4" recorded above.
    TplFake().broadcasts.clear();
    // Agent 0 means no character: entries 1 and 3 drop out, while 2 and 0 stay.
    EXPECT_EQ(V({"2/3/54456", "0/4/59953"}), Offered(0, 0));
    EXPECT_EQ(V({"b3 4", "b3 1"}), TplFake().broadcasts);

    TplFake().broadcasts.clear();
    EXPECT_EQ(V({"1/1/54455", "3/2/54457", "2/3/54456", "0/4/59953"}), Offered(0, 7));
    // The entries ask about their windows in the order they are offered: 1, 3, 2, 0 ask about 3,
    // 6, 4, 1.
    EXPECT_EQ(V({"b3 3", "b3 6", "b3 4", "b3 1"}), TplFake().broadcasts);

    TplFake().broadcasts.clear();
    // For kind 1 the entries ask about windows 2, 5, 4 and 0, so open windows 5 and 4 disable the
    // second and third entries, which stay listed.
    TplFake().openWindows = {5, 4};
    EXPECT_EQ(V({"1/1/54455", "3/2/54457-", "2/3/54456-", "0/4/59953"}), Offered(1, 7));
    EXPECT_EQ(V({"b3 2", "b3 5", "b3 4", "b3 0"}), TplFake().broadcasts);

    // On a map of instance type 1 only the load entry is disabled; type 2
    // disables nothing.
    TplFake().openWindows.clear();
    TplFake().instanceType = 1;
    EXPECT_EQ(V({"1/1/54455-", "3/2/54457", "2/3/54456", "0/4/59953"}), Offered(0, 7));
    TplFake().instanceType = 2;
    EXPECT_EQ(V({"1/1/54455", "3/2/54457", "2/3/54456", "0/4/59953"}), Offered(0, 7));
}

TEST_F(TemplatesMenuTest, ChosenEntriesRaiseTheirRequests)
{
    TemplatesStorageMenuChoose(0, 7, TEMPLATES_ENTRY_LOAD);
    TemplatesStorageMenuChoose(1, 7, TEMPLATES_ENTRY_SAVE);
    TemplatesStorageMenuChoose(0, 9, TEMPLATES_ENTRY_CODE);
    TemplatesStorageMenuChoose(2, 0, TEMPLATES_ENTRY_MANAGE);
    // The load and save records show kind before agent, but the code record shows agent 9 before
    // kind 0. The manage request carries only the kind.
    const std::vector<std::string> want = {"b4 0 7", "b6 1 7", "b7 9 0 0 []", "b5 2"};
    EXPECT_EQ(want, TplFake().broadcasts);
    // Entry ids run from 0 to 3, so 4 is the first one refused.
    KV_EXPECT_ASSERTS("TemplatesStorageMenu\\.cpp", ".*", TemplatesStorageMenuChoose(0, 7, 4));
}

TEST_F(TemplatesMenuTest, RequestsThatCloseAnOpenMenu)
{
    TemplatesLoadRequest load0{0, 7};
    TemplatesLoadRequest load1{1, 7};
    TemplatesSaveRequest save0{};
    TemplatesSaveRequest save1{};
    save1.kind = 1;
    // The agent comes first here, unlike in TemplatesLoadRequest, so the second value is the kind
    // that decides which menu closes.
    TemplatesCodeRequest code0{7, 0, TArray<char16_t>(128), nullptr};
    TemplatesCodeRequest code1{7, 1, TArray<char16_t>(128), nullptr};
    const uint32_t manageKind = 2;
    // Load, save, code and manage pass the address of their record, while close and is-open pass
    // the window number itself. The records are locals of the test so that they outlive the loop.
    const auto p = [](const void* r) { return reinterpret_cast<uintptr_t>(r); };
    struct Row {
        uint32_t message;
        uintptr_t arg;
        bool skills;  // closes a menu of kind 0
        bool equip;   // closes a menu of kind 1
    };
    // Windows 0, 2 and 5 go with kind 1 and windows 1, 3 and 6 with kind 0, so parity does not
    // give the kind. Window 4 serves both.
    const Row rows[] = {
        {TEMPLATES_MSG_CLOSE, 0, false, true},  {TEMPLATES_MSG_CLOSE, 1, true, false},
        {TEMPLATES_MSG_CLOSE, 2, false, true},  {TEMPLATES_MSG_CLOSE, 3, true, false},
        {TEMPLATES_MSG_CLOSE, 4, true, true},   {TEMPLATES_MSG_CLOSE, 5, false, true},
        {TEMPLATES_MSG_CLOSE, 6, true, false},  {TEMPLATES_MSG_LOAD, p(&load0), true, false},
        {TEMPLATES_MSG_LOAD, p(&load1), false, true}, {TEMPLATES_MSG_SAVE, p(&save0), true, false},
        {TEMPLATES_MSG_SAVE, p(&save1), false, true}, {TEMPLATES_MSG_CODE, p(&code0), true, false},
        {TEMPLATES_MSG_CODE, p(&code1), false, true}, {TEMPLATES_MSG_MANAGE, p(&manageKind), true, true},
        {TEMPLATES_MSG_IS_OPEN, 4, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.skills, TemplatesStorageMenuClosesOn(0, r.message, r.arg)) << std::hex << r.message << " " << r.arg;
        EXPECT_EQ(r.equip, TemplatesStorageMenuClosesOn(1, r.message, r.arg)) << std::hex << r.message << " " << r.arg;
        // A menu of no kind closes only for the manage window.
        const bool none = r.message == TEMPLATES_MSG_MANAGE || (r.message == TEMPLATES_MSG_CLOSE && r.arg == 4);
        EXPECT_EQ(none, TemplatesStorageMenuClosesOn(2, r.message, r.arg)) << std::hex << r.message << " " << r.arg;
    }
}

// Sends the button's item class a message as the frame layer would.
uint32_t TplButtonMsg(uint32_t message, uintptr_t arg)
{
    // The procedure is called without a real frame; 1 merely fills the frame field.
    FrMsgRecord record{};
    record.frame = 1;
    record.message = message;
    return TemplatesStorageButtonProc(&record, arg, nullptr);
}

// Builds the name from the file id in the same way as the expected art records need it. Narrowing
// character by character is right only for ASCII names.
std::string TplFileName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    const std::u16string wide = name;
    return std::string(wide.begin(), wide.end());
}

TEST_F(TemplatesMenuTest, ButtonArtListsAndParts)
{
    // Startup has to come first, because the element messages below draw from the lists it opens.
    TplButtonMsg(FR_MSG_CLASS_STARTUP, 0);
    // The number after "=" is the handle, which the "item" and "close" records below repeat.
    const std::vector<std::string> lists = {
        "list " + TplFileName(265577) + " 2 24 24 64 32 17 7 18 = 256",
        "list " + TplFileName(265579) + " 10 24 24 128 64 19 7 18 = 257",
        "list " + TplFileName(152636) + " 1 32 32 32 32 21 14 1048576 = 258",
    };
    EXPECT_EQ(lists, TplFake().art);

    TplFake().art.clear();
    // {part, variant} -> list handle and cell.
    const uint32_t parts[][2] = {{1, 0}, {2, 3}, {3, 0}, {4, 0}, {5, 0}, {4, 3}, {5, 4}, {6, 0}};
    for (const auto& part : parts) {
        FrElementRecord element{};
        element.kind = part[0];
        element.state = part[1];
        element.layer = 3;
        TplButtonMsg(FR_MSG_ELEMENT, reinterpret_cast<uintptr_t>(&element));
    }
    // Eight parts give seven records, since part 6 draws nothing. In list 257 part 4 uses cell 2 *
    // state + 1 and part 5 uses 2 * state: state 3 gives 7 and state 4 gives 8. The last number is
    // the layer.
    const std::vector<std::string> drawn = {"item 256 1 3", "item 256 0 3", "item 258 0 3", "item 257 1 3",
                                            "item 257 0 3", "item 257 7 3", "item 257 8 3"};
    EXPECT_EQ(drawn, TplFake().art);
    FrElementRecord tooFar{};
    tooFar.kind = 5;
    // State 4 was drawn above for this part; 5 is the first refused.
    tooFar.state = 5;
    KV_EXPECT_ASSERTS("UiCtlDropMenu\\.cpp", ".*", TplButtonMsg(FR_MSG_ELEMENT, reinterpret_cast<uintptr_t>(&tooFar)));
    // The lists are still open here, and a second startup before shutdown must assert.
    KV_EXPECT_ASSERTS("UiCtlDropMenu\\.cpp", ".*", TplButtonMsg(FR_MSG_CLASS_STARTUP, 0));

    float size[2] = {};
    // The result comes back through the size pointer inside the message, as TplButtonMsg passes no
    // out pointer.
    FrMeasureMsg measure{100, 100, size};
    TplButtonMsg(FR_MSG_MEASURE, reinterpret_cast<uintptr_t>(&measure));
    EXPECT_EQ(23.0f, size[0]);
    EXPECT_EQ(23.0f, size[1]);

    TplFake().art.clear();
    TplButtonMsg(FR_MSG_CLASS_SHUTDOWN, 0);
    // Each list is closed once, in the order it was opened.
    EXPECT_EQ((std::vector<std::string>{"close 256", "close 257", "close 258"}), TplFake().art);
    // A second shutdown has nothing left to close.
    TplFake().art.clear();
    TplButtonMsg(FR_MSG_CLASS_SHUTDOWN, 0);
    EXPECT_TRUE(TplFake().art.empty());
}

}  // namespace

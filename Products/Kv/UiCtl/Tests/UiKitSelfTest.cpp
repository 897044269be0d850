// The kit itself: a session event reaches a frame registered for message 60
// byte for byte, the session fakes record their calls, and the dump of a
// small dialog lists what was built.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Sound/Snd.h"
#include "Host/HostShell.h"
#include "Products/Kv/Content/Alert.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

namespace {

// Exercises the kit that other tests rely on: event delivery, the call record and the snapshot of
// a frame tree. A posted event waits until the test delivers it; the listener then stores its
// payload here and its code in g_codes at the same index. Calls to the faked neighbours end up in
// one list that is compared as a whole, so their order counts. Both vectors outlive a test and
// must be cleared before use.
std::vector<std::vector<uint8_t>> g_events;   // {code, size} words and the payload's bytes
std::vector<uint32_t> g_codes;

// Takes the event's code from word 0 and its size from word 2, and copies the payload so it can be
// compared after delivery. The event still goes on to the base procedure.
uint32_t ListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_OS_EVENT) {
        const auto* msg = reinterpret_cast<const FrOsEventMsg*>(arg);
        g_codes.push_back(msg->words[0]);
        const auto* bytes = static_cast<const uint8_t*>(msg->data);
        g_events.emplace_back(bytes, bytes + msg->words[2]);
    }
    return FrCallBaseProc(record, arg, out);
}

using UiKitSelf = UiKitTest;

TEST_F(UiKitSelf, ALoginResultReachesMessage60ByteForByte)
{
    g_events.clear();
    g_codes.clear();
    const HFrame listener = FrCreate(0, 0, 1, ListenerProc, 0, nullptr);
    // Shares the listener's procedure but is not registered, so a delivery to it would show up as
    // a second event.
    const HFrame deaf = FrCreate(0, 0, 2, ListenerProc, 0, nullptr);
    FrRegisterMsg(listener, FR_MSG_OS_EVENT);

    GcLoginResult result;
    std::memset(&result, 0, sizeof result);
    auto* bytes = reinterpret_cast<uint8_t*>(&result);
    // The pattern runs 3, 10, 17 and wraps from 255 at byte 36 to 6 at byte 37. It repeats after
    // 256 bytes, so a copy shifted by less than that would not match.
    for (size_t i = 0; i < sizeof result; ++i) bytes[i] = uint8_t(i * 7 + 3);
    // Set after the fill, which would otherwise leave the pattern in it; bytes points into the
    // same object, so the comparisons below see the change.
    result.result = 0;
    GcPostNotify(14, &result, sizeof result);
    EXPECT_TRUE(g_events.empty()) << "events wait for the delivery";
    EXPECT_EQ(UiKitDeliverSessionEvents(), 1u);
    ASSERT_EQ(g_events.size(), 1u) << "only the registered frame hears it";
    EXPECT_EQ(g_codes[0], 14u);
    ASSERT_EQ(g_events[0].size(), 336u);
    EXPECT_EQ(std::memcmp(g_events[0].data(), &result, sizeof result), 0);
    for (size_t offset : {212u, 240u, 304u, 320u, 324u}) EXPECT_EQ(g_events[0][offset], bytes[offset]) << offset;

    // A character list event: the records as posted, in order.
    GcCharSummary two[2] = {};
    two[0].name[0] = u'A';
    two[1].name[0] = u'B';
    // Marks B alone, so the lookup further down can tell which character it was given.
    two[1].serverStatus = 9;
    UiKitPostSessionEvent(10, two, sizeof two);
    UiKitDeliverSessionEvents();
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_codes[1], 10u);
    ASSERT_EQ(g_events[1].size(), sizeof two);
    EXPECT_EQ(std::memcmp(g_events[1].data(), two, sizeof two), 0);

    // The calls are recorded with their arguments.
    UiKitSetCharacters({two[0], two[1]});
    GcPlayCharacter(u"B");
    {
        GcCharSummary found = {};
        // A null name stands for the character being played, here B with status 9.
        GcGetCharacterByName(nullptr, &found);
        EXPECT_EQ(found.serverStatus, 9u);
    }
    GcDeleteCharacter(u"A");
    // The lookup by name and the event posted through the kit are missing here, as neither is
    // recorded.
    const std::vector<UiKitCall> calls = {
        {"GcPostNotify", {"14", "336"}}, {"GcPlayCharacter", {"B"}}, {"GcDeleteCharacter", {"A"}}};
    EXPECT_EQ(UiKitSessionCalls(), calls);
    FrDestroy(deaf);
    FrDestroy(listener);
}

TEST_F(UiKitSelf, TheDumpListsADialogAsBuilt)
{
    const HFrame dialog = FrCreate(0, 0, 4, nullptr, 0, u"Dialog");
    const float pos[2] = {20, 30}, size[2] = {200, 120};
    FrSetPos(dialog, pos, size);
    const HFrame title = FrCreate(dialog, 0, 1, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(102)), u"Title");
    const HFrame ok = FrCreate(dialog, 0, 2, CtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeId(103)), u"Ok");
    const HFrame note = FrCreate(dialog, FR_STYLE_HIDDEN, 3, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(104)),
                                 u"Note");
    // Left, top, width and height relative to the dialog; the loop below passes the first pair as
    // position and the second as size.
    const float placements[3][4] = {{10, 80, 180, 20}, {120, 10, 60, 24}, {10, 40, 100, 20}};
    const HFrame children[3] = {title, ok, note};
    for (int i = 0; i < 3; ++i) FrSetPos(children[i], placements[i], placements[i] + 2);
    FrRegisterMsg(dialog, FR_MSG_OS_EVENT);
    Steps(2);

    const UiKitNode dump = UiKitSnapshot(dialog);
    EXPECT_EQ(dump.childId, 4);
    EXPECT_EQ(dump.nameHash, UiKitNameHash(u"Dialog"));
    // A message registration shows up in the dump as one of the frame's broadcasts.
    EXPECT_EQ(dump.broadcasts, std::vector<uint32_t>{FR_MSG_OS_EVENT});
    ASSERT_EQ(dump.children.size(), 3u);
    const char16_t* names[3] = {u"Title", u"Ok", u"Note"};
    const char16_t* texts[3] = {u"T102{}", u"T103{}", u"T104{}"};
    for (int i = 0; i < 3; ++i) {
        // The path is made of child ids, which start at 1, hence i + 1.
        const UiKitNode* child = UiKitQuery(dump, {i + 1});
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->nameHash, UiKitNameHash(names[i]));
        const float* p = placements[i];
        // The dump gives absolute edges instead of sizes. Ok at 120, 10 with size 60 by 24 in a
        // dialog at 20, 30 becomes 140, 40, 200, 64, the same numbers the JSON check below looks
        // for.
        EXPECT_EQ(std::vector<float>(child->rect, child->rect + 4),
                  (std::vector<float>{20 + p[0], 30 + p[1], 20 + p[0] + p[2], 30 + p[1] + p[3]}))
            << i;
        // Note was created hidden; it is still listed, but marked as not shown.
        EXPECT_EQ(child->shown, i != 2) << i;
        if (i != 2) {
            EXPECT_EQ(child->texts, std::vector<std::u16string>{texts[i]}) << i;
        }
    }
    EXPECT_EQ(UiKitQuery(dump, {9}), nullptr);
    const std::string json = UiKitDumpJson(dump);
    EXPECT_NE(json.find("\"texts\": [\"T102{}\"]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"rect\": [140, 40, 200, 64]"), std::string::npos) << json;
    FrDestroy(dialog);
}

// At file scope, so the callbacks below can count without capturing anything.
uint32_t g_downloadsDone = 0;

TEST_F(UiKitSelf, NeighbourFakesRecordAndAnswerAsScripted)
{
    SndPlay(u"0x2a1b", 0x2062);
    // One scripted answer for two questions: the first takes the 1, the second gets the default 0.
    UiKitScriptAlertAnswers({1});
    EXPECT_EQ(AlertAsk("Quit?", "Sure?", 3), 1u);
    EXPECT_EQ(AlertAsk("Again?", "Sure?", 0), 0u) << "the script ran out";
    AlertShow("Done", 2);

    // Downloads stay pending until the test completes them.
    g_downloadsDone = 0;
    const uint32_t ids[2] = {500, 501};
    DnRequestFiles(2, ids, 0);
    // Two files are outstanding, so the callback is held back until they complete.
    DnAddCallback([] { ++g_downloadsDone; }, 0);
    EXPECT_EQ(DnIsBusy(), 1u);
    EXPECT_EQ(UiKitPendingDownloads(), (std::vector<uint32_t>{500, 501}));
    EXPECT_EQ(g_downloadsDone, 0u);
    UiKitCompleteDownloads();
    EXPECT_EQ(g_downloadsDone, 1u);
    EXPECT_EQ(DnIsBusy(), 0u);
    DnAddCallback([] { ++g_downloadsDone; }, 0);
    // A total of 2 also shows that the first callback was not run a second time.
    EXPECT_EQ(g_downloadsDone, 2u) << "nothing outstanding: at once";

    // Numbers are recorded in decimal, so 0x2062 appears as 8290. A file request records its count
    // and last argument but not the ids, which is why those are checked through the pending list.
    const std::vector<UiKitCall> calls = {{"SndPlay", {"0x2a1b", "8290"}},
                                          {"AlertAsk", {"Quit?", "Sure?", "3"}},
                                          {"AlertAsk", {"Again?", "Sure?", "0"}},
                                          {"AlertShow", {"Done", "2"}},
                                          {"DnRequestFiles", {"2", "0"}}};
    EXPECT_EQ(UiKitSessionCalls(), calls);

    // The Host's shell opens are recorded, not run.
    EXPECT_EQ(HostShellExecute("open", "https://example.invalid/"), uint32_t(HOST_SHELL_SUCCESS));
    EXPECT_EQ(HostShellRecordedCount(), 1u);
}

} // namespace

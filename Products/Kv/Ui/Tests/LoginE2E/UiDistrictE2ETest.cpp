// The district list and the frame queue end to end: the real engine on the
// headless device (the UI kit's harness) with the real account session
// against auth_server.py on 127.0.0.1.
// - A travelling district list (style 0x800) for a map of the account's
//   territory: an injected click on it reaches the server as the district
//   counts request (message 11: travel type, territory, map); the server's
//   counts (message 26) open the list, whose pop-up rows under sample points
//   carry the captions the strings give for the districts counted; a click
//   on the row of district 2 shows the travel confirmation, and a click on
//   its "Yes" broadcasts the travel record with district 2 and leaves the
//   list disabled until the travel ends.
// - A frame queue with two notices (front-end buttons): the second stays
//   hidden until a click on the first makes it raise 6 to its queue.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/Tests/LoginE2E/SessionE2E.h"
#include "Products/Kv/UiCtl/UiCtlDistrict.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiDistrictCounts.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

namespace {

// A map of the outpost kind; the account's territory (2) offers district
// languages 0, 2, 3, 4, 5, 9 and 10, the list starts on language 0.
constexpr uint32_t kDistrictE2EMap = 100;
constexpr int32_t kDistrictE2ETerritory = 2;

HFrame g_districtE2EParent = 0, g_districtE2EFrame = 0;
std::vector<DistrictRecord> g_districtE2ETravels;

uint32_t DistrictE2EParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_DISTRICT_TRAVEL && arg != 0) {
        g_districtE2ETravels.push_back(*reinterpret_cast<const DistrictRecord*>(arg));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void DistrictE2EBuild()
{
    UiE2EInitInstallOnce();
    PrefInitialize();
    UiDistrictCountsCreate();
    g_districtE2ETravels.clear();
    g_districtE2EParent = FrCreate(0, FR_STYLE_FILL, 50, DistrictE2EParentProc, 0, u"DistrictE2EParent");
    FrRegisterMsg(g_districtE2EParent, UI_MSG_DISTRICT_TRAVEL);
    g_districtE2EFrame = FrCreate(g_districtE2EParent, 0x800, 1, UiCtlDistrictProc, 0, nullptr);
    const float pos[2] = {150, 420}, size[2] = {420, 40};
    FrSetPos(g_districtE2EFrame, pos, size);
}

// The notices of the queue: front-end buttons whose click raises 6 (done)
// to the queue; the queue's own control messages are recorded, not passed
// to the button (its 64 would be a click).
std::vector<std::string> g_queueE2ELog;

uint32_t QueueE2ENoticeProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: {
        auto* const info = reinterpret_cast<FrClassInfo*>(arg);
        info->base = UiCtlBtnProc;
        return 0;
    }
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN: return 0;
    case UI_QUEUED_SHOWN:
    case UI_QUEUED_HIDE_QUERY:
    case UI_QUEUED_NEWER_WAITING:
        g_queueE2ELog.push_back(std::to_string(FrGetChildId(record->frame)) + ":" + std::to_string(record->message));
        if (record->message == UI_QUEUED_HIDE_QUERY && out != nullptr) *static_cast<uint32_t*>(out) = 1;
        return 0;
    default: return FrCallBaseProc(record, arg, out);
    }
}

uint32_t QueueE2EListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_QUEUED_FRAME_SHOWN) {
        g_queueE2ELog.push_back("shown=" + std::to_string(arg));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

HFrame g_queueE2EQueue = 0;

void QueueE2EBuild()
{
    g_queueE2ELog.clear();
    const HFrame listener = FrCreate(0, 0, 60, QueueE2EListenerProc, 0, u"QueueE2EListener");
    FrRegisterMsg(listener, UI_MSG_QUEUED_FRAME_SHOWN);
    g_queueE2EQueue = FrCreate(0, 0, 61, UiFrameQueueProc, 1, u"QueueE2E");
    const float pos[2] = {200, 200}, size[2] = {300, 200};
    FrSetPos(g_queueE2EQueue, pos, size);
}

class UiDistrictE2E : public SessionE2E {
protected:
    void TearDown() override
    {
        if (context != nullptr) InContext([] {
                UiDistrictCountsDestroy();
                return 0;
            });
        SessionE2E::TearDown();
    }
    HFrame List() const { return InContext([] { return FrGetChildById(g_districtE2EFrame, 0); }); }
    // The shown text of a message dialog itself (its view's marked-up text).
    std::u16string DialogText(HFrame dialog) const
    {
        return InContext([dialog] {
            const HFrame text = FrGetChildById(FrGetChildById(FrGetChildById(dialog, DLG_MSG_TEXT), 0), 0);
            std::u16string out;
            if (text == 0) return out;
            TArray<char16_t> chars;
            FrSendMsg(text, CTL_TEXTML_MSG_GET_DISPLAY, 0, &chars);
            for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) out.push_back(chars[i]);
            return out;
        });
    }
    // The caption of the pop-up row under a root point (empty without one).
    std::u16string RowCaptionAt(HFrame list, float x, float y) const
    {
        return InContext([list, x, y] {
            const HFrame popup = FrGetChildById(list, 0);
            const float point[2] = {x, y};
            float mapped[2] = {0, 0};
            FrMapPoint(0, point, popup, mapped);
            CtlListHit hit = {mapped[0], mapped[1], -1, -1};
            FrSendMsg(popup, CTL_LIST_MSG_HIT, reinterpret_cast<uintptr_t>(&hit), nullptr);
            char16_t text[80] = {};
            if (hit.row >= 0) CtlDropListGetItemText(list, hit.row, text, 80);
            return std::u16string(text);
        });
    }
};

TEST_F(UiDistrictE2E, CountsFromTheServerOpenTheListAndAChoiceTravelsAfterTheConfirmation)
{
    StartUi(DistrictE2EBuild);
    StartSession(
        R"({"account": "ann@example.org", "password": "secret words", "steps": [{"expect": 2}, {"hello": 7},)"
        R"( {"expect": 4}, {"send": 17, "values": ["$txn", 2, 5, "0100000000000000", "0200000000000000", ")" +
        std::string(StateE2EServers::kLoginAccountId) + R"(", ")" + StateE2EServers::kLoginCharacterId +
        R"(", 0, null, "", 1, 9]}, {"send": 3, "values": ["$txn", 0]}, {"expect": 11, "seconds": 60},)"
        R"( {"send": 26, "values": ["$txn", [[0, 3], [2, 5]]]}, {"wait_stop": true}]})");
    InContext([] {
        GcLogin(u"ann@example.org", u"secret words", u"Old Name", u"", 0);
        return 0;
    });
    ASSERT_TRUE(PumpUntil([this] {
        return InContext([] { return GcRequestHead() == nullptr && GcGetAccountTerritory() == kDistrictE2ETerritory; });
    })) << servers->Transcript();
    InContext([] {
        const DistrictRecord current{kDistrictE2EMap, kDistrictE2ETerritory, 0, 1};
        FrSendMsg(g_districtE2EFrame, FR_MSG_CONTROL, reinterpret_cast<uintptr_t>(&current), nullptr);
        return 0;
    });
    Frames(3);
    const HFrame list = List();
    ASSERT_NE(list, 0u);
    ASSERT_TRUE(InContext([list] { return FrIsEnabled(list) != 0; }));

    // The click asks the server for the counts (message 11, checked in the
    // transcript below); the list opens by itself once they come.
    ClickRect(Outer(list).data());
    ASSERT_TRUE(PumpUntil([this, list] { return InContext([list] { return CtlDropListIsOpen(list); }); }))
        << servers->Transcript();
    Frames(3);
    EXPECT_TRUE(InContext([list] { return FrIsEnabled(list) != 0; }));

    // Rows from the top: any district, districts 1-3 of language 0 (the
    // server counted 3), the international territory, the dialog.
    const std::vector<std::u16string> rows = {
        u"Europe (English) - Any District", u"Europe (English) - District 1", u"Europe (English) - District 2",
        u"Europe (English) - District 3",   u"International - Any District",  u"Other District..."};
    ASSERT_EQ(InContext([list] {
                  uint32_t count = 0;
                  FrSendMsg(list, CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), nullptr);
                  return count;
              }),
              rows.size());
    const HFrame popup = InContext([list] { return FrGetChildById(list, 0); });
    const std::array<float, 4> box = Outer(popup);
    const float rowHeight = (box[3] - box[1]) / float(rows.size());
    const float x = box[0] + (box[2] - box[0]) * 0.3f;
    auto rowY = [&](size_t i) { return box[3] - rowHeight * (float(i) + 0.5f); };
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(RowCaptionAt(list, x, rowY(i)), rows[i]) << "row " << i;

    // District 2: the confirmation; its "Yes" broadcasts the travel.
    Click(x, rowY(2));
    Frames(3);
    const HFrame confirm = InContext([] { return FrGetChildById(g_districtE2EFrame, 2); });
    ASSERT_NE(confirm, 0u) << "the confirmation";
    // Its text arrives with the string cache: waited for, not counted in frames.
    EXPECT_TRUE(FramesUntil([&] { return DialogText(confirm) == u"Travel to this district now?"; }))
        << "the confirmation's text: " << std::string(DialogText(confirm).begin(), DialogText(confirm).end());
    EXPECT_TRUE(g_districtE2ETravels.empty());
    EXPECT_FALSE(InContext([list] { return FrIsEnabled(list) != 0; }));
    const HFrame yes = InContext([confirm] { return FrGetChildById(confirm, DLG_MSG_BUTTON_6); });
    ASSERT_NE(yes, 0u);
    ClickRect(Outer(yes).data());
    Frames(3);
    EXPECT_EQ(g_districtE2ETravels,
              (std::vector<DistrictRecord>{{kDistrictE2EMap, kDistrictE2ETerritory, 0, 2}}));
    EXPECT_EQ(InContext([] { return FrGetChildById(g_districtE2EFrame, 2); }), 0u) << "the confirmation closed";
    EXPECT_FALSE(InContext([list] { return FrIsEnabled(list) != 0; })) << "busy until the travel ends";

    StopSession();
    const std::vector<std::string> transcript = servers->FinishAuth();
    const std::vector<std::string> asked = gcnet::LinesWith(transcript, "msg 11 ");
    ASSERT_EQ(asked.size(), 1u) << servers->Transcript();
    const uint32_t travelType = InContext([] { return MsCliGetTravelType(kDistrictE2EMap, 0); });
    EXPECT_NE(asked[0].find(", " + std::to_string(travelType) + ", " + std::to_string(kDistrictE2ETerritory) + ", " +
                            std::to_string(kDistrictE2EMap) + "]"),
              std::string::npos)
        << asked[0];
}

TEST_F(UiDistrictE2E, AQueuedNoticeShowsOnlyAfterTheFirstRaisedDone)
{
    StartUi(QueueE2EBuild);
    auto notice = [this](int32_t id) {
        return InContext([id] {
            const UiChildCreateRecord create = {0, id, QueueE2ENoticeProc, 0};
            HFrame child = 0;
            FrSendMsg(g_queueE2EQueue, UI_QUEUE_CREATE, reinterpret_cast<uintptr_t>(&create), &child);
            if (child != 0) CtlButtonSetText(child, TextEncodeId(25));
            return child;
        });
    };
    const HFrame first = notice(1);
    const HFrame second = notice(2);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    Frames(3);
    EXPECT_TRUE(InContext([first] { return FrIsShown(first) != 0; }));
    EXPECT_FALSE(InContext([second] { return FrIsShown(second) != 0; }));
    EXPECT_EQ(g_queueE2ELog, (std::vector<std::string>{"1:64", "shown=1", "1:66"}));

    // A click on the shown notice: it raises 6, the queue hides it and shows the next.
    ClickRect(Outer(first).data());
    Frames(3);
    EXPECT_FALSE(InContext([first] { return FrIsShown(first) != 0; }));
    EXPECT_TRUE(InContext([second] { return FrIsShown(second) != 0; }));
    EXPECT_EQ(InContext([] { return UiFrameQueueCurrent(); }), second);
    EXPECT_EQ(g_queueE2ELog, (std::vector<std::string>{"1:64", "shown=1", "1:66", "shown=0", "2:64", "shown=1"}));
}

} // namespace

// The creation context's requests: profession requests (88) spaced by
// 50 ms, colour requests (125) by 500 ms, at most one in flight, the
// pending ones sent by the frame's tick one at a time, none once the
// character is created; the chapter rule and the profession's music.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Products/Kv/Ui/CharCreate.h"
#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/Ui/Tests/Create/CreateKit.h"
#include "TestSupport/KvTest.h"

namespace {

// Drives the creation context by hand and compares the requests it sends with lists of expected
// ones. Nothing answers a request by itself: a test sends, moves the clock with Tick, and plays
// the answers through the confirm and item calls, and until then the request counts as in flight.
// Take empties the recorded list, so each check sees only what was sent since the last one. The
// later tests cover the notices and the music, and the last one plays random scripts against a
// Python model of the same rules.
class CrPacingTest : public CreateTest {
protected:
    void SetUp() override
    {
        CreateTest::SetUp();
        context = CrContextCreate(pregame);
        // One second is longer than both spacings, so the clock does not hold back a test's first
        // request.
        TimeAdvanceRecorded(1000);
    }
    void TearDown() override
    {
        CrContextDestroy(context);
        CreateTest::TearDown();
    }
    // Advances the context's clock by ms and runs the frame's tick once.
    void Tick(uint32_t ms)
    {
        // The clock moves before the tick, so the tick already sees the new time. Tick(0) runs the
        // tick with no time passing, which shows that only an answer was awaited.
        TimeAdvanceRecorded(ms);
        CharCreateOnTick(context);
    }
    // The requests expected for one profession change: the 88 message, then the follow-up built
    // from the context. Call it while the context is still as it was when the request went out.
    std::vector<CreateRequest> Profession(uint32_t chapter, uint32_t profession)
    {
        std::vector<CreateRequest> out{{88, chapter, profession, {}}};
        for (const CreateRequest& r : ColorFollowUp(context)) out.push_back(r);
        return out;
    }
    // A colour other than the slot's current one.
    uint32_t Other(uint32_t slot, uint32_t wanted) const
    {
        // A change to the colour a slot already has would test nothing, so another is picked:
        // wanted 3 on a slot that has 3 gives 7, and wanted 7 on a slot that has 7 gives 8.
        return CrContextGetItemColor(context, slot) == wanted ? (wanted == 7 ? 8 : 7) : wanted;
    }
    CrContext* context = nullptr;
};

TEST_F(CrPacingTest, QuickProfessionClicksSendTheFirstAndTheLast)
{
    CrContextRequestProfession(context, 3);
    EXPECT_EQ(Take(), Profession(0, 3));
    CrContextRequestProfession(context, 4);
    Tick(20);
    CrContextRequestProfession(context, 5);
    // 120 ms have passed since the first request, well over the 50 ms spacing, so only the missing
    // answer holds profession 5 back.
    Tick(100);
    EXPECT_TRUE(Take().empty()) << "the first is still in flight";
    CrContextOnProfessionConfirmed(context, 3);
    EXPECT_EQ(CrContextGetProfession(context), 3u);
    Tick(0);
    EXPECT_EQ(Take(), Profession(0, 5));
    CrContextOnProfessionConfirmed(context, 5);
    // A profession 4 still kept in some queue would be sent by this tick.
    Tick(1000);
    EXPECT_TRUE(Take().empty()) << "profession 4 was replaced";
}

TEST_F(CrPacingTest, APendingProfessionWaits50MsAfterTheLastClick)
{
    CrContextRequestProfession(context, 2);
    Take();
    // With the answer in, only the spacing is left to delay the next request.
    CrContextOnProfessionConfirmed(context, 2);
    CrContextRequestProfession(context, 6);   // 0 ms after the last request: deferred
    EXPECT_TRUE(Take().empty());
    // 49 ms is one short. The next millisecond makes exactly 50, which is already enough.
    Tick(49);
    EXPECT_TRUE(Take().empty());
    Tick(1);
    EXPECT_EQ(Take(), Profession(0, 6));
}

TEST_F(CrPacingTest, AColourChangeDuringAProfessionRequestWaitsForTheAnswerAnd500Ms)
{
    CrContextRequestProfession(context, 2);
    Take();
    const uint32_t colour = Other(1, 3);
    // Set at 0 ms while the profession request is unanswered, so the colour is kept as pending and
    // the slot counts as busy from now on.
    CrContextSetItemColor(context, 1, colour);
    EXPECT_TRUE(CrContextIsSlotBusy(context, 1));
    Tick(100);
    EXPECT_TRUE(Take().empty()) << "in flight";
    CrContextOnProfessionConfirmed(context, 2);
    Tick(0);
    // 100 + 0 + 399 = 499 ms since the change. The wait runs from the change and not from the
    // answer, which came at 100 ms; counted from there the request would go only at 600.
    Tick(399);
    EXPECT_TRUE(Take().empty()) << "499 ms after the change";
    Tick(1);
    EXPECT_EQ(Take(), (std::vector<CreateRequest>{{125, 2, colour, {}}}));
    EXPECT_TRUE(CrContextIsSlotBusy(context, 1)) << "sent, its item not back";
    // The fake must know the item's kind before the item is added: kind 2 is what leads item 41
    // back to slot 1 and ends that slot's wait.
    CreateFakes().itemSlots[41] = 2;
    CrContextOnItemAdded(context, 41);
    EXPECT_FALSE(CrContextIsSlotBusy(context, 1));
    EXPECT_EQ(context->slotItems[1], 41u);
}

TEST_F(CrPacingTest, PendingColoursGoOneATickLowestSlotFirst)
{
    CrContextRequestProfession(context, 2);
    Take();
    const uint32_t first = Other(0, 7), second = Other(4, 7);
    // Slot 4 is changed before slot 0, so the order of sending below can only come from the slot
    // numbers, not from the order of the clicks.
    CrContextSetItemColor(context, 4, second);
    CrContextSetItemColor(context, 0, first);
    CrContextOnProfessionConfirmed(context, 2);
    Tick(500);
    EXPECT_EQ(Take(), (std::vector<CreateRequest>{{125, 4, first, {}}}));   // slot 0: kind 4
    Tick(0);
    EXPECT_TRUE(Take().empty()) << "slot 0's request in flight";
    CreateFakes().itemSlots[50] = 4;
    CrContextOnItemAdded(context, 50);
    Tick(0);
    // 499 ms since slot 0's request went out. Slot 4's own change is 999 ms old by now, so the
    // wait is counted from the last colour request sent.
    Tick(499);
    EXPECT_TRUE(Take().empty()) << "500 ms after the last colour request";
    Tick(1);
    EXPECT_EQ(Take(), (std::vector<CreateRequest>{{125, 5, second, {}}}));   // slot 4: kind 5
}

TEST_F(CrPacingTest, AProfessionGoesBeforeColoursAndAloneInItsTick)
{
    CrContextRequestProfession(context, 2);
    Take();
    const uint32_t colour = Other(2, 7);
    CrContextSetItemColor(context, 2, colour);
    CrContextRequestProfession(context, 3);
    CrContextOnProfessionConfirmed(context, 2);
    // 600 ms is past both spacings, so either request could go by the clock. The profession wins,
    // and the colour stays pending until that is answered.
    Tick(600);
    EXPECT_EQ(Take(), Profession(0, 3));
    CrContextOnProfessionConfirmed(context, 3);
    Tick(0);
    EXPECT_EQ(Take(), (std::vector<CreateRequest>{{125, 3, colour, {}}}));
}

TEST_F(CrPacingTest, PvpColourOfASlotWithoutItemSendsNothingAndDropsItsPendingRequest)
{
    CrContextSetPvp(context, true);
    CreateFakes().inventory = 7;
    // Slot 1 goes by kind 2, so this gives it an item. With PvP on, that is what lets the colour
    // change below become a pending request.
    CreateFakes().equipped[2] = 90;
    CrContextRequestProfession(context, 2);
    Take();
    CrContextSetItemColor(context, 1, Other(1, 8));
    EXPECT_TRUE(CrContextIsSlotBusy(context, 1));
    CreateFakes().equipped.clear();
    // The slot has no item now, so this change sends nothing and also clears the request left from
    // the change before it. Otherwise the slot would stay busy.
    CrContextSetItemColor(context, 1, 9);
    EXPECT_FALSE(CrContextIsSlotBusy(context, 1));
    CrContextOnProfessionConfirmed(context, 2);
    Tick(1000);
    EXPECT_TRUE(Take().empty());
    // Without PvP the same change is requested.
    CrContextSetPvp(context, false);
    // The slot still has no item, so turning PvP off is what lets this request out. It goes at
    // once because nothing is in flight and the last wait was long.
    CrContextSetItemColor(context, 1, 2);
    EXPECT_EQ(Take(), (std::vector<CreateRequest>{{125, 2, 2, {}}}));
}

TEST_F(CrPacingTest, AChapterChangeRequestsAProfessionOfThatChapterOrProfessionOne)
{
    struct Case {
        uint32_t profession, chapter, sent;
    };
    // Professions 7 and 8 are kept only by chapter 2, and 9 and 10 only by chapter 3; anything
    // else falls back to 1. Even 6, which chapter 2 also offers, becomes 1.
    const Case cases[] = {{1, 1, 1}, {3, 1, 1}, {6, 2, 1}, {7, 2, 7}, {8, 2, 8}, {7, 3, 1},
                          {9, 3, 9}, {10, 3, 10}, {10, 2, 1}, {9, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "profession " << c.profession << " chapter " << c.chapter);
        CrContextOnProfessionConfirmed(context, c.profession);
        CreateNoticeCounter notices({CR_MSG_CHAPTER_CHANGED});
        // Gets past the 50 ms since the previous row's request; Take then drops whatever this tick
        // sent.
        Tick(100);
        Take();
        CrContextSetChapter(context, c.chapter);
        EXPECT_EQ(Take(), Profession(c.chapter, c.sent));
        EXPECT_EQ(notices.Args(CR_MSG_CHAPTER_CHANGED), std::vector<uintptr_t>{c.chapter});
        EXPECT_EQ(CrContextGetChapterIndex(context), c.chapter - 1);
        // Answers the request, as the next row's chapter change would otherwise be held back by
        // it.
        CrContextOnProfessionConfirmed(context, c.sent);
    }
    // A PvP character's profession request names no chapter.
    CrContextSetPvp(context, true);
    Tick(100);
    CrContextSetChapter(context, 2);
    EXPECT_EQ(Take(), Profession(0, 1));
    // The immediate rule ignores the 50 ms spacing but not a request in flight.
    CrContextSetChapter(context, 3);
    EXPECT_TRUE(Take().empty());
    CrContextOnProfessionConfirmed(context, 1);
    // The request for chapter 3 was kept as pending, and the tick sends it once the first is
    // answered and 50 ms have passed.
    Tick(50);
    EXPECT_EQ(Take(), Profession(0, 1));
}

TEST_F(CrPacingTest, NothingIsSentOnceTheCharacterIsCreated)
{
    CrContextRequestProfession(context, 2);
    Take();
    // Held back by the profession request, so one colour is already pending when the character is
    // created. The calls after the mark add new wishes; neither kind may go out.
    CrContextSetItemColor(context, 3, 4);
    CrContextOnProfessionConfirmed(context, 2);
    CrContextMarkCreateSent(context);
    CrContextRequestProfession(context, 5);
    CrContextSetChapter(context, 2);
    CrContextSetItemColor(context, 0, 5);
    Tick(2000);
    Tick(2000);
    EXPECT_TRUE(Take().empty());
}

TEST_F(CrPacingTest, CreatingNeedsAValidNameAndNoRequestWaiting)
{
    CreateNoticeCounter notices({CR_MSG_CAN_CREATE_CHANGED});
    EXPECT_FALSE(CrContextCanCreate(context));
    CrContextSetNameValid(context, true);
    EXPECT_TRUE(CrContextCanCreate(context));
    CrContextRequestProfession(context, 2);
    EXPECT_FALSE(CrContextCanCreate(context));
    CrContextSetItemColor(context, 2, Other(2, 3));
    CrContextOnProfessionConfirmed(context, 2);
    EXPECT_FALSE(CrContextCanCreate(context)) << "a colour request pending";
    Tick(500);
    EXPECT_FALSE(CrContextCanCreate(context)) << "in flight";
    // This test puts item 999 in no slot, yet its removal ends the wait for the colour request.
    CrContextOnItemRemoved(context, 999);
    EXPECT_TRUE(CrContextCanCreate(context));
    // Three changes: the valid name allows creating, the profession request forbids it, the
    // removed item allows it again. The two checks in between find it still forbidden, so they add
    // no notice.
    EXPECT_EQ(notices.Count(CR_MSG_CAN_CREATE_CHANGED), 3u);
}

TEST_F(CrPacingTest, EnteringTheProfessionStepPlaysTheProfessionsMusic)
{
    CrContextSetStep(context, 0);
    EXPECT_TRUE(CreateFakes().music.empty());
    CrContextSetStep(context, 1);
    EXPECT_EQ(CreateFakes().music, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 0xBD8403A2u}}));
    CrContextRequestProfession(context, 2);
    // In step 1 a confirmed profession changes the music at once, without the step being entered
    // again.
    CrContextOnProfessionConfirmed(context, 2);
    EXPECT_EQ(CreateFakes().music.back(), (std::pair<uint32_t, uint32_t>{4, 0xBFC032E8u}));
    CrContextSetStep(context, 2);
    CrContextRequestProfession(context, 3);
    CrContextOnProfessionConfirmed(context, 3);
    EXPECT_EQ(CreateFakes().music.size(), 2u) << "outside step 1 the music stays";
}

TEST_F(CrPacingTest, RandomScriptsMatchThePacingModel)
{
    std::ifstream file(KV_UI_CREATE_DIR "/pacing_model.py");
    std::stringstream model;
    model << file.rdbuf();
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // Each seed starts from a new context. It is kept in the member, so TearDown destroys the
        // last one.
        CrContextDestroy(context);
        context = CrContextCreate(pregame);
        TimeAdvanceRecorded(1000);
        Take();
        std::mt19937 random(seed);
        auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
        // The model gets the clock and the colour of slot 0 as its starting state, since both
        // differ from run to run of the loop.
        std::string script = "start " + std::to_string(TimeGetMs()) + " " +
                             std::to_string(CrContextGetItemColor(context, 0)) + "\n";
        std::string sent;
        // 49 and 50, and 499 and 500, lie on either side of the two spacings, so a limit that is
        // off by one millisecond shows up.
        const uint32_t advances[] = {0, 10, 49, 50, 100, 499, 500, 700};
        uint32_t nextItem = 1000;
        for (uint32_t index = 0; index < 300; ++index) {
            std::string line;
            // pick(7) gives 0 to 6, so case 7 comes only at index 250. Picks 5 and 6 fall to
            // default, which makes advancing the clock twice as likely as any other action. The 49
            // actions after the creation check that nothing more is sent.
            switch (index == 250 ? 7 : pick(7)) {
            case 0: {
                const uint32_t p = 1 + pick(10);
                line = "click " + std::to_string(p);
                CrContextRequestProfession(context, p);
                break;
            }
            case 1: {
                const uint32_t n = 1 + pick(3);
                line = "chapter " + std::to_string(n);
                CrContextSetChapter(context, n);
                break;
            }
            case 2: {
                const uint32_t slot = pick(7), colour = 2 + pick(8);
                line = "colour " + std::to_string(slot) + " " + std::to_string(colour);
                CrContextSetItemColor(context, slot, colour);
                break;
            }
            case 3: {
                const uint32_t p = 1 + pick(10);
                line = "confirm " + std::to_string(p);
                // Confirms come at random, also with nothing in flight or for a profession that
                // was not asked for, and the model has to agree there too.
                CrContextOnProfessionConfirmed(context, p);
                break;
            }
            case 4: {
                const uint32_t slot = pick(7), item = nextItem++;
                line = "item " + std::to_string(slot);
                CreateFakes().itemSlots[item] = CrContextGetSlotKind(slot);
                CrContextOnItemAdded(context, item);
                break;
            }
            case 7:
                line = "created";
                CrContextMarkCreateSent(context);
                break;
            default: {
                const uint32_t ms = advances[pick(8)];
                line = "advance " + std::to_string(ms);
                Tick(ms);
                break;
            }
            }
            script += line + "\n";
            // Each request is written with the index of the action that sent it, so one sent an
            // action too early or too late fails the comparison.
            for (const CreateRequest& r : Take())
                sent += std::to_string(index) + " " + std::to_string(r.message) + " " + std::to_string(r.a) + " " +
                        std::to_string(r.b) + "\n";
        }
        const std::string expected = KvRunPython(model.str(), script);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(sent, expected);
        // Keeps the test from passing on a script that sends next to nothing.
        EXPECT_GT(std::count(sent.begin(), sent.end(), '\n'), 40);
    }
}

} // namespace

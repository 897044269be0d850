// The creation doll: which kinds get their items in which step, items put
// on at once or after their files arrive (asked of the download service
// once, shown meanwhile in the download indicator, whose icons stand 28
// units apart and slide into place), unknown items, the pause while the
// play request runs, and the texture throttle.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Products/Kv/Ui/CharCreate.h"
#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/Ui/Tests/Char/CharFakes.h"
#include "Products/Kv/Ui/Tests/Create/CreateKit.h"

namespace {

using Items = std::vector<std::pair<uint32_t, uint32_t>>;

// Answers the creation frame's "waiting for the play request" query.
uint32_t g_waitingAnswer = 0;
uint32_t WaitingProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == 0x10000166) {
        if (out != nullptr) *static_cast<uint32_t*>(out) = g_waitingAnswer;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

class CrDollTest : public CreateTest {
protected:
    void SetUp() override
    {
        CreateTest::SetUp();
        context = CrContextCreate(pregame);
        CreateFakes().inventory = 7;
        CreateFakes().archive = true;
        g_waitingAnswer = 0;
    }
    void TearDown() override
    {
        FrDestroy(doll);
        CrContextDestroy(context);
        CreateFakes().archive = false;
        CreateTest::TearDown();
    }
    // An item of slot kind whose model file is file + 1000 (present or not).
    static void Give(uint32_t kind, uint32_t item, bool present)
    {
        CreateFakes().equipped[kind] = item;
        CreateFakes().itemSlots[item] = kind;
        CreateFakes().knownItems.insert(item);
        CharFakes().itemModels[item] = {0, 0};
        if (present) CreateFakes().presentFiles.insert(item + 1000);
    }
    void Open()
    {
        doll = FrCreate(parent, 0, CHAR_CREATE_DOLL, CrAppearanceDollProc, reinterpret_cast<uintptr_t>(context),
                        u"Doll");
        ASSERT_NE(FrIsValid(doll), 0u);
    }
    static Items TakeItems()
    {
        Items out;
        out.swap(CreateFakes().items);
        return out;
    }
    // The item last put on kind, or -1 when none was.
    static int64_t Last(const Items& items, uint32_t kind)
    {
        int64_t found = -1;
        for (const auto& [item, k] : items)
            if (k == kind) found = item;
        return found;
    }
    HFrame Indicator() const { return FrGetChildById(doll, 0); }
    float IconX(uint32_t kind) const
    {
        float pos[2] = {};
        FrGetGeometry(FrGetChildById(Indicator(), int32_t(kind) + 1), pos, nullptr, nullptr, nullptr);
        return pos[0];
    }
    float TextWidth() const
    {
        float size[2] = {};
        const float unbounded[2] = {0, 0};
        FrMeasure(FrGetChildById(Indicator(), 0), unbounded, size);
        return size[0];
    }
    static std::vector<UiKitCall> Downloads()
    {
        std::vector<UiKitCall> out;
        for (const UiKitCall& c : UiKitSessionCalls())
            if (c.fn == "DnRequestFiles") out.push_back(c);
        return out;
    }
    CrContext* context = nullptr;
    HFrame doll = 0;
};

TEST_F(CrDollTest, TheTextureThrottleIsOffWhileTheDollExists)
{
    Open();
    EXPECT_EQ(CreateFakes().throttle, std::vector<uint32_t>{0});
    FrDestroy(doll);
    doll = 0;
    EXPECT_EQ(CreateFakes().throttle, (std::vector<uint32_t>{0, 1}));
}

TEST_F(CrDollTest, KindsZeroAndOneAndTheHeadAreDressedOnlyInStepFour)
{
    Give(0, 100, true);
    Give(1, 101, true);
    Give(4, 104, true);   // the head: colour slot 0
    Give(2, 102, true);
    Open();
    EXPECT_EQ(CreateFakes().appearances, std::vector<uint32_t>{CrContextGetAppearance(context)});
    struct Case {
        uint32_t step;
        bool showHead;
        int64_t kind0, kind1, head, torso;
    };
    const Case cases[] = {{3, false, 0, 0, 0, 102}, {4, false, 100, 101, 0, 102}, {4, true, 100, 101, 104, 102},
                          {5, true, 0, 0, 0, 102},  {2, true, 0, 0, 0, 102}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " head " << c.showHead);
        CrContextSetStep(context, 0);
        if (c.showHead)
            CrContextSetOptions(context, CR_OPTION_SHOW_HEAD);
        else
            CrContextClearOptions(context, CR_OPTION_SHOW_HEAD);
        TakeItems();
        CrContextSetStep(context, c.step);
        const Items items = TakeItems();
        EXPECT_EQ(Last(items, 0), c.kind0);
        EXPECT_EQ(Last(items, 1), c.kind1);
        EXPECT_EQ(Last(items, 4), c.head);
        EXPECT_EQ(Last(items, 2), c.torso);
    }
    // The head follows the show-head box at once.
    CrContextSetStep(context, 4);
    TakeItems();
    CrContextClearOptions(context, CR_OPTION_SHOW_HEAD);
    EXPECT_EQ(TakeItems(), (Items{{0, 4}}));
    // Each file was asked of the download service once, when first checked.
    EXPECT_EQ(Downloads().size(), 4u);
    EXPECT_EQ(CreateFakes().opened.size(), 4u) << "a ready file is not opened again";
}

TEST_F(CrDollTest, AnItemWithAMissingFileGoesOnInTheFirstTickAfterItArrives)
{
    Give(2, 102, false);
    Open();
    Items items = TakeItems();
    EXPECT_EQ(Last(items, 2), -1) << "nothing is put on a waiting kind";
    ASSERT_EQ(Downloads().size(), 1u);
    EXPECT_EQ(Downloads()[0].args, (std::vector<std::string>{"1", "16"}));
    EXPECT_EQ(UiKitPendingDownloads(), std::vector<uint32_t>{1102});
    EXPECT_NE(FrGetChildById(Indicator(), 3), 0u) << "the torso's icon";
    Steps(5);
    EXPECT_TRUE(TakeItems().empty());
    EXPECT_EQ(Downloads().size(), 1u) << "asked once";
    CreateFakes().presentFiles.insert(1102);
    Step();
    EXPECT_EQ(TakeItems(), (Items{{102, 2}}));
    Steps(40);
    EXPECT_EQ(FrGetChildById(Indicator(), 3), 0u) << "the icon faded out and went";
    EXPECT_GT(CreateFakes().compositeUpdates, 0u);
    EXPECT_GT(CreateFakes().modelSeconds, 0.0f);
    EXPECT_EQ(CrFileRecordCount(), 1u);
    CrFileRecordsRelease();
    EXPECT_EQ(CrFileRecordCount(), 0u);
}

TEST_F(CrDollTest, AnUnknownItemPutsNothing)
{
    Give(3, 103, true);
    CreateFakes().knownItems.erase(103);
    Open();
    EXPECT_EQ(Last(TakeItems(), 3), 0);
}

TEST_F(CrDollTest, NothingHappensWhileThePlayRequestRuns)
{
    Give(2, 102, false);
    const HFrame creation = FrCreate(root, 0, 41, WaitingProc, 0, nullptr);
    FrRegisterMsg(creation, 0x10000166);
    g_waitingAnswer = 1;
    Open();
    EXPECT_TRUE(Downloads().empty()) << "no readiness check asks for files";
    CreateFakes().presentFiles.insert(1102);
    Steps(3);
    EXPECT_EQ(CreateFakes().compositeUpdates, 0u);
    EXPECT_FALSE(CrFilesReady(102));
    g_waitingAnswer = 0;
    Step();
    EXPECT_EQ(Last(TakeItems(), 2), 102);
    FrDestroy(creation);
}

TEST_F(CrDollTest, WaitingIconsStand28ApartAndSlideLeftWhenOneArrives)
{
    Give(2, 102, false);   // colour slot 1, icon child 3
    Give(3, 103, false);   // colour slot 2, icon child 4
    Open();
    Step();
    const float first = TextWidth() + 4;
    EXPECT_FLOAT_EQ(IconX(2), first);
    EXPECT_FLOAT_EQ(IconX(3), first + CR_DOWNLOAD_ICON_SPACING);
    CreateFakes().presentFiles.insert(1102);
    Step(100);
    EXPECT_EQ(Last(TakeItems(), 2), 102);
    // The second icon slides left, never back, and is in place within a
    // second (its position shows at the next layout).
    float previous = IconX(3);
    bool between = false;
    for (int i = 0; i < 70; ++i) {
        Step(16);
        const float x = IconX(3);
        EXPECT_LE(x, previous);
        between = between || (x > first && x < first + CR_DOWNLOAD_ICON_SPACING);
        previous = x;
    }
    EXPECT_TRUE(between);
    EXPECT_FLOAT_EQ(IconX(3), first);
}

} // namespace

// The creation frame: its step flow (which children each step shows, Back,
// Next, Cancel and Create, jumps through the step markers, the camera
// presets), Create and its outcomes (the created broadcast, a failure, the
// play request's result), the custom order's new byte, the queries of the
// screen driver, and the markers' sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Ui/CharCreate.h"
#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiNeighbours.h"
#include "Products/Kv/Ui/Tests/Create/CreateKit.h"
#include "Products/Kv/Ui/Tests/Select/SelectFakes.h"

namespace {

// The string lives in a function-local static and is returned by reference, so a test's assignment
// and the read in CrNameProc reach the same object. It outlives a test, which is why SetUp assigns
// it again.
std::u16string& StepName()
{
    static std::u16string name;
    return name;
}

// Stops at the first zero or after 20 units, so a 20-unit field filled to its end is read without
// needing a terminator.
std::u16string Text20(const char16_t* text)
{
    std::u16string out;
    for (uint32_t i = 0; i < 20 && text[i] != 0; ++i) out.push_back(text[i]);
    return out;
}

} // namespace

// The name step's stand-in: answers its text query with the test's name.
uint32_t CrNameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // For message 64, arg is the buffer's capacity in char16_t units and out is the buffer itself.
    if (record->message == 64) {
        auto* buffer = static_cast<char16_t*>(out);
        // One unit is kept back for the terminator, so arg must be at least 1. With "Wren Ash" (8
        // units) and arg 5, min(8, 4) copies "Wren" and buffer[4] becomes the zero.
        const size_t n = std::min<size_t>(StepName().size(), arg - 1);
        std::copy(StepName().begin(), StepName().begin() + ptrdiff_t(n), buffer);
        buffer[n] = 0;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

namespace {

// The sound id passed to Sounds: the tests expect one of these per Next press or marker click.
constexpr uint32_t kClick = 175328;

class CharCreateTest : public CreateTest {
protected:
    void SetUp() override
    {
        CreateTest::SetUp();
        StepName() = u"Wren Ash";
        // Notification 8 carries a UiCreatedCharacter, which the play test reads back through
        // SelectRecord. Its size is registered here, before a frame exists that could send one.
        SelectSetRecordSize(CHAR_CREATE_ID, 8, sizeof(UiCreatedCharacter));
    }
    void Open(uint32_t kind = 0)
    {
        // The creation parameter is two words, the kind (1 for PvP) and the pregame. The array is
        // local, so its address is good only until Open returns.
        const uintptr_t param[2] = {kind, pregame};
        frame = FrCreate(parent, FR_STYLE_FILL, CHAR_CREATE_ID, CharCreateProc, reinterpret_cast<uintptr_t>(param),
                         nullptr);
        // A failed ASSERT returns from Open alone; the calling test goes on with the frame value
        // it has.
        ASSERT_NE(FrIsValid(frame), 0u);
        Step();
    }
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    // A child that does not exist counts as not shown, so EXPECT_FALSE(Shown(id)) holds for an
    // absent child as well as a hidden one. Enabled follows the same rule.
    bool Shown(int32_t id) const { return Child(id) != 0 && FrIsShown(Child(id)) != 0; }
    bool Enabled(int32_t id) const { return Child(id) != 0 && FrIsEnabled(Child(id)) != 0; }
    // Raises notification 6 from the child directly, without mouse input and without asking Shown
    // or Enabled, so a test can also press a button that is disabled.
    void Press(int32_t id) { FrNotifyParent(Child(id), 6, 0, 0); }
    // The markers are children of the state indicator whose ids equal their step, 0 to 5. The
    // click is a mouse-down notification sent straight to the marker, so no screen position or hit
    // test is involved.
    void ClickMarker(uint32_t i)
    {
        const HFrame marker = FrGetChildById(Child(CHAR_CREATE_STATE), int32_t(i));
        ASSERT_NE(marker, 0u);
        FrMouseRecord press{};
        press.button = 0;
        FrNotify(FrResolve(marker), FR_NOTIFY_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), 0);
    }
    // Derives the step from what is visible, not from the context: the first step whose own child
    // in kStepChild is shown, or 6 when none is.
    uint32_t StepNow() const
    {
        // The title shows the current step's title text.
        for (uint32_t step = 0; step < 6; ++step)
            if (Shown(kStepChild[step])) return step;
        return 6;
    }
    static uint32_t Query(uint32_t id)
    {
        // Starts at 7 so that a query nobody answered cannot be mistaken for an answer of 0 or 1.
        uint32_t answer = 7;
        FrBroadcastMsg(id, nullptr, &answer);
        return answer;
    }
    // Broadcasts the record that reports a created character. The caller keeps ownership of name
    // and bytes, which must stay valid during the broadcast; count 0 with null bytes is used where
    // the payload does not matter.
    void Created(const char16_t* name, uint32_t count, const uint8_t* bytes)
    {
        StateMsgMission378 r{};
        // Gives each word of the block its own value, from 0x11111111 for i = 0 to 0x44444444 for
        // i = 3, so a shifted or partial copy shows up in the play test.
        for (uint32_t i = 0; i < 4; ++i) r.block[i] = 0x11111111u * (i + 1);
        r.name = name;
        r.value = 248;
        r.count = count;
        r.bytes = bytes;
        FrUiBroadcast<UI_MSG_MISSION_378>(r);
    }
    // Posts the result and delivers the session events at once, so the frame's reaction can be
    // checked as soon as this returns.
    static void PlayResult(uint32_t result)
    {
        GcPlayRecord r{};
        r.result = result;
        UiKitPost(GC_NOTIFY_PLAY_CHARACTER, r);
        UiKitDeliverSessionEvents();
    }
    static uint32_t Sounds(uint32_t id)
    {
        uint32_t n = 0;
        for (const uint32_t s : SelectFakes().sounds) n += s == id ? 1 : 0;
        return n;
    }
    // Returns copies of the recorded session calls named fn, in the order they were made, so both
    // their number and their arguments can be checked.
    static std::vector<UiKitCall> Calls(const std::string& fn)
    {
        std::vector<UiKitCall> out;
        for (const UiKitCall& c : UiKitSessionCalls())
            if (c.fn == fn) out.push_back(c);
        return out;
    }
    // A child that only one step shows, by step.
    static constexpr int32_t kStepChild[6] = {CHAR_CREATE_CHAPTER, CHAR_CREATE_PROFESSION, CHAR_CREATE_SEX,
                                              CHAR_CREATE_APPEARANCE, CHAR_CREATE_BODY_SCALE, CHAR_CREATE_NAME};
    // The id the frame gets under its parent. Notes takes the same id to find the notifications
    // this frame raised.
    static constexpr int32_t CHAR_CREATE_ID = 3;
    HFrame frame = 0;
};

// The context every child was created with.
CrContext* g_seenContext = nullptr;

TEST_F(CharCreateTest, EachStepShowsItsChildrenAndButtons)
{
    Open();
    struct Expect {
        uint32_t step;
        std::vector<int32_t> shown;
    };
    const std::vector<Expect> table = {
        {0, {CHAR_CREATE_CHAPTER, CHAR_CREATE_STATE, CHAR_CREATE_CANCEL, CHAR_CREATE_NEXT, CHAR_CREATE_TITLE}},
        {1, {CHAR_CREATE_PROFESSION, CHAR_CREATE_STATE, CHAR_CREATE_NEXT, CHAR_CREATE_PREV, CHAR_CREATE_TITLE}},
        {2, {CHAR_CREATE_SEX, CHAR_CREATE_STATE, CHAR_CREATE_NEXT, CHAR_CREATE_PREV, CHAR_CREATE_TITLE}},
        {3, {CHAR_CREATE_APPEARANCE, CHAR_CREATE_DOLL, CHAR_CREATE_STATE, CHAR_CREATE_NEXT, CHAR_CREATE_PREV,
             CHAR_CREATE_TITLE}},
        {4, {CHAR_CREATE_BODY_SCALE, CHAR_CREATE_DOLL, CHAR_CREATE_ITEM_COLOR, CHAR_CREATE_STATE, CHAR_CREATE_NEXT,
             CHAR_CREATE_PREV, CHAR_CREATE_TITLE}},
        {5, {CHAR_CREATE_CAMERA_HELP, CHAR_CREATE_DOLL, CHAR_CREATE_NAME, CHAR_CREATE_STATE, CHAR_CREATE_CREATE,
             CHAR_CREATE_PREV, CHAR_CREATE_TITLE}},
    };
    // Walks the steps in order with Next, so the rows depend on one another: row e.step is reached
    // after that many presses. Row 0 is the state right after Open and needs no press.
    for (const Expect& e : table) {
        SCOPED_TRACE(e.step);
        if (e.step > 0) Press(CHAR_CREATE_NEXT);
        Step();
        // Runs over the whole id range, not just the row's list, so a child left visible from the
        // previous step fails as surely as one that is missing.
        for (int32_t id = 0; id < CHAR_CREATE_ROWS; ++id) {
            const bool expected = std::find(e.shown.begin(), e.shown.end(), id) != e.shown.end();
            EXPECT_EQ(Shown(id), expected) << "child " << id;
        }
    }
    EXPECT_EQ(Sounds(kClick), 5u);
    // Next does nothing in the last step (it is not there); Back walks down to 0.
    for (int i = 0; i < 5; ++i) Press(CHAR_CREATE_PREV);
    Step();
    EXPECT_EQ(StepNow(), 0u);
    EXPECT_TRUE(Shown(CHAR_CREATE_CANCEL));
    EXPECT_FALSE(Shown(CHAR_CREATE_PREV));
}

TEST_F(CharCreateTest, CancelAndBackAnswerEscapeNextAndCreateAnswerEnter)
{
    Open();
    // In step 5 Cancel and Next are hidden, yet the registrations are counted on the children
    // themselves, so all four must still exist here.
    for (int i = 0; i < 5; ++i) Press(CHAR_CREATE_NEXT);
    Step();
    // Escape is one registration; Enter is three (Enter, keypad Enter, Space).
    const std::pair<int32_t, uint32_t> table[] = {
        {CHAR_CREATE_CANCEL, 1}, {CHAR_CREATE_PREV, 1}, {CHAR_CREATE_NEXT, 3}, {CHAR_CREATE_CREATE, 3}};
    for (const auto& [id, keys] : table) {
        ASSERT_NE(Child(id), 0u) << id;
        EXPECT_EQ(FrKeyRegistrationCount(Child(id)), keys) << id;
    }
}

TEST_F(CharCreateTest, DestroyingTheFrameReleasesTheSharedCompositeDataOnce)
{
    Open();
    // The zero before FrDestroy shows that opening the frame releases nothing, so the single
    // release afterwards belongs to its destruction.
    EXPECT_EQ(CreateFakes().compositeReleases, 0u);
    FrDestroy(frame);
    Step();
    EXPECT_EQ(CreateFakes().compositeReleases, 1u);
}

TEST(CrStepMarkerBar, ThreeSlicesTileTheBarWithSixteenUnitCapsAndTheTextureInsetBy1Of64)
{
    // Width 32 is the edge case: two caps of 16 fill the bar and the middle slice runs from 26 to
    // 26. At 90.5 the middle runs from 26 to 84.5 and the bar ends at 100.5. These values are
    // exact in binary floating point, which is why the rectangles can be compared with EXPECT_EQ.
    for (const float width : {32.0f, 90.5f, 200.0f}) {
        SCOPED_TRACE(width);
        const float rect[4] = {10, 4, 10 + width, 36};
        CrMarkerSlice s[3];
        CrStepMarkerBarSlices(rect, s);
        EXPECT_EQ(s[0].rect[0], 10.0f);
        EXPECT_EQ(s[0].rect[2] - s[0].rect[0], 16.0f);
        EXPECT_EQ(s[2].rect[2] - s[2].rect[0], 16.0f);
        EXPECT_EQ(s[2].rect[2], 10 + width);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s[i].rect[1], 4.0f);
            EXPECT_EQ(s[i].rect[3], 36.0f);
            EXPECT_FLOAT_EQ(s[i].uvOrigin[1], 1.0f / 64);
            EXPECT_FLOAT_EQ(s[i].uvOrigin[1] + s[i].uvExtent[1], 63.0f / 64);
            if (i > 0) {
                // Neighbouring slices share the edge on screen and in the texture; a difference in
                // either would show as a gap or a jump in the image.
                EXPECT_EQ(s[i].rect[0], s[i - 1].rect[2]);
                EXPECT_FLOAT_EQ(s[i].uvOrigin[0], s[i - 1].uvOrigin[0] + s[i - 1].uvExtent[0]);
            }
        }
        // The caps show the texture's outer quarters less the inset.
        EXPECT_FLOAT_EQ(s[0].uvOrigin[0], 1.0f / 64);
        // The left cap's u range runs from 1/64 to 1/4, so the inset is taken from the cap's outer
        // side and the middle slice starts at exactly 1/4.
        EXPECT_FLOAT_EQ(s[0].uvExtent[0], 0.25f - 1.0f / 64);
        EXPECT_FLOAT_EQ(s[2].uvOrigin[0] + s[2].uvExtent[0], 63.0f / 64);
    }
}

TEST_F(CharCreateTest, TheDollIsCreatedFirstAndHiddenUntilStepThree)
{
    Open();
    // Compares creation order, not visibility: the first child the frame created must be the doll,
    // even though step 0 does not show it.
    const HFrame first = FrGetRelated(frame, FR_REL_FIRST_CREATED);
    EXPECT_EQ(first, Child(CHAR_CREATE_DOLL));
    EXPECT_FALSE(Shown(CHAR_CREATE_DOLL));
}

TEST_F(CharCreateTest, AMarkerClickJumpsToItsStepForwardAndBack)
{
    Open();
    // Jumps from 0 to 4, back to 1, then to 5, so neither direction passes through neighbouring
    // steps. Each jump plays one click, three in all.
    ClickMarker(4);
    Step();
    EXPECT_EQ(StepNow(), 4u);
    ClickMarker(1);
    Step();
    EXPECT_EQ(StepNow(), 1u);
    ClickMarker(5);
    Step();
    EXPECT_EQ(StepNow(), 5u);
    EXPECT_EQ(Sounds(kClick), 3u);
}

TEST_F(CharCreateTest, TheCameraKeepsPresetThreeAfterTheLaterSteps)
{
    Open();
    for (const uint32_t step : {1u, 2u, 3u, 4u, 5u, 2u, 0u}) {
        ClickMarker(step);
        Step();
    }
    // The first entry comes from Open, the other seven from the clicks: steps 1 and 2 give 0, step
    // 3 gives 2, step 4 gives 1, step 5 gives 3. Returning to 2 and 0 then gives 3 instead of the
    // 0 they gave at first.
    EXPECT_EQ(CreateFakes().cameras, (std::vector<uint32_t>{0, 0, 0, 2, 1, 3, 3, 3}));
    // The second argument matters only below step 3, where it turns preset 0 into 3. Steps 3, 4
    // and 5 give 2, 1 and 3 either way.
    for (uint32_t step = 0; step < 6; ++step) {
        EXPECT_EQ(CrStateCameraPreset(step, false), step < 3 ? 0u : (step == 3 ? 2u : step == 4 ? 1u : 3u));
        EXPECT_EQ(CrStateCameraPreset(step, true), step < 3 ? 3u : (step == 3 ? 2u : step == 4 ? 1u : 3u));
    }
}

TEST_F(CharCreateTest, MarkersMeasure32AndTheCurrentOneIsWiderByItsLabel)
{
    Open();
    ClickMarker(2);
    Step();
    const HFrame state = Child(CHAR_CREATE_STATE);
    float widths[6] = {};
    for (int32_t i = 0; i < 6; ++i) {
        float pos[2] = {}, size[2] = {};
        FrGetGeometry(FrGetChildById(state, i), pos, size, nullptr, nullptr);
        widths[i] = size[0];
        EXPECT_EQ(size[1], 32.0f) << i;
        if (i != 2) {
            EXPECT_EQ(size[0], 32.0f) << i;
        }
    }
    float label[2] = {};
    const float unbounded[2] = {0, 0};
    // The label is child 1 of the current marker. It is measured with no bound, so the expected
    // width follows the font in use and is not a fixed number.
    FrMeasure(FrGetChildById(FrGetChildById(state, 2), 1), unbounded, label);
    EXPECT_GT(label[0], 0.0f);
    EXPECT_EQ(widths[2], 32.0f + label[0]);
    // Side by side, centred in the indicator.
    float statePos[2] = {}, stateSize[2] = {}, x = 0;
    FrGetGeometry(state, statePos, stateSize, nullptr, nullptr);
    float total = 0;
    for (const float w : widths) total += w;
    // Positions are relative to the indicator, so statePos does not enter the sum. With a label of
    // 40 the total is 5 * 32 + 72 = 232, and an indicator 600 wide puts the first marker at 184.
    x = (stateSize[0] - total) / 2;
    for (int32_t i = 0; i < 6; ++i) {
        float pos[2] = {};
        FrGetGeometry(FrGetChildById(state, i), pos, nullptr, nullptr, nullptr);
        // The tolerance of one unit accepts a layout that rounds positions, while x keeps the
        // unrounded sum.
        EXPECT_NEAR(pos[0], x, 1.0f) << i;
        x += widths[i];
    }
}

TEST_F(CharCreateTest, CreateIsEnabledOnlyWithAValidNameAndNoRequestWaiting)
{
    Open();
    ClickMarker(5);
    Step();
    ASSERT_TRUE(Shown(CHAR_CREATE_CREATE));
    EXPECT_FALSE(Enabled(CHAR_CREATE_CREATE));
    // CrChapterProc stored this pointer when the chapter step was attached during Open, so it can
    // be read only after Open.
    CrContext* const c = g_seenContext;
    ASSERT_NE(c, nullptr);
    // Sets the validity the real name step would report. No Step follows, so the button must react
    // to the change at once.
    CrContextSetNameValid(c, true);
    EXPECT_TRUE(Enabled(CHAR_CREATE_CREATE));
    CrContextRequestProfession(c, 2);
    EXPECT_FALSE(Enabled(CHAR_CREATE_CREATE)) << "in flight";
    // The confirmation names the requested profession, which ends the wait; the name is still
    // valid, so Create comes back without further input.
    CrContextOnProfessionConfirmed(c, 2);
    EXPECT_TRUE(Enabled(CHAR_CREATE_CREATE));
    CrContextRequestProfession(c, 3);   // within 50 ms: pending
    EXPECT_FALSE(Enabled(CHAR_CREATE_CREATE)) << "pending";
}

TEST_F(CharCreateTest, CreateSendsTheNameAndAppearanceAndLeavesTheOrderAlone)
{
    // A recognisable order is stored before the frame opens, so a rewrite on pressing Create would
    // be visible in the final check.
    UiChOrderWrite({2, 1});
    UiKitSetCharacters({});
    Open();
    ClickMarker(5);
    CrContext* const c = g_seenContext;
    CrContextSetNameValid(c, true);
    // Empties the list of requests made so far, so that the next Take holds just what pressing
    // Create sent.
    Take();
    Press(CHAR_CREATE_CREATE);
    const std::vector<CreateRequest> sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (CreateRequest{132, CrContextGetAppearance(c), 0, u"Wren Ash"}));
    // While the creation is waiting for its outcome, both the name field and Create are locked.
    EXPECT_FALSE(Enabled(CHAR_CREATE_NAME));
    EXPECT_FALSE(Enabled(CHAR_CREATE_CREATE));
    Press(CHAR_CREATE_CREATE);
    EXPECT_EQ(UiChOrderRead(), (std::vector<uint8_t>{2, 1})) << "pressing Create changes no order";
}

TEST_F(CharCreateTest, ACreatedCharacterIsPlayedAndItsByteInsertedOnce)
{
    // The summary is zeroed first, so the copied name is followed by zeros and needs no terminator
    // of its own.
    auto summary = [](const char16_t* name, uint32_t status) {
        GcCharSummary s{};
        s.status = status;
        std::copy(name, name + std::char_traits<char16_t>::length(name), s.name);
        return s;
    };
    // Listed by name: Ash, Moss (Zed is deleted); the custom order puts Moss first.
    UiKitSetCharacters({summary(u"Moss", 0), summary(u"Zed", 3600), summary(u"Ash", 0)});
    // Traced through the test, {2, 1} becomes {2, 3, 1}: newSlot 2 gives byte 3, which goes in at
    // index 1, and the bytes already there keep their values and relative order.
    UiChOrderWrite({2, 1});
    CreateFakes().newSlot = 2;
    Open();
    ClickMarker(5);
    CrContextSetNameValid(g_seenContext, true);
    StepName() = u"Fern";
    Press(CHAR_CREATE_CREATE);
    Take();
    const uint8_t data[5] = {6, 0, 248, 0, 9};
    Created(u"Fern", 5, data);
    EXPECT_EQ(Text20(PrefGetString(2)), u"Fern");
    EXPECT_NE(Child(CHAR_CREATE_WAIT), 0u);
    // This query answers 1 from the created broadcast until the play result arrives. The other
    // query, which Cancel turns to 1, must stay 0 here.
    EXPECT_EQ(Query(0x10000166), 1u);
    EXPECT_EQ(Query(0x10000165), 0u);
    ASSERT_EQ(Calls("GcPlayCharacter").size(), 1u);
    EXPECT_EQ(Calls("GcPlayCharacter")[0].args, std::vector<std::string>{"Fern"});
    // Fern sorts between Ash and Moss: its byte (slot 2 + 1) goes second.
    EXPECT_EQ(UiChOrderRead(), (std::vector<uint8_t>{2, 3, 1}));
    // Nothing more is requested once created.
    CrContextRequestProfession(g_seenContext, 4);
    // The steps give a request that was merely held back time to go out, so an empty Take means it
    // was dropped and not just delayed.
    Steps(10, 100);
    EXPECT_TRUE(Take().empty());

    PlayResult(GC_RESULT_OK);
    EXPECT_EQ(Query(0x10000166), 0u);
    EXPECT_EQ(Child(CHAR_CREATE_WAIT), 0u);
    // Notification 8 goes out once the play request has succeeded. Its record must carry the name,
    // value, bytes and block of the created broadcast.
    const std::vector<SelectNote> plays = Notes(CHAR_CREATE_ID, 8);
    ASSERT_EQ(plays.size(), 1u);
    const auto record = SelectRecord<UiCreatedCharacter>(plays[0]);
    EXPECT_EQ(Text20(record.name), u"Fern");
    EXPECT_EQ(record.mission, 248u);
    EXPECT_EQ(record.count, 5u);
    EXPECT_EQ(std::vector<uint8_t>(record.data, record.data + 5), std::vector<uint8_t>(data, data + 5));
    uint32_t id[4] = {};
    // Copies the 16 bytes into four words; word 3 is 0x11111111 * 4, which shows that the block
    // arrived to its end.
    std::memcpy(id, record.instance, 16);
    EXPECT_EQ(id[3], 0x44444444u);
    // Read a second time because the play result must not insert the new byte again.
    EXPECT_EQ(UiChOrderRead(), (std::vector<uint8_t>{2, 3, 1}));
}

// The watcher notes how many play calls had been made at the moment the broadcast reached it. A
// third word of 0, with one call counted afterwards, proves the order.
TEST_F(CharCreateTest, TheStartingBroadcastPrecedesThePlayRequest)
{
    struct Seen {
        static uint32_t Proc(const FrMsgRecord* record, uintptr_t arg, void* out)
        {
            if (record->message == 0x10000050) {
                const auto* words = reinterpret_cast<const uint32_t*>(arg);
                Words().push_back(words[0]);
                Words().push_back(words[1]);
                Words().push_back(uint32_t(Calls("GcPlayCharacter").size()));
                return 0;
            }
            return FrCallBaseProc(record, arg, out);
        }
        static std::vector<uint32_t>& Words()
        {
            // A local class cannot have static data members, so the list sits in a static
            // function. It outlives the test and is therefore cleared before use.
            static std::vector<uint32_t> w;
            return w;
        }
    };
    Seen::Words().clear();
    const HFrame watcher = FrCreate(root, 0, 40, Seen::Proc, 0, nullptr);
    // The watcher receives the broadcast only after registering for it, so this has to come before
    // Created.
    FrRegisterMsg(watcher, 0x10000050);
    Open();
    Created(u"Fern", 0, nullptr);
    EXPECT_EQ(Seen::Words(), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(Calls("GcPlayCharacter").size(), 1u);
    FrDestroy(watcher);
}

TEST_F(CharCreateTest, AFailedCreationKeepsTheChoicesAndReason104AsksToSendAgain)
{
    UiChOrderWrite({3, 1});
    Open();
    ClickMarker(5);
    CrContext* const c = g_seenContext;
    CrContextSetNameValid(c, true);
    const uint32_t appearance = CrContextGetAppearance(c);
    Press(CHAR_CREATE_CREATE);
    Take();
    // The mission client's failure record {reason} (message 381).
    FrUiBroadcast<UI_MSG_MISSION_381>({104});
    EXPECT_NE(Child(CHAR_CREATE_SERVER_ERROR), 0u);
    EXPECT_TRUE(Enabled(CHAR_CREATE_NAME));
    EXPECT_EQ(CrContextGetAppearance(c), appearance);
    EXPECT_EQ(CrContextGetStep(c), 5u);
    EXPECT_EQ(UiChOrderRead(), (std::vector<uint8_t>{3, 1}));
    // The question's confirm sends the request again with the stored name.
    StepName() = u"Changed";
    // Confirming the question is notification 7, unlike the 6 that Press raises for the buttons.
    FrNotifyParent(Child(CHAR_CREATE_SERVER_ERROR), 7, 0, 0);
    EXPECT_EQ(Take(), (std::vector<CreateRequest>{{132, appearance, 0, u"Wren Ash"}}));
    // Another reason only informs; closing it gives the controls back.
    FrDestroy(Child(CHAR_CREATE_SERVER_ERROR));
    FrUiBroadcast<UI_MSG_MISSION_381>({7});
    EXPECT_NE(Child(CHAR_CREATE_SERVER_ERROR), 0u);
    EXPECT_EQ(UiChOrderRead(), (std::vector<uint8_t>{3, 1}));
    EXPECT_TRUE(Notes(CHAR_CREATE_ID, 8).empty());
}

TEST_F(CharCreateTest, ThePlayResultOneLeavesAndOthersShowTheRequestsError)
{
    for (const uint32_t result : {1u, 9u}) {
        SCOPED_TRACE(result);
        // Both results run in one test, so the first round's notification 6 would otherwise break
        // the emptiness check in the second.
        SelectNotes().clear();
        Open();
        Created(u"Fern", 0, nullptr);
        PlayResult(result);
        EXPECT_EQ(Query(0x10000166), 0u);
        // Result 1 raises notification 6 at once and shows no error. Result 9 shows the error
        // first and raises the same notification when that is closed.
        if (result == 1) {
            EXPECT_EQ(Notes(CHAR_CREATE_ID, 6).size(), 1u);
            EXPECT_EQ(Child(CHAR_CREATE_REQUEST_ERROR), 0u);
        } else {
            EXPECT_TRUE(Notes(CHAR_CREATE_ID, 6).empty());
            ASSERT_NE(Child(CHAR_CREATE_REQUEST_ERROR), 0u);
            FrNotifyParent(Child(CHAR_CREATE_REQUEST_ERROR), 6, 0, 0);
            EXPECT_EQ(Notes(CHAR_CREATE_ID, 6).size(), 1u);
        }
        EXPECT_TRUE(Notes(CHAR_CREATE_ID, 8).empty());
        // The next round opens another frame with the same id under the same parent, so this one
        // has to go first.
        FrDestroy(frame);
    }
}

TEST_F(CharCreateTest, ACreatedRecordOfMoreThan64BytesIsRefused)
{
    Open();
    // One byte over the limit: no play request goes out, and the user gets the request error,
    // whose closing raises notification 6.
    std::vector<uint8_t> big(65, 1);
    Created(u"Fern", 65, big.data());
    EXPECT_EQ(Query(0x10000166), 0u);
    EXPECT_TRUE(Calls("GcPlayCharacter").empty());
    ASSERT_NE(Child(CHAR_CREATE_REQUEST_ERROR), 0u);
    FrNotifyParent(Child(CHAR_CREATE_REQUEST_ERROR), 6, 0, 0);
    EXPECT_EQ(Notes(CHAR_CREATE_ID, 6).size(), 1u);
    // 64 bytes are taken.
    std::vector<uint8_t> full(64, 2);
    // The same frame takes this second record, so the refusal leaves it able to handle a valid
    // one.
    Created(u"Fern", 64, full.data());
    EXPECT_EQ(Query(0x10000166), 1u);
}

TEST_F(CharCreateTest, CancelNotifiesAndAnswersTheQuery)
{
    Open();
    // Asked before the press as well, so the 1 below is an effect of Cancel and not the frame's
    // standing answer.
    EXPECT_EQ(Query(0x10000165), 0u);
    Press(CHAR_CREATE_CANCEL);
    EXPECT_EQ(Query(0x10000165), 1u);
    EXPECT_EQ(Notes(CHAR_CREATE_ID, 7).size(), 1u);
}

TEST_F(CharCreateTest, ThePvpChoiceIsStoredAndTheFrameStartsAtStepZero)
{
    Open(1);
    EXPECT_TRUE(CrContextIsPvp(g_seenContext));
    EXPECT_NE(PrefGetFlag(14), 0u);
    // CrContextCreate leaves the step at 6, so a 0 here shows that the frame itself entered the
    // first step.
    EXPECT_EQ(CrContextGetStep(g_seenContext), 0u);
    FrDestroy(frame);
    // Opening again with kind 0 checks that the preference is also cleared; a frame that could
    // only set it would leave the 1 from the first round.
    Open(0);
    EXPECT_FALSE(CrContextIsPvp(g_seenContext));
    EXPECT_EQ(PrefGetFlag(14), 0u);
}

TEST_F(CharCreateTest, ItemBroadcastsAndTheControlledAgentsProfessionReachTheContext)
{
    Open();
    CrContext* const c = g_seenContext;
    // During creation the own player has no agent; the preview character
    // is the controlled one.
    CreateFakes().playerAgent = 0;
    CreateFakes().controlledAgent = 12;
    CrContextRequestProfession(c, 4);
    // Agent 13 is not the controlled agent, so its profession 5 is ignored and the context keeps
    // the starting profession 1. The same message for agent 12 then confirms the requested 4.
    FrUiBroadcast<UI_MSG_PROFESSION>(StateMsgProfession{13, 5, 0});
    EXPECT_EQ(CrContextGetProfession(c), 1u) << "another agent";
    FrUiBroadcast<UI_MSG_PROFESSION>(StateMsgProfession{12, 4, 0});
    EXPECT_EQ(CrContextGetProfession(c), 4u);
    // The kit's slot numbers start at 1 and the context's array at 0, so item 70 in slot 3 appears
    // in slotItems[2].
    CreateFakes().itemSlots[70] = 3;
    FrUiBroadcast<UI_MSG_ITEM_EXCHANGE_NEW>({70});
    EXPECT_EQ(c->slotItems[2], 70u);
    FrUiBroadcast<UI_MSG_ITEM_EXCHANGE_SAME>({70});
    EXPECT_EQ(c->slotItems[2], 70u);
    // An item reported as old leaves its slot, and 0 stands for an empty one.
    FrUiBroadcast<UI_MSG_ITEM_EXCHANGE_OLD>({70});
    EXPECT_EQ(c->slotItems[2], 0u);
}

} // namespace

// Records the context every step frame is created with (the chapter step's
// stand-in), so the tests reach the frame's context.
uint32_t CrChapterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // At attach, arg points to the creation parameter, whose first word is the context's address,
    // hence the two reads. The pointer is borrowed, each newly opened frame replaces it, and the
    // message still goes on to the base procedure.
    if (record->message == FR_MSG_ATTACH && arg != 0) g_seenContext = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(arg));
    return FrCallBaseProc(record, arg, out);
}

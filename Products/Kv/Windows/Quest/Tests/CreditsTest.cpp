// The credits category and the credits roll on the UI kit: the names and
// pairs blocks from decoded texts, the two columns' sides, the surplus
// children, the texts asked again on broadcast 58; the roll's speed on the
// manual clock at two step rates, its end, and the dialog's chapter list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstTables.h"
#include "Engine/Controls/CtlDropList.h"
#include "Products/Kv/Windows/Quest/Credits.h"
#include "Products/Kv/Windows/Quest/Tests/QuestKit.h"

namespace credits_test {

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

std::u16string Display(HFrame text)
{
    TArray<char16_t> chars;
    CtlTextGetDisplayText(text, &chars);
    return chars.Count() != 0 ? std::u16string(chars.Data()) : std::u16string();
}

class CreditsCategoryTest : public QuestTest {
protected:
    HFrame category = 0;
    ConstCreditRecord record{};

    HFrame MakeCategory(uint32_t heading, uint32_t subheading, uint32_t names, uint32_t pairs)
    {
        record = {2, heading, subheading, names, pairs};
        category = Make(CreditsCategoryProc, 300, 200, Ptr(&record));
        Step();
        return category;
    }
    void Decoded(uint32_t key, const char16_t* text)
    {
        const FrTextReadyMsg ready = {key, text};
        FrSendFrameMsg(FrLookup(category), FR_MSG_TEXT_READY, Ptr(&ready), nullptr);
        Step();
    }
    HFrame Child(int32_t id) const { return FrGetChildById(category, id); }
};

TEST_F(CreditsCategoryTest, PairsAlternateBetweenTheColumnsAroundTheMiddle)
{
    MakeCategory(34088, CONST_CREDIT_NONE, CONST_CREDIT_NONE, 32431);
    Decoded(CREDITS_KEY_PAIRS, u"A;B;C");
    ASSERT_NE(Child(CREDITS_HEADING), 0u);
    EXPECT_EQ(Child(CREDITS_SUBHEADING), 0u);
    EXPECT_EQ(Display(Child(CREDITS_FIRST_PAIR)), u"A");
    EXPECT_EQ(Display(Child(CREDITS_FIRST_PAIR + 1)), u"B");
    EXPECT_EQ(Display(Child(CREDITS_FIRST_PAIR + 2)), u"C");
    EXPECT_EQ(Child(CREDITS_FIRST_PAIR + 3), 0u);
    EXPECT_EQ(Child(CREDITS_FIRST_NAME), 0u);
    // A and C end at the middle, B starts there; all below the heading.
    const float middle = (QuestRect(category)[0] + QuestRect(category)[2]) / 2;
    for (const int32_t id : {int32_t(CREDITS_FIRST_PAIR), int32_t(CREDITS_FIRST_PAIR + 2)}) EXPECT_FLOAT_EQ(QuestRect(Child(id))[2], middle);
    EXPECT_FLOAT_EQ(QuestRect(Child(CREDITS_FIRST_PAIR + 1))[0], middle);
    EXPECT_LE(QuestRect(Child(CREDITS_FIRST_PAIR))[3], QuestRect(Child(CREDITS_HEADING))[1]);
    EXPECT_LE(QuestRect(Child(CREDITS_FIRST_PAIR + 2))[3], QuestRect(Child(CREDITS_FIRST_PAIR))[1]);
}

TEST_F(CreditsCategoryTest, OnePairWithoutNamesIsACentredName)
{
    MakeCategory(CONST_CREDIT_NONE, 32438, CONST_CREDIT_NONE, 32439);
    Decoded(CREDITS_KEY_PAIRS, u"Solo");
    EXPECT_EQ(Child(CREDITS_HEADING), 0u);
    EXPECT_EQ(Display(Child(CREDITS_FIRST_NAME)), u"Solo");
    EXPECT_EQ(Child(CREDITS_FIRST_PAIR), 0u);
    const std::vector<float> whole = QuestRect(category), name = QuestRect(Child(CREDITS_FIRST_NAME));
    EXPECT_NEAR((name[0] + name[2]) / 2, (whole[0] + whole[2]) / 2, 0.5f);
    // The names follow the subheading directly.
    EXPECT_FLOAT_EQ(name[3], QuestRect(Child(CREDITS_SUBHEADING))[1]);
}

TEST_F(CreditsCategoryTest, AShorterTextDropsTheSurplusAndBroadcast58AsksAgain)
{
    MakeCategory(CONST_CREDIT_NONE, CONST_CREDIT_NONE, 32433, CONST_CREDIT_NONE);
    Decoded(CREDITS_KEY_NAMES, u"One;Two;Three");
    EXPECT_NE(Child(CREDITS_FIRST_NAME + 2), 0u);
    Decoded(CREDITS_KEY_NAMES, u"Four");
    EXPECT_EQ(Display(Child(CREDITS_FIRST_NAME)), u"Four");
    EXPECT_EQ(Child(CREDITS_FIRST_NAME + 1), 0u);
    EXPECT_EQ(Child(CREDITS_FIRST_NAME + 2), 0u);
    // The kit decodes a text to "T<id>{...}": after 58 the names are the decoded text again.
    FrBroadcast(CREDITS_BROADCAST_TEXTS, 0, nullptr);
    Step();
    EXPECT_EQ(Display(Child(CREDITS_FIRST_NAME)).rfind(u"T32433", 0), 0u);
}

TEST(CreditsTable, ChaptersWalkTheirRecordsInTableOrder)
{
    for (uint32_t chapter = 0; chapter <= 6; ++chapter) {
        std::vector<uint32_t> walked;
        uint32_t cursor = CONST_CREDIT_START;
        for (const ConstCreditRecord* r = ConstNextCredit(chapter, &cursor); r != nullptr; r = ConstNextCredit(chapter, &cursor)) {
            EXPECT_EQ(r->chapter, chapter);
            EXPECT_EQ(r->pairs, kConstCredits[cursor][4]);
            walked.push_back(cursor);
        }
        // The model: every index of the generated rows whose chapter matches.
        std::vector<uint32_t> want;
        for (uint32_t i = 0; i < CONST_CREDIT_COUNT; ++i)
            if (kConstCredits[i][0] == chapter) want.push_back(i);
        EXPECT_EQ(walked, want) << chapter;
    }
}

class CreditsRollTest : public QuestTest {
protected:
    HFrame roll = 0;
    static constexpr float kHeight = 100;

    HFrame MakeRoll(uint32_t chapter)
    {
        roll = Make(CreditsRollProc, 200, kHeight);
        FrSendMsg(roll, CREDITS_ROLL_MSG_CHAPTER, chapter, nullptr);
        Step();
        return roll;
    }
    HFrame List() const { return FrGetChildById(roll, CREDITS_ROLL_LIST); }
    // Steps as the running client takes them: the context's clock (TimeGetMs)
    // advances with each tick, and the kit's clock started just below the wrap.
    void Tick(uint32_t ms)
    {
        TimeAdvanceRecorded(ms);
        Step(ms);
    }
    void Ticks(uint32_t n, uint32_t ms)
    {
        for (uint32_t i = 0; i < n; ++i) Tick(ms);
    }
    float ListTop() const { return QuestRect(List())[3]; }
    float ListHeight() const
    {
        const std::vector<float> r = QuestRect(List());
        return r[3] - r[1];
    }
};

TEST_F(CreditsRollTest, TheRollMovesSixteenUnitsASecondAtAnyStepRate)
{
    for (const uint32_t ms : {33u, 7u}) {
        MakeRoll(2);
        ASSERT_GT(ListHeight(), 0);
        const float start = ListTop();
        // One second of the manual clock in steps of ms (30 and 144 a second).
        const uint32_t steps = 1000 / ms;
        Ticks(steps, ms);
        const float moved = ListTop() - start;
        EXPECT_NEAR(moved, float(steps * ms) * CREDITS_ROLL_SPEED, 1.0f) << ms;
        Ticks(steps, ms);
        EXPECT_NEAR(ListTop() - start, float(2 * steps * ms) * CREDITS_ROLL_SPEED, 1.0f) << ms;
        FrDestroy(roll);
    }
}

TEST_F(CreditsRollTest, TheRollEndsOnceItsContentAndFrameHavePassed)
{
    struct Case {
        uint32_t chapter;
        bool records;
    };
    for (const Case c : {Case{2, true}, Case{5, false}}) {
        MakeRoll(c.chapter);
        EXPECT_EQ(QuestChildren(List()).empty(), !c.records);
        const float end = ListHeight() + kHeight;
        // Just before the end (a second's travel short) it lives; past it, it is gone.
        const uint32_t before = uint32_t((end - 16) / CREDITS_ROLL_SPEED);
        for (uint32_t t = 0; t < before; t += 100) Tick(100);
        EXPECT_NE(FrIsValid(roll), 0u) << c.chapter;
        for (uint32_t t = 0; t < 2000 && FrIsValid(roll) != 0; t += 100) Tick(100);
        EXPECT_EQ(FrIsValid(roll), 0u) << c.chapter;
    }
}

TEST_F(CreditsRollTest, TheDialogsChapterListReplacesTheWholeList)
{
    roll = Make(CreditsRollProc, 300, 300, 0, CREDITS_ROLL_DIALOG);
    FrSendMsg(roll, CREDITS_ROLL_MSG_CHAPTER, 2, nullptr);
    Step();
    const HFrame list = CtlViewGetContent(FrGetChildById(roll, CREDITS_ROLL_LIST));
    const HFrame chapters = FrGetChildById(roll, CREDITS_ROLL_CHAPTER);
    auto ids = [&] {
        std::vector<int32_t> out;
        for (const HFrame f : QuestChildren(list)) out.push_back(FrGetChildId(f));
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<int32_t>{0, 1, 2}));
    int32_t chosen = -1;
    FrSendMsg(chapters, CTL_DROP_LIST_MSG_CHOSEN, Ptr(&chosen), nullptr);
    EXPECT_EQ(chosen, 1);
    // The player picks chapter 4 (item 3).
    FrNotifyParent(chapters, FR_NOTIFY_CONTROL, 3, 0);
    Step();
    EXPECT_EQ(ids(), (std::vector<int32_t>{5, 6}));
    // The dialog does not move by itself.
    const float top = QuestRect(list)[3];
    Ticks(10, 100);
    EXPECT_NE(FrIsValid(roll), 0u);
    EXPECT_FLOAT_EQ(QuestRect(list)[3], top);
}

} // namespace credits_test

// The NPC dialogue entry's portrait: none without the avatar's portrait
// model (name and text only), the avatar's composite or the speaker's composite
// with each equipment word whose low 16 bits are set, and its place beside
// the texts (left, or right for entries of style 0x400).
#include "Products/Kv/GameView/GmAgentDialogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Products/Kv/GameView/Tests/Commander/CommanderKit.h"

namespace {

constexpr uint32_t kLineSpeaker = 61;

using LineStrings = std::vector<std::string>;

class GmAgentDialoguePortraitTest : public CommanderTest {
protected:
    void TearDown() override
    {
        if (entry != 0 && FrIsValid(entry) != 0) FrDestroy(entry);
        CommanderTest::TearDown();
    }
    void Say(uint32_t style = 0)
    {
        name = Literal(u"Old Tam");
        text = Literal(u"Welcome, traveller.");
        record = GmAgentDialogueRecord{kLineSpeaker, reinterpret_cast<const char16_t*>(name),
                                       reinterpret_cast<const char16_t*>(text), 3000, 1};
        entry = FrCreate(parent, style, 5, AgentDialogueEntryProc, reinterpret_cast<uintptr_t>(&record), nullptr);
        ASSERT_NE(entry, HFrame(0));
        const float pos[2] = {0, 0};
        const float size[2] = {300, 100};
        FrSetPos(entry, pos, size);
        Step();
    }
    // The child's rectangle in the entry's client coordinates {x0, y0, x1, y1}.
    std::vector<float> Rect(int32_t id) const
    {
        float pos[2], size[2];
        FrGetGeometry(FrGetChildById(entry, id), pos, size, nullptr, nullptr);
        return {pos[0], pos[1], pos[0] + size[0], pos[1] + size[1]};
    }
    LineStrings DollMsgs() const
    {
        LineStrings out;
        for (const std::string& m : CommanderFake().childMsgs)
            if (m.rfind("2:", 0) == 0 && m.rfind("2:72:", 0) != 0) out.push_back(m);
        return out;
    }

    EncodedText name = nullptr;
    EncodedText text = nullptr;
    GmAgentDialogueRecord record{};
    HFrame entry = 0;
};

TEST_F(GmAgentDialoguePortraitTest, WithoutAPortraitModelOnlyNameAndTextShow)
{
    Say();
    EXPECT_NE(FrGetChildById(entry, 0), HFrame(0));
    EXPECT_NE(FrGetChildById(entry, 1), HFrame(0));
    EXPECT_EQ(FrGetChildById(entry, 2), HFrame(0));
    EXPECT_TRUE(CommanderFake().childMsgs.empty());
}

// The doll is given the portrait's composite, never its model handle (the
// doll reads the composite's model through the handle type it checks).
TEST_F(GmAgentDialoguePortraitTest, AnAvatarPortraitIsTheAvatarsComposite)
{
    CommanderFake().portraits[kLineSpeaker] = true;
    Say();
    EXPECT_EQ(DollMsgs(), (LineStrings{"2:71:{0,0,14}", "2:68:composite", "2:76:{3,1}"}));
    // The portrait fades with the entry.
    EXPECT_NE(std::find(CommanderFake().childMsgs.begin(), CommanderFake().childMsgs.end(), "2:72:alpha"),
              CommanderFake().childMsgs.end());
}

TEST_F(GmAgentDialoguePortraitTest, ACompositeGetsItsEquipmentWordsWithLowBitsSet)
{
    CommanderFake().portraits[kLineSpeaker] = true;
    CommanderFake().composites[kLineSpeaker] = 0x1234;
    CommanderFake().equipment[kLineSpeaker] = {
        {0x00050007, 100}, {0x00060000, 101}, {0x0000000A, 102}, {0, 103}, {0x00010002, 104}};
    Say();
    EXPECT_EQ(DollMsgs(), (LineStrings{"2:71:{0,0,14}", "2:68:0", "2:65:4660", "2:77:{7,5,100}", "2:77:{10,0,102}",
                                       "2:77:{2,1,104}", "2:76:{3,1}"}));
}

// The portrait doll's style: 0xA000 for a speaker whose name record's flags
// word has bit 15 (the special model mode), 0x2000 for any other speaker,
// one without a name record included.
TEST_F(GmAgentDialoguePortraitTest, ASpeakerInTheSpecialModelModeGetsTheFixedLookDoll)
{
    struct Case {
        bool record;
        uint32_t flags;
        uint32_t style;
    };
    for (const Case c : {Case{false, 0, 0x2000}, Case{true, 0, 0x2000}, Case{true, 0x7FFF, 0x2000},
                         Case{true, 0x8000, 0xA000}, Case{true, 0xFFFF8004, 0xA000}}) {
        SCOPED_TRACE(c.flags);
        CommanderFake().portraits[kLineSpeaker] = true;
        CommanderFake().nameFlags.erase(kLineSpeaker);
        if (c.record) CommanderFake().nameFlags[kLineSpeaker] = c.flags;
        Say();
        const HFrame doll = FrGetChildById(entry, 2);
        ASSERT_NE(doll, HFrame(0));
        EXPECT_EQ(FrTestStyle(doll, 0xFFFF), c.style);
        FrDestroy(entry);
        entry = 0;
    }
}

TEST_F(GmAgentDialoguePortraitTest, ThePortraitStandsBesideTheTexts)
{
    CommanderFake().portraits[kLineSpeaker] = true;
    for (const uint32_t style : {0u, 0x400u}) {
        SCOPED_TRACE(style);
        Say(style);
        const std::vector<float> doll = Rect(2);
        const std::vector<float> spoken = Rect(1);
        // The client area: the outer 300 x 100 less the panel's insets.
        float insets[4];
        FrGetInsets(entry, insets);
        const float w = 300 - insets[0] - insets[2];
        const float h = 100 - insets[1] - insets[3];
        EXPECT_FLOAT_EQ(doll[2] - doll[0], 70.0f);
        EXPECT_FLOAT_EQ(doll[3] - doll[1], 70.0f);
        EXPECT_FLOAT_EQ(doll[3], h);
        if (style == 0) {
            EXPECT_FLOAT_EQ(doll[0], 0.0f);
            EXPECT_FLOAT_EQ(spoken[0], 74.0f);
        } else {
            EXPECT_FLOAT_EQ(doll[2], w);
            EXPECT_FLOAT_EQ(spoken[2], w - 74.0f);
        }
        FrDestroy(entry);
        entry = 0;
    }
}

} // namespace

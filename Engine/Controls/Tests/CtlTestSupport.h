// Shared support of the control tests: a laid-out screen with a 10-unit
// test font, the scripted text decoder, a parent frame that records its
// children's notifications, and readers of the built content.
#pragma once

#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/Tests/FrLayoutTestSupport.h"
#include "Engine/Controls/Tests/TextFake.h"

class CtlTest : public FrLayoutTest {
protected:
    void SetUp() override
    {
        m_handles = HandleLiveCount();
        FrLayoutTest::SetUp();
        TextFakeReset();
        DefineTestFont(0, 0, 0, 10);
        parent = FrCreate(root, 0, 1, RecProcAt(0), 0, nullptr);
        SetPos(parent, 0, 0, 400, 300);
        Rec(0).handler = [this](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
            if (record->message == FR_MSG_CHILD_NOTIFY) {
                const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
                notes.push_back({notify->frame, notify->code, uint32_t(notify->arg)});
            }
            return std::nullopt;
        };
    }
    void TearDown() override
    {
        Rec(0).handler = nullptr;
        FrDestroy(parent);
        FrContentUpdate(0);
        FrFontCacheEmpty();
        FrLayoutTest::TearDown();
        TextFakeReset();
        EXPECT_EQ(HandleLiveCount(), m_handles) << "a handle was left open";
    }

    // Lays out and builds whatever is due.
    static void Update()
    {
        FrDrainLayoutQueue();
        FrContentUpdate(0);
    }

    // The texts of the text models of a layer, in order.
    static std::vector<std::u16string> Texts(HFrame frame, uint32_t layer = FR_LAYER_TEXT)
    {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), layer, &models);
        std::vector<std::u16string> texts;
        for (HGrModel model : models) texts.push_back(GrFakeModelRec(GrFakeIdOf(model)).text);
        return texts;
    }

    // The models of a layer.
    static std::vector<uint32_t> LayerModels(HFrame frame, uint32_t layer)
    {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), layer, &models);
        std::vector<uint32_t> ids;
        for (HGrModel model : models) ids.push_back(GrFakeIdOf(model));
        return ids;
    }

    static size_t TextModelsMade() { return GrFakeCallsOf("GrFontBuildModel").size(); }

    // The control notifications (codes 6 and above) of one child.
    struct Note {
        HFrame frame;
        uint32_t code;
        uint32_t arg;
        bool operator==(const Note&) const = default;
    };
    std::vector<uint32_t> CodesOf(HFrame child) const
    {
        std::vector<uint32_t> codes;
        for (const Note& n : notes) {
            if (n.frame == child && n.code >= FR_NOTIFY_CONTROL) codes.push_back(n.code);
        }
        return codes;
    }

    HFrame parent = 0;
    std::vector<Note> notes;
    uint32_t m_handles = 0;
};

// A frame's placement {x, y, width, height}: its outer bottom-left relative
// to its parent's client bottom-left, and its outer size.
inline std::array<float, 4> PlacementOf(HFrame frame)
{
    float pos[2] = {}, size[2] = {};
    FrGetGeometry(frame, pos, size, nullptr, nullptr);
    return {pos[0], pos[1], size[0], size[1]};
}

// Characters typed into a frame (message 3), one at a time.
inline void TypeChars(HFrame frame, const std::u16string& text)
{
    for (char16_t c : text) {
        const FrCharRecord record = {c, 0, 0};
        FrSendFrameMsg(FrResolve(frame), FR_MSG_CHAR, reinterpret_cast<uintptr_t>(&record), nullptr);
    }
}

// A key press (message 24) with modifiers (bit 0 Alt, bit 1 Ctrl, bit 2 Shift).
inline void PressKey(HFrame frame, uint32_t code, uint32_t modifiers = 0)
{
    const FrKeyRecord record = {code, 0, modifiers};
    FrSendFrameMsg(FrResolve(frame), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&record), nullptr);
}

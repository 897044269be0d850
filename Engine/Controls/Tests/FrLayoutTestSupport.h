// Shared support of the layout tests (rectangles, forms, layout lists,
// margins): a fixture with a 1024 x 768 screen (pixel unit 1) whose root is
// laid out, and small helpers to make and read frames.
#pragma once

#include <array>
#include <optional>
#include <ostream>

#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/FrRecorder.h"
#include "Engine/Controls/Tests/GrFake.h"

using Rect4 = std::array<float, 4>;

inline std::ostream& operator<<(std::ostream& os, const Rect4& r)
{
    return os << '(' << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3] << ')';
}

inline void SetScreen(uint32_t width, uint32_t height)
{
    const uint32_t pixels[2] = {width, height};
    FrSetScreenSize(pixels);
}

// The stored rectangles (root coordinates).
inline Rect4 OuterOf(HFrame frame)
{
    const float* r = FrResolve(frame)->rect.outer;
    return {r[0], r[1], r[2], r[3]};
}
inline Rect4 ClientOf(HFrame frame)
{
    const float* r = FrResolve(frame)->rect.client;
    return {r[0], r[1], r[2], r[3]};
}
inline Rect4 ClipOf(HFrame frame)
{
    Rect4 r;
    FrGetClipRect(frame, r.data());
    return r;
}

inline void SetPos(HFrame frame, float x, float y, float w, float h, uint32_t flags = FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM)
{
    const float pos[2] = {x, y};
    const float size[2] = {w, h};
    FrSetPosEx(frame, pos, size, flags);
}

// A procedure handler answering messages 13 (insets) and 46 (desired size).
inline RecHandler Answering(std::optional<Rect4> insets, std::optional<std::array<float, 2>> desired)
{
    return [=](const FrMsgRecord* record, uintptr_t, void* out) -> std::optional<uint32_t> {
        if (record->message == FR_MSG_INSETS && insets) {
            auto* const r = static_cast<float*>(out);
            for (int i = 0; i < 4; ++i) r[i] = (*insets)[i];
            return 0;
        }
        if (record->message == FR_MSG_MEASURE && desired) {
            auto* const size = static_cast<float*>(out);
            size[0] = (*desired)[0];
            size[1] = (*desired)[1];
            return 0;
        }
        return std::nullopt;
    };
}

class FrLayoutTest : public FrTest {
protected:
    void SetUp() override
    {
        FrTest::SetUp();
        FrFormsClear();
        GrFakeReset();
        SetScreen(1024, 768);
        FrDrainLayoutQueue();
        RecTrace().clear();
    }
    void TearDown() override
    {
        FrTest::TearDown();
        FrFormsClear();
    }
};

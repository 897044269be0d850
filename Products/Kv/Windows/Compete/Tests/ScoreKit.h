// ScoreKit: the score panels' tests on the UI kit: scripted score rows of
// the character client (CharCliGetScore, CharCliGetScoreColumn) and clocks
// of the mission client (MsCliGetScoreRemaining), a recording burst
// (CompassQuestEffectProc: an empty frame that keeps the base size it was
// made with), the orthographic projection on the graphics fake's stacks,
// the vertices of a line model's vertex set (the windows' kit's), and a
// parent frame that records its children's notifications.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/MsnScore.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

struct ScoreKitState {
    // Score rows by row number: their samples {value 0, 1, 2}.
    std::map<uint32_t, std::vector<std::vector<uint32_t>>> rows;
    // Milliseconds of the mission client's clocks by key (missing: 0).
    std::map<uint32_t, uint32_t> clocks;
    // Every burst made: {its parent, its child id, base size}.
    struct Burst {
        HFrame parent;
        int32_t childId;
        float base;
    };
    std::vector<Burst> bursts;
    // The rectangles GrTransOrtho was given {x0, y0, x1, y1}.
    std::vector<std::vector<float>> orthos;
};
ScoreKitState& ScoreKit();

// A score row of n samples whose column c holds values(k) for sample k.
void ScoreKitRow(uint32_t row, const std::vector<uint32_t>& column0, const std::vector<uint32_t>& column1 = {},
                 const std::vector<uint32_t>& column2 = {});

class ScoreTest : public UiKitTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A frame of the procedure under the test parent at (x, y), sized.
    HFrame Make(FrProc proc, float x, float y, float width, float height, uintptr_t param = 0, int32_t id = 1);
    // The notifications {child id, code, argument} the parent received.
    static std::vector<std::vector<uint32_t>>& Notes();

    HFrame parent = 0;
};

// The encoded words of a text control (empty without one).
std::vector<uint16_t> ScoreTextOf(HFrame text);
// The words of an encoded text.
std::vector<uint16_t> ScoreWords(const uint16_t* text);
// The vertex set of a model's first geometry, when it is one {x, y, z, u, v
// of each vertex; its indices; its count of unlocks}.
struct ScoreKitLine {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    uint32_t writes = 0;
};
bool ScoreKitLineOf(uint32_t model, ScoreKitLine* out);
// A frame's position and size relative to its parent {x, y, w, h}.
std::vector<float> ScoreGeometry(HFrame frame);

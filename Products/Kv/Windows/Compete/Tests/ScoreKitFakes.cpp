/*
 * Backs the score panels' tests: functions that production code calls are answered here from one
 * scripted state, and what the panels do is written back to it. A test fills rows and clocks
 * first, then makes its frame under the recording parent and steps it. Bursts and projections
 * collect in the shared state, child notifications in a list of their own. The fixture empties
 * both before a test, so its scripts have to be written after SetUp.
 */
#include "Products/Kv/Windows/Compete/Tests/ScoreKit.h"

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Kit/WinKit.h"

namespace {

std::vector<std::vector<uint32_t>> g_scoreNotes;

uint32_t ScoreTestParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
        g_scoreNotes.push_back({uint32_t(note->childId), note->code, uint32_t(note->arg)});
        // The notification stops here; it is recorded and not handed to the base procedure.
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

ScoreKitState& ScoreKit()
{
    static ScoreKitState state;
    return state;
}

void ScoreKitRow(uint32_t row, const std::vector<uint32_t>& column0, const std::vector<uint32_t>& column1,
                 const std::vector<uint32_t>& column2)
{
    std::vector<std::vector<uint32_t>>& samples = ScoreKit().rows[row];
    // Scripting a row number a second time replaces its samples.
    samples.clear();
    // Column 0 sets the number of samples; a shorter column is filled up with 0 and a longer one
    // cut. {1, 2} with {7} gives {1, 7, 0} and {2, 0, 0}.
    for (size_t k = 0; k < column0.size(); ++k)
        samples.push_back({column0[k], k < column1.size() ? column1[k] : 0, k < column2.size() ? column2[k] : 0});
}

// The character client's score rows: each call the next row in use, 0 at the end.
uint32_t CharCliGetScore(uint32_t* cursor)
{
    // With rows 2 and 5 and a cursor of 0, the calls return 2 (cursor 3), 5 (cursor 6) and then 0.
    // Row numbers have to start at 1, since a row 0 would read as the end.
    const auto it = ScoreKit().rows.lower_bound(*cursor);
    if (it == ScoreKit().rows.end()) return 0;
    *cursor = it->first + 1;
    return it->first;
}

void CharCliGetScoreColumn(uint32_t series, uint32_t column, std::vector<uint32_t>* out)
{
    const auto it = ScoreKit().rows.find(series);
    // An unknown row or column leaves the output as it was; a known one is appended without
    // clearing it.
    if (it == ScoreKit().rows.end() || column > 2) return;
    for (const std::vector<uint32_t>& sample : it->second) out->push_back(sample[column]);
}

uint32_t MsCliGetScoreRemaining(uint32_t slot)
{
    const auto it = ScoreKit().clocks.find(slot);
    return it != ScoreKit().clocks.end() ? it->second : 0;
}

// The burst: an empty frame that records its base size.
uint32_t CompassQuestEffectProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) {
        const auto* const param = reinterpret_cast<const uintptr_t*>(arg);
        // The creation parameter is the address of a float; without one the burst is recorded with
        // a base size of -1.
        const auto* const base = param != nullptr ? reinterpret_cast<const float*>(*param) : nullptr;
        ScoreKit().bursts.push_back({FrGetParent(record->frame), FrGetChildId(record->frame), base != nullptr ? *base : -1.0f});
    }
    return FrCallBaseProc(record, arg, out);
}

// The orthographic projection on the graphics fake's stacks.
void GrTransOrtho(uint32_t s, const GrRectF* rect, float z)
{
    const float w = rect->x1 - rect->x0, h = rect->y1 - rect->y0;
    ScoreKit().orthos.push_back({rect->x0, rect->y0, rect->x1, rect->y1});
    GrFakeRecord("GrTransOrtho", {s}, {rect->x0, rect->y0, rect->x1, rect->y1, z});
    // Maps x0 to -1 and x1 to 1, and y likewise. For x from 0 to 200 the scale is 0.01 and the
    // offset -1, so 200 becomes 2 - 1 = 1. Width, height and z must not be 0, as each is a
    // divisor.
    GrTransScaleTranslate(s, Vec3{2.0f / w, 2.0f / h, 1.0f / z}, Vec3{-(rect->x0 + rect->x1) / w, -(rect->y0 + rect->y1) / h, 0});
}

// The fixture ---------------------------------------------------------------------------

void ScoreTest::SetUp()
{
    UiKitTest::SetUp();
    ScoreKit() = {};
    g_scoreNotes.clear();
    parent = FrCreate(root, 0, 1, ScoreTestParentProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
    FrSetPos(parent, pos, size);
}

void ScoreTest::TearDown()
{
    // A test may have destroyed the parent itself, so the handle is checked first.
    if (parent != 0 && FrIsValid(parent) != 0) FrDestroy(parent);
    parent = 0;
    UiKitTest::TearDown();
    ScoreKit() = {};
}

HFrame ScoreTest::Make(FrProc proc, float x, float y, float width, float height, uintptr_t param, int32_t id)
{
    const HFrame frame = FrCreate(parent, 0, id, proc, param, nullptr);
    const float pos[2] = {x, y}, size[2] = {width, height};
    if (frame != 0) FrSetPos(frame, pos, size);
    return frame;
}

std::vector<std::vector<uint32_t>>& ScoreTest::Notes() { return g_scoreNotes; }

std::vector<uint16_t> ScoreWords(const uint16_t* text)
{
    if (text == nullptr) return {};
    return std::vector<uint16_t>(text, text + TextLength(text));
}

std::vector<uint16_t> ScoreTextOf(HFrame text)
{
    if (text == 0) return {};
    TArray<char16_t> words;
    CtlTextGetText(text, &words);
    std::vector<uint16_t> out;
    // Stops at the first 0 word, so a terminator within the array is not part of the result.
    for (uint32_t i = 0; i < words.Count() && words.Data()[i] != 0; ++i) out.push_back(uint16_t(words.Data()[i]));
    return out;
}

std::vector<float> ScoreGeometry(HFrame frame)
{
    float pos[2] = {0, 0}, size[2] = {0, 0}, parentSize[2];
    uint32_t flags = 0;
    FrGetGeometry(frame, pos, size, parentSize, &flags);
    return {pos[0], pos[1], size[0], size[1]};
}

bool ScoreKitLineOf(uint32_t model, ScoreKitLine* out)
{
    const GrFakeModel& m = GrFakeModelRec(model);
    // On failure the output stays untouched, so callers have to check the result before reading
    // it.
    if (m.isText || m.geosets.empty()) return false;
    const WinKitDynaset* const set = WinKitDynasetById(m.geosets[0]);
    if (set == nullptr) return false;
    const auto* const floats = reinterpret_cast<const float*>(set->bytes.data());
    // Five floats make up a vertex, so 4 vertices copy 20 floats.
    out->vertices.assign(floats, floats + size_t(set->vertexCount) * 5);
    out->indices = set->indices;
    out->writes = set->writes;
    return true;
}

// The cut-scene script parser over scripts built byte by byte: the commands'
// 32-byte records (time in seconds, angles from signed degrees wrapped into
// [-pi, pi], texts as pool offsets), the scenes, the tokens with the
// terrain's altitude, scripts without group bytes, every truncation and
// kinds outside the table.
#include "Products/Kv/State/CiCliParse.h"

#include "Base/rtl/Log.h"
#include "Engine/Map/MapSurface.h"
#include "Products/Kv/Text/CiCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct AltitudeCall {
    float x, y, radius;
};
std::vector<AltitudeCall> g_ciAltitudeCalls;

// A script under construction, with the offsets where its records end.
struct CiScriptBytes {
    std::vector<uint8_t> bytes;
    std::vector<size_t> ends;
    bool groups;

    explicit CiScriptBytes(bool withGroups) : groups(withGroups) { bytes.push_back(withGroups ? 1 : 0); }
    CiScriptBytes& U8(uint32_t v) { return Le(v, 1); }
    CiScriptBytes& U16(uint32_t v) { return Le(v, 2); }
    CiScriptBytes& U32(uint32_t v) { return Le(v, 4); }
    CiScriptBytes& F32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return Le(bits, 4);
    }
    CiScriptBytes& Text(const std::u16string& text)
    {
        for (char16_t c : text)
            U16(c);
        return U16(0);
    }
    // Kind, group (only with groups), scene and time in ms.
    CiScriptBytes& Head(uint32_t kind, uint32_t group, uint32_t scene, uint32_t ms)
    {
        U8(kind);
        if (groups)
            U8(group);
        return U8(scene).U32(ms);
    }
    CiScriptBytes& End()
    {
        ends.push_back(bytes.size());
        return *this;
    }
    CiScriptBytes& Le(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
};

float CiBitsFloat(uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

constexpr float kDegree = 3.14159265358979f / 180.0f;

// Tokens 4 (position) and 5 (relative); kind 23 at 1.5 s (distance 300, yaw
// 190 degrees, pitch -20, flags 0x12); kind 34 text "Hi" for 7; kind 40 of
// character token 3 with "Go!"; kind 90 repeating group 2 three times;
// scene 1 again after scene 2.
CiScriptBytes CiGoldenScript(bool groups)
{
    CiScriptBytes s(groups);
    s.U8(9).U8(4).F32(100.5f).F32(-200.25f).End();
    s.Head(23, 2, 1, 1500).U16(300).U16(uint16_t(190)).U8(uint8_t(int8_t(-20))).U8(0x12).End();
    s.U8(8).U8(5).F32(1.0f).F32(2.0f).F32(-3.0f).End();
    s.Head(34, 2, 1, 2000).Text(u"Hi").U8(7).End();
    s.Head(40, 0, 2, 250).U32(3).Text(u"Go!").End();
    s.Head(90, 2, 1, 4000).U8(3).End();
    return s;
}

class CiCliParseTest : public ::testing::Test {
protected:
    void SetUp() override { g_ciAltitudeCalls.clear(); }
};

TEST_F(CiCliParseTest, GoldenScriptsWithAndWithoutGroupBytes)
{
    for (bool groups : {true, false}) {
        SCOPED_TRACE(groups ? "header flag 1" : "header flag 0");
        g_ciAltitudeCalls.clear();
        const CiScriptBytes s = CiGoldenScript(groups);
        CiCliScript script;
        ASSERT_TRUE(CiCliParse(s.bytes.data(), s.bytes.size(), &script));
        ASSERT_EQ(script.commands.size(), 4u);

        const CiCliCommand& camera = script.commands[0];
        EXPECT_EQ(camera.kind, 23u);
        EXPECT_EQ(camera.group, groups ? 2u : 0u);
        EXPECT_EQ(camera.scene, 1u);
        EXPECT_FLOAT_EQ(camera.time, 1.5f);
        EXPECT_FLOAT_EQ(CiBitsFloat(camera.p[0]), 300.0f);
        EXPECT_NEAR(CiBitsFloat(camera.p[1]), -170.0f * kDegree, 1e-6f);  // 190 wraps
        EXPECT_NEAR(CiBitsFloat(camera.p[2]), -20.0f * kDegree, 1e-6f);
        EXPECT_EQ(camera.p[3], 0x12u);

        const CiCliCommand& caption = script.commands[1];
        EXPECT_EQ(caption.kind, 34u);
        EXPECT_FLOAT_EQ(caption.time, 2.0f);
        EXPECT_EQ(caption.p[0], 0u);  // "Hi" at the pool's start
        EXPECT_EQ(caption.p[1], 7u);

        const CiCliCommand& speech = script.commands[2];
        EXPECT_EQ(speech.kind, 40u);
        EXPECT_EQ(speech.scene, 2u);
        EXPECT_FLOAT_EQ(speech.time, 0.25f);
        EXPECT_EQ(speech.p[0], 3u);
        EXPECT_EQ(speech.p[1], 3u);  // after "Hi" and its terminator
        EXPECT_EQ(script.pool, std::u16string(u"Hi\0Go!\0", 7));

        const CiCliCommand& repeat = script.commands[3];
        EXPECT_EQ(repeat.kind, 90u);
        EXPECT_EQ(repeat.group, groups ? 2u : 0u);
        EXPECT_EQ(repeat.p[0], 3u);

        // Scene 1 restarts its entry at its last run; scene 0 has none.
        ASSERT_EQ(script.scenes.size(), 3u);
        EXPECT_EQ(script.scenes[0].count, 0u);
        EXPECT_EQ(script.scenes[1].first, 3u);
        EXPECT_EQ(script.scenes[1].count, 1u);
        EXPECT_EQ(script.scenes[2].first, 2u);
        EXPECT_EQ(script.scenes[2].count, 1u);

        // The position token's z is the terrain's under it; the relative
        // token keeps its own.
        ASSERT_EQ(script.tokens.size(), 2u);
        const CiCliToken& position = script.tokens.at(4);
        EXPECT_FALSE(position.relative);
        EXPECT_FLOAT_EQ(position.x, 100.5f);
        EXPECT_FLOAT_EQ(position.y, -200.25f);
        EXPECT_FLOAT_EQ(position.z, -75.0f);
        ASSERT_EQ(g_ciAltitudeCalls.size(), 1u);
        EXPECT_FLOAT_EQ(g_ciAltitudeCalls[0].x, 100.5f);
        EXPECT_FLOAT_EQ(g_ciAltitudeCalls[0].y, -200.25f);
        const CiCliToken& relative = script.tokens.at(5);
        EXPECT_TRUE(relative.relative);
        EXPECT_FLOAT_EQ(relative.z, -3.0f);
    }
}

// Every cut of the golden script: the records that end within it are kept,
// the one cut short is dropped (and its text with it), and the parse
// reports the cut; the sanitizers catch any read beyond the data.
TEST_F(CiCliParseTest, EveryTruncationKeepsTheWholeRecords)
{
    const CiScriptBytes s = CiGoldenScript(true);
    // Records before each end: tokens and commands in order.
    const size_t commandsBefore[] = {0, 1, 1, 2, 3, 4};
    const size_t tokensBefore[] = {1, 1, 2, 2, 2, 2};
    for (size_t cut = 1; cut <= s.bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::vector<uint8_t> bytes(s.bytes.begin(), s.bytes.begin() + long(cut));
        CiCliScript script;
        const bool whole = CiCliParse(bytes.data(), bytes.size(), &script);
        size_t complete = 0;
        while (complete < s.ends.size() && s.ends[complete] <= cut)
            ++complete;
        const bool atEnd = cut == 1 || (complete > 0 && s.ends[complete - 1] == cut);
        EXPECT_EQ(whole, atEnd);
        EXPECT_EQ(script.commands.size(), complete == 0 ? 0u : commandsBefore[complete - 1]);
        EXPECT_EQ(script.tokens.size(), complete == 0 ? 0u : tokensBefore[complete - 1]);
        // Texts only of whole records.
        const size_t pooled = complete >= 5 ? 7u : complete >= 4 ? 3u : 0u;
        EXPECT_EQ(script.pool.size(), pooled);
    }
}

std::vector<std::string> g_ciLog;

void CiKeepLine(int32_t, const char16_t* text)
{
    std::string line;
    for (const char16_t* c = text; *c != 0; ++c)
        line.push_back(char(*c));
    g_ciLog.push_back(line);
}

// Tokens from the server's script: a position token off the terrain (or
// read without a map: the terrain query fails alike) and a token with a
// coordinate that is not a number are each left out with one log line; the
// parse goes on and keeps the others.
TEST_F(CiCliParseTest, TokensOffTheTerrainOrNotNumbersAreLeftOut)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    CiScriptBytes s(false);
    s.U8(9).U8(1).F32(100.0f).F32(100.0f).End();
    s.U8(9).U8(2).F32(9000.0f).F32(0.0f).End();
    s.U8(9).U8(3).F32(nan).F32(0.0f).End();
    s.U8(8).U8(4).F32(inf).F32(1.0f).F32(1.0f).End();
    s.U8(8).U8(5).F32(1.0f).F32(1.0f).F32(nan).End();
    s.U8(8).U8(6).F32(9000.0f).F32(2.0f).F32(3.0f).End();
    s.Head(28, 0, 0, 10).End();
    g_ciLog.clear();
    LogAddSink(CiKeepLine);
    CiCliScript script;
    const bool whole = CiCliParse(s.bytes.data(), s.bytes.size(), &script);
    LogRemoveSink(CiKeepLine);
    EXPECT_TRUE(whole);
    ASSERT_EQ(script.tokens.size(), 2u);
    EXPECT_EQ(script.tokens.count(1), 1u);
    EXPECT_FLOAT_EQ(script.tokens.at(1).z, -75.0f);
    // A relative token needs no terrain.
    EXPECT_EQ(script.tokens.count(6), 1u);
    EXPECT_EQ(script.commands.size(), 1u);
    EXPECT_EQ(g_ciLog.size(), 4u);
}

TEST_F(CiCliParseTest, KindsOutsideTheTableStopTheParse)
{
    CiScriptBytes s(false);
    s.Head(28, 0, 0, 10).End();
    s.U8(95).U8(0).U8(0);
    CiCliScript script;
    EXPECT_FALSE(CiCliParse(s.bytes.data(), s.bytes.size(), &script));
    ASSERT_EQ(script.commands.size(), 1u);
    EXPECT_EQ(script.commands[0].kind, 28u);
    EXPECT_FLOAT_EQ(script.commands[0].time, 0.01f);

    // An empty script parses to nothing; a header alone too.
    CiCliScript empty;
    EXPECT_TRUE(CiCliParse(nullptr, 0, &empty));
    const uint8_t header[] = {1};
    EXPECT_TRUE(CiCliParse(header, 1, &empty));
    EXPECT_TRUE(empty.commands.empty());
    EXPECT_TRUE(empty.scenes.empty());
}

TEST_F(CiCliParseTest, TheCommandTableHoldsEveryKindsFields)
{
    CiCliParseInit();
    for (uint32_t kind = 0; kind < CI_COMMAND_COUNT; ++kind) {
        const CiCommandParamList* list = CiCommandGetParams(kind);
        ASSERT_NE(list, nullptr) << kind;
        ASSERT_GE(list->count, 1u) << kind;
        EXPECT_EQ(list->fields[0].id, CICLI_FIELD_KIND) << kind;
        EXPECT_EQ(list->fields[list->count].id, CICLI_FIELD_END) << kind;
    }
    // Kind 41: the common four, a 32-bit token and two texts.
    const CiCommandParamList* speech = CiCommandGetParams(41);
    ASSERT_EQ(speech->count, 7u);
    EXPECT_EQ(speech->fields[4].encoding, 2u);
    EXPECT_EQ(speech->fields[5].encoding, 3u);
    EXPECT_EQ(speech->fields[6].encoding, 3u);
}

TEST_F(CiCliParseTest, AnglesWrapIntoPlusMinusPi)
{
    // Single-precision radians, then the modulo: large angles carry the
    // rounding of a value near 570 (a few ulps there).
    const struct {
        int32_t degrees;
        float radians;
        float tolerance;
    } cases[] = {
        {0, 0.0f, 1e-6f}, {180, 3.14159265f, 1e-6f}, {-180, -3.14159265f, 1e-6f},
        {190, -170.0f * kDegree, 2e-6f}, {-190, 170.0f * kDegree, 2e-6f}, {720 + 45, 45.0f * kDegree, 2e-6f},
        {-32768, -8.0f * kDegree, 1e-4f}, {32767, 7.0f * kDegree, 1e-4f},
    };
    for (const auto& c : cases) {
        const float a = CiCliAngle(c.degrees);
        EXPECT_NEAR(a, c.radians, c.tolerance) << c.degrees;
        EXPECT_LE(std::fabs(a), 3.14159274f) << c.degrees;
    }
}

} // namespace

// The terrain under a position token: a fixed altitude where the terrain
// lies (within 5000 of the origin), none elsewhere; recorded.
bool MapFindTerrainAltitude(float x, float y, float radius, float* altitude)
{
    g_ciAltitudeCalls.push_back({x, y, radius});
    if (!(std::fabs(x) < 5000.0f && std::fabs(y) < 5000.0f))
        return false;
    *altitude = -75.0f;
    return true;
}

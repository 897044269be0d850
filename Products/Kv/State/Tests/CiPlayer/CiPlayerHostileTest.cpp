// Hostile cut-scene scripts, seeded: records of every kind with random
// field values (texts encoded and not, token points anywhere or no number,
// times and angles at their ends), the same scripts with bytes changed, and
// the cut-scene messages in random order (start, bind, data, begin, scene,
// interface event, end request, abort) with frames of the camera between.
// Nothing may end the process (the sanitizers watch every read); the
// camera the game view is given stays a point of finite coordinates with a
// finite field of view on every frame; after a stop nothing runs.
#include "Products/Kv/State/Tests/CiPlayer/CiPlayerKit.h"

#include "Products/Kv/State/CiCliParse.h"
#include "Products/Kv/Text/CiCommand.h"
#include "Products/Kv/Text/TextApi.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using CiHostileTest = CiPlayerTest;

class ScriptWriter {
public:
    explicit ScriptWriter(std::mt19937* rng) : rng_(*rng) {}

    uint32_t Pick(uint32_t n) { return uint32_t(rng_() % n); }

    // A script of count records of random kinds, every field by its kind's
    // list in the script command table.
    std::vector<uint8_t> Script(uint32_t count)
    {
        bytes_.clear();
        const bool groups = Pick(2) != 0;
        bytes_.push_back(groups ? 1 : 0);
        // Half the records are tokens and the camera's and look-at's
        // keyframes, so that the points reach the camera.
        static const uint32_t kCamera[] = {8, 9, 23, 24, 25, 26, 29, 30, 31, 32, 33};
        for (uint32_t r = 0; r < count; ++r) {
            const uint32_t kind = Pick(2) != 0 ? kCamera[Pick(11)] : Pick(CI_COMMAND_COUNT);
            const CiCommandParamList* list = CiCommandGetParams(kind);
            if (list == nullptr) continue;
            for (uint32_t i = 0; i < list->count && list->fields[i].id != CICLI_FIELD_END; ++i) {
                const CiCliField f = list->fields[i];
                if (f.id == CICLI_FIELD_GROUP && !groups) continue;
                if (f.id == CICLI_FIELD_KIND)
                    Le(kind, 1);
                else if (f.id == CICLI_FIELD_SCENE)
                    Le(Pick(5), 1);
                else if (f.id == CICLI_FIELD_TIME)
                    Le(Pick(4) == 0 ? uint32_t(rng_()) : Pick(8000), 4);
                else if (f.encoding == 0)
                    Le(Pick(2) != 0 ? Pick(8) : Pick(256), 1);   // often a token or agent the script names
                else if (f.encoding == 1)
                    Le(Pick(65536), 2);
                else if (f.encoding == 3)
                    Text();
                else
                    Le(Word(), 4);
            }
        }
        return bytes_;
    }

    // The script with a few of its bytes changed (never its header, so
    // the mutation reaches the records).
    std::vector<uint8_t> Mutated(std::vector<uint8_t> script)
    {
        if (script.size() < 2) return script;
        for (uint32_t n = 1 + Pick(6); n-- > 0;) script[1 + Pick(uint32_t(script.size() - 1))] = uint8_t(rng_());
        return script;
    }

private:
    void Le(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
    }
    uint32_t Bits(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }
    // A 32-bit field: an id or count, a point's coordinate, a value that is
    // no number, or any word.
    uint32_t Word()
    {
        switch (Pick(6)) {
        case 0: return Pick(8);
        case 1: return Bits(float(int32_t(Pick(4000)) - 2000));
        case 2: return Bits(std::numeric_limits<float>::quiet_NaN());
        case 3: return Bits(Pick(2) != 0 ? std::numeric_limits<float>::infinity() : 3.0e38f);
        default: return uint32_t(rng_());
        }
    }
    // A text: an encoded one the text library made, or characters that are
    // none (as a hostile server's script may hold).
    void Text()
    {
        if (Pick(2) != 0) {
            for (const uint16_t* w = TextEncodeId(1 + Pick(40)); *w != 0; ++w) Le(*w, 2);
        } else {
            for (uint32_t n = Pick(6); n-- > 0;) Le(1 + Pick(0xFFFF), 2);
        }
        Le(0, 2);
    }

    std::mt19937& rng_;
    std::vector<uint8_t> bytes_;
};

bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void Le(std::vector<uint8_t>* b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

void F32(std::vector<uint8_t>* b, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Le(b, bits, 4);
}

// A token whose point is no number, or a position token off the terrain,
// is left out by the parse: the look-at keyframe naming it (kinds 30 and
// 31) finds no token, and the camera's target stays a point.
TEST_F(CiHostileTest, TokenPointsThatAreNoNumbersNeverReachTheCamera)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float points[][3] = {{nan, 1, 1}, {1, inf, 1}, {1, 1, -inf}, {1, 1, nan}};
    for (const auto& p : points)
        for (const uint32_t lookAt : {30u, 31u}) {
            SCOPED_TRACE(lookAt);
            std::vector<uint8_t> script = {0};
            Le(&script, 8, 1);   // a relative token 4 at the point
            Le(&script, 4, 1);
            for (const float v : p) F32(&script, v);
            Le(&script, lookAt, 1);   // its look-at keyframe: scene 0 at 0 s
            Le(&script, 0, 1);
            Le(&script, 0, 4);
            Le(&script, 4, 1);
            Le(&script, 0, 1);
            if (lookAt == 31) Le(&script, 0, 1);
            CiCliReceiveData(uint32_t(script.size()), script.data());
            CiCliReceiveData(0, nullptr);
            ASSERT_NE(Player(), nullptr);
            EXPECT_EQ(Player()->script.tokens.count(4), 0u);
            CiCliBegin(1);
            CiCliPlayScene(0);
            Frame(0.1f);
            EXPECT_TRUE(Finite(eye_) && Finite(target_));
            EXPECT_TRUE(CiKitLogged("Position token 4 unavailable for resolution"));
            CiCliStop();
        }
}

TEST_F(CiHostileTest, RandomAndMutatedScriptsAndMessageOrdersNeverEndTheProcess)
{
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        ScriptWriter writer(&rng);
        std::vector<uint8_t> script = writer.Script(1 + writer.Pick(30));
        uint32_t playing = 0;   // frames with a cut-scene running
        for (uint32_t step = 0; step < 160; ++step) {
            CiKit().calls.clear();
            CiKit().ui.clear();
            CiKit().logs.clear();
            switch (writer.Pick(14)) {
            case 0: CiCliStart(writer.Pick(2)); break;
            case 1: CiCliBindCharacter(writer.Pick(8), 1 + writer.Pick(4), u"Ann"); break;
            case 2: {
                // A new script, or the last one with bytes changed, in
                // pieces of at most 1024 bytes as the server sends it.
                script = writer.Pick(2) != 0 ? writer.Script(1 + writer.Pick(30)) : writer.Mutated(script);
                for (size_t at = 0; at < script.size(); at += 1024)
                    CiCliReceiveData(uint32_t(std::min<size_t>(1024, script.size() - at)), script.data() + at);
                CiCliReceiveData(0, nullptr);
                break;
            }
            case 3: CiCliBegin(1); break;
            case 4: CiCliPlayScene(writer.Pick(6)); break;
            case 5: CiCliUiEvent(writer.Pick(256), writer.Pick(256)); break;
            case 6: CiCliRequestEnd(); break;
            case 7: CiCliAbort(); break;
            case 8: {
                // The characters come and go.
                const uint32_t agent = 1 + writer.Pick(4);
                if (CiKit().avatars.count(agent) != 0)
                    CiKit().avatars.erase(agent);
                else
                    CiKit().avatars[agent] = {Vec3{float(writer.Pick(400)), float(writer.Pick(400)), -20}, 90};
                break;
            }
            default: {
                const float steps[] = {0, 0.016f, 0.1f, 0.5f, 3};
                playing += CiCliIsRunning();
                Frame(steps[writer.Pick(5)]);
                EXPECT_TRUE(Finite(eye_) && Finite(target_) && std::isfinite(fov_)) << "step " << step;
                break;
            }
            }
            if (HasFailure()) return;
        }
        // The scripts were played, not only refused.
        EXPECT_GT(playing, 0u);
        CiCliStop();
        EXPECT_EQ(CiCliIsRunning(), 0u);
    }
}

} // namespace

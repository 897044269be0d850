// The shader cache on a headless Host device: records interned by content
// with reference counts and reused ids, record and generated vertex-shader
// instances, pixel shaders with their sorted maps, and the lowering of a
// generated description the device refuses (a refusal script for the exact
// order of steps, the Host's own limits on an adapter with 96 vertex
// constants, drawn and checked against numpy).
#include "Engine/Dx9/Dx9ShaderCache.h"

#include <algorithm>
#include <set>

#include "Engine/Dx9/Tests/Dx9ShaderFixture.h"
#include "Engine/Dx9/Tests/Dx9ShaderTestUtil.h"
#include "Host/Gfx/HostGfxProfile.h"

using namespace dx9shadertest;

namespace {

class Cache : public Dx9ShaderFixture {
protected:
    Dx9ShaderCache* cache() { return dev_.shader.cache; }
};

std::vector<uint8_t> VertexRecord(const char* name)
{
    return MakeRecord(PositionTokens(), {{"grWorldViewProj", 0 | 4u << 16}, {name, 10 | 1u << 16}});
}

// ps_1_1: mov r0, v0.
std::vector<uint32_t> PixelTokens()
{
    return {0xFFFF0101u, 0x00000001u, 0x800F0000u, 0x90E40000u, 0x0000FFFFu};
}

TEST_F(Cache, EqualRecordsShareOneIdAndFreedIdsComeBackLastFirst)
{
    const std::vector<uint8_t> a = VertexRecord("matTint"), sameAsA = VertexRecord("matTint");
    const std::vector<uint8_t> b = VertexRecord("matGlow"), c = VertexRecord("matOther");
    const uint32_t idA = Dx9ShaderCacheAddRecord(cache(), AsRecord(a));
    EXPECT_EQ(Dx9ShaderCacheAddRecord(cache(), AsRecord(sameAsA)), idA);
    EXPECT_EQ(Dx9ShaderCacheRefCount(cache(), idA), 2u);
    Dx9ShaderCacheReleaseRecord(cache(), idA);
    EXPECT_EQ(Dx9ShaderCacheRefCount(cache(), idA), 1u);
    const uint32_t idB = Dx9ShaderCacheAddRecord(cache(), AsRecord(b));
    const uint32_t idC = Dx9ShaderCacheAddRecord(cache(), AsRecord(c));
    EXPECT_EQ(std::set<uint32_t>({idA, idB, idC}).size(), 3u);
    // A pixel record shares the id space.
    const std::vector<uint8_t> p = MakeRecord(PixelTokens(), {});
    const uint32_t idP = Dx9ShaderCacheAddRecord(cache(), AsRecord(p));
    EXPECT_EQ(idP, 3u);

    // Free A then C: C's id is reused first, then A's, then a new one.
    Dx9ShaderCacheReleaseRecord(cache(), idA);
    Dx9ShaderCacheReleaseRecord(cache(), idC);
    EXPECT_EQ(Dx9ShaderCacheRefCount(cache(), idA), 0u);
    const std::vector<uint8_t> d = VertexRecord("matD"), e = VertexRecord("matE"), f = VertexRecord("matF");
    EXPECT_EQ(Dx9ShaderCacheAddRecord(cache(), AsRecord(d)), idC);
    EXPECT_EQ(Dx9ShaderCacheAddRecord(cache(), AsRecord(e)), idA);
    EXPECT_EQ(Dx9ShaderCacheAddRecord(cache(), AsRecord(f)), 4u);
    // The released record's content is a new entry now.
    EXPECT_EQ(Dx9ShaderCacheAddRecord(cache(), AsRecord(a)), 5u);
}

TEST_F(Cache, ReleasingAVertexRecordDestroysItsInstances)
{
    const std::vector<uint8_t> a = VertexRecord("matTint");
    uint32_t id = Dx9ShaderCacheAddRecord(cache(), AsRecord(a));
    const Dx9ConstantMap* map = nullptr;
    IHostVertexShader9* shader = Dx9ShaderCacheGetVertexShader(cache(), &map, id, 0x123, 0x45, 0, nullptr, 3);
    ASSERT_NE(shader, nullptr);
    // Options, format and stages do not count for a record.
    const uint32_t stage = 7;
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache(), &map, id, 0x999, 0x1, 1, &stage, 9), shader);
    EXPECT_EQ(Dx9ShaderCacheInstanceCount(cache()), 1u);
    // The map: sorted by id, material constants 54 + their id.
    ASSERT_EQ(map->size(), 2u);
    EXPECT_EQ((*map)[0].id, 5u);
    EXPECT_EQ((*map)[0].registers, 0 | 4u << 16);
    EXPECT_EQ((*map)[1].id, 54u + 2);
    EXPECT_EQ((*map)[1].registers, 10 | 1u << 16);

    const uint64_t created = HostGfxTestCallCount("CreateVertexShader");
    Dx9ShaderCacheReleaseRecord(cache(), id);
    EXPECT_EQ(Dx9ShaderCacheInstanceCount(cache()), 0u);
    id = Dx9ShaderCacheAddRecord(cache(), AsRecord(a));
    EXPECT_NE(Dx9ShaderCacheGetVertexShader(cache(), &map, id, 0, 0, 0, nullptr, 3), nullptr);
    EXPECT_EQ(HostGfxTestCallCount("CreateVertexShader") - created, 1u);
    EXPECT_EQ(Dx9ShaderCacheInstanceCount(cache()), 1u);
}

TEST_F(Cache, PixelShadersAndRefusedRecords)
{
    // Constants out of id order in the record come out sorted.
    const std::vector<uint8_t> p =
        MakeRecord(PixelTokens(), {{"matGlow", 2 | 1u << 16}, {"grTime", 1 | 1u << 16}, {"matTint", 0 | 1u << 16}});
    const uint32_t id = Dx9ShaderCacheAddRecord(cache(), AsRecord(p));
    HostGfxTestFail("CreatePixelShader", 1, HOST_E_FAIL);
    const Dx9ConstantMap* map = nullptr;
    EXPECT_EQ(Dx9ShaderCacheGetPixelShader(cache(), id, &map), nullptr);
    IHostPixelShader9* shader = Dx9ShaderCacheGetPixelShader(cache(), id, &map);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(Dx9ShaderCacheGetPixelShader(cache(), id, &map), shader);
    EXPECT_EQ(HostGfxTestCallCount("CreatePixelShader"), 2u);
    ASSERT_EQ(map->size(), 3u);
    EXPECT_EQ((*map)[0].id, 49u);
    EXPECT_EQ((*map)[1].id, 56u);
    EXPECT_EQ((*map)[2].id, 59u);

    // A vertex record the device refuses: logged, no shader, no assertion.
    std::vector<uint32_t> broken = PositionTokens();
    broken.insert(broken.end() - 1, 0x12345678u);
    const std::vector<uint8_t> v = MakeRecord(broken, {});
    const uint32_t vid = Dx9ShaderCacheAddRecord(cache(), AsRecord(v));
    LogAddSink(StderrSink);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache(), &map, vid, 0, 0, 0, nullptr, 0), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    LogRemoveSink(StderrSink);
    EXPECT_NE(err.find("Invalid shader data for " + std::to_string(vid) + "."), std::string::npos) << err;
    Dx9ShaderCacheReleaseRecord(cache(), vid);
    Dx9ShaderCacheReleaseRecord(cache(), id);
}

TEST_F(Cache, EngineErrorsAssert)
{
    EXPECT_DEATH(Dx9ShaderCacheAddRecord(cache(), nullptr), "");
    std::vector<uint8_t> empty = MakeRecord({}, {});
    EXPECT_DEATH(Dx9ShaderCacheAddRecord(cache(), AsRecord(empty)), "");
    EXPECT_DEATH(Dx9ShaderCacheReleaseRecord(cache(), 4), "");
    const std::vector<uint8_t> p = MakeRecord(PixelTokens(), {});
    const uint32_t id = Dx9ShaderCacheAddRecord(cache(), AsRecord(p));
    const Dx9ConstantMap* map = nullptr;
    EXPECT_DEATH(Dx9ShaderCacheGetVertexShader(cache(), &map, id, 0, 0, 0, nullptr, 0), "");
    EXPECT_DEATH(Dx9ShaderCacheGetPixelShader(cache(), 40, &map), "");
    const std::vector<uint8_t> v = VertexRecord("matTint");
    const uint32_t vid = Dx9ShaderCacheAddRecord(cache(), AsRecord(v));
    EXPECT_DEATH(Dx9ShaderCacheGetPixelShader(cache(), vid, &map), "");
    EXPECT_DEATH(Dx9ShaderCacheGetVertexShader(cache(), &map, 40, 0, 0, 0, nullptr, 0), "");
    Dx9ShaderCacheReleaseRecord(cache(), vid);
    const uint32_t stages[8] = {};
    EXPECT_DEATH(Dx9ShaderCacheGetVertexShader(cache(), &map, DX9_SHADER_GENERATED, 0, 2, 8, stages, 0), "");
    Dx9ShaderCacheReleaseRecord(cache(), id);
}

// Lit with normals, linear fog, 3 directional and 2 point lights.
constexpr uint32_t kLitFormat = 0x2 | 0x10;
constexpr uint32_t Options(uint32_t dir, uint32_t point, uint32_t fog)
{
    return dir | point << 3 | fog << 6 | 0x100;
}

TEST_F(Cache, RefusedGeneratedShadersAreLoweredStepByStep)
{
    // k refusals in a row: the attempt that succeeds is the k-th step of
    // the lowering, and the map is that attempt's alone.
    const uint32_t steps[][3] = {{3, 2, 0}, {3, 1, 0}, {3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 2}};
    for (uint32_t k = 0; k <= 7; ++k) {
        SCOPED_TRACE(k);
        Dx9ShaderCache* fresh = Dx9ShaderCacheCreate(device_);
        const uint64_t base = HostGfxTestCallCount("CreateVertexShader");
        HostGfxTestFailWhen(
            "CreateVertexShader", [base, k](const HostGfxCall& call) { return call.nth > base && call.nth <= base + k; },
            HOST_E_FAIL);
        const Dx9ConstantMap* map = nullptr;
        IHostVertexShader9* shader =
            Dx9ShaderCacheGetVertexShader(fresh, &map, DX9_SHADER_GENERATED, Options(3, 2, 0), kLitFormat, 0, nullptr, 4);
        if (k == 7) {
            EXPECT_EQ(shader, nullptr);
            EXPECT_TRUE(map->empty());
            EXPECT_EQ(HostGfxTestCallCount("CreateVertexShader") - base, 7u);
        } else {
            ASSERT_NE(shader, nullptr);
            EXPECT_EQ(HostGfxTestCallCount("CreateVertexShader") - base, k + 1);
            std::vector<uint32_t> tokens;
            std::vector<Dx9ShaderGenConstant> expected;
            Dx9ShaderGenBuild(&tokens, &expected, Options(steps[k][0], steps[k][1], steps[k][2]), kLitFormat, 0,
                              nullptr, 4);
            EXPECT_EQ(MapJson(*map), MapJson(expected));
            // Once per key: the next request gets the lowered shader at once.
            EXPECT_EQ(Dx9ShaderCacheGetVertexShader(fresh, &map, DX9_SHADER_GENERATED, Options(3, 2, 0), kLitFormat,
                                                    0, nullptr, 4),
                      shader);
            EXPECT_EQ(HostGfxTestCallCount("CreateVertexShader") - base, k + 1);
        }
        Dx9ShaderCacheRelease(fresh);
    }
}

TEST_F(Cache, BoneCountIsNotPartOfTheKey)
{
    const Dx9ConstantMap* map = nullptr;
    IHostVertexShader9* a =
        Dx9ShaderCacheGetVertexShader(cache(), &map, DX9_SHADER_GENERATED, Options(1, 0, 2), 0x6 | 0x10, 0, nullptr, 3);
    IHostVertexShader9* b =
        Dx9ShaderCacheGetVertexShader(cache(), &map, DX9_SHADER_GENERATED, Options(1, 0, 2), 0x6 | 0x10, 0, nullptr, 9);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Stage words do count, beyond the first n none.
    const uint32_t stages[] = {0x2B, 0x2C};
    IHostVertexShader9* c =
        Dx9ShaderCacheGetVertexShader(cache(), &map, DX9_SHADER_GENERATED, Options(1, 0, 2), 0x6 | 0x10, 1, stages, 3);
    const uint32_t other[] = {0x2B, 0x28};
    IHostVertexShader9* d =
        Dx9ShaderCacheGetVertexShader(cache(), &map, DX9_SHADER_GENERATED, Options(1, 0, 2), 0x6 | 0x10, 1, other, 3);
    EXPECT_NE(c, a);
    EXPECT_EQ(c, d);
    EXPECT_EQ(Dx9ShaderCacheInstanceCount(cache()), 2u);
}

}   // namespace

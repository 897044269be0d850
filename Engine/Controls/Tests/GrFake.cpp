// GrFake: the recording fake of the graphics engine's calls (see GrFake.h).

#include "Engine/Controls/Tests/GrFake.h"

#include <gtest/gtest.h>

#include <sstream>

#include "Engine/Gr/GrTrans.h"

namespace {

struct GrFakeState {
    std::vector<GrFakeCall> calls;
    std::vector<GrMatrix> stacks[GR_STACKS];   // back(): the current matrix; below it the saved levels
};

GrFakeState& g()
{
    static GrFakeState* state = new GrFakeState();
    return *state;
}

GrMatrix Identity()
{
    GrMatrix m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

std::vector<GrMatrix>& Stack(uint32_t s)
{
    EXPECT_LT(s, GR_STACKS) << "transform stack out of range";
    std::vector<GrMatrix>& stack = g().stacks[s < GR_STACKS ? s : 0];
    if (stack.empty()) stack.push_back(Identity());
    return stack;
}

// top = top x R, R the rows (a 3 x 4 matrix with an implied 0 0 0 1 row).
void MultiplyRows(uint32_t s, const float rows[3][4])
{
    GrMatrix& top = Stack(s).back();
    GrMatrix out = top;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            float v = j == 3 ? top.m[i][3] : 0.0f;
            for (int k = 0; k < 3; ++k) v += top.m[i][k] * rows[k][j];
            out.m[i][j] = v;
        }
    }
    top = out;
}

} // namespace

std::vector<GrFakeCall>& GrFakeCalls() { return g().calls; }

std::vector<GrFakeCall> GrFakeCallsOf(const std::string& fn)
{
    std::vector<GrFakeCall> out;
    for (const GrFakeCall& call : g().calls) {
        if (call.fn == fn) out.push_back(call);
    }
    return out;
}

void GrFakeReset()
{
    g().calls.clear();
    for (std::vector<GrMatrix>& stack : g().stacks) stack.assign(1, Identity());
}

void GrFakeRecord(const char* fn, std::initializer_list<uint64_t> ids, std::initializer_list<float> values)
{
    g().calls.push_back({fn, ids, values});
}

std::string GrFakeDump()
{
    std::ostringstream out;
    for (const GrFakeCall& call : g().calls) {
        out << call.fn;
        for (uint64_t id : call.ids) out << ' ' << id;
        if (!call.values.empty()) {
            out << " (";
            for (size_t i = 0; i < call.values.size(); ++i) out << (i != 0 ? " " : "") << call.values[i];
            out << ')';
        }
        out << '\n';
    }
    return out.str();
}

const GrMatrix& GrFakeTop(uint32_t s) { return Stack(s).back(); }

void GrFakeTransform(uint32_t s, const float* p, float* out)
{
    const GrMatrix& m = GrFakeTop(s);
    float r[3];
    for (int i = 0; i < 3; ++i) r[i] = m.m[i][0] * p[0] + m.m[i][1] * p[1] + m.m[i][2] * p[2] + m.m[i][3];
    for (int i = 0; i < 3; ++i) out[i] = r[i];
}

// The transform stacks --------------------------------------------------------------------------

void GrTransIdentity(uint32_t s)
{
    GrFakeRecord("GrTransIdentity", {s}, {});
    Stack(s).back() = Identity();
}

void GrTransLoad(uint32_t s, const GrMatrix* matrix)
{
    const float* const v = &matrix->m[0][0];
    GrFakeRecord("GrTransLoad", {s}, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]});
    Stack(s).back() = *matrix;
}

const GrMatrix* GrTransGetTop(uint32_t s) { return &Stack(s).back(); }

void GrTransPush(uint32_t s)
{
    GrFakeRecord("GrTransPush", {s}, {});
    std::vector<GrMatrix>& stack = Stack(s);
    EXPECT_LT(stack.size(), GR_STACK_LEVELS) << "transform stack overflow";
    stack.push_back(stack.back());
}

void GrTransPop(uint32_t s, uint32_t n)
{
    GrFakeRecord("GrTransPop", {s, n}, {});
    std::vector<GrMatrix>& stack = Stack(s);
    EXPECT_TRUE(n >= 1 && n < stack.size()) << "popping " << n << " of " << stack.size() - 1 << " levels";
    if (n >= 1 && n < stack.size()) stack.resize(stack.size() - n);
}

void GrTransTranslate(uint32_t s, const Vec3& v)
{
    GrFakeRecord("GrTransTranslate", {s}, {v.x, v.y, v.z});
    const float rows[3][4] = {{1, 0, 0, v.x}, {0, 1, 0, v.y}, {0, 0, 1, v.z}};
    MultiplyRows(s, rows);
}

void GrTransScale(uint32_t s, float x, float y, float z)
{
    GrFakeRecord("GrTransScale", {s}, {x, y, z});
    const float rows[3][4] = {{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}};
    MultiplyRows(s, rows);
}

void GrTransScaleTranslate(uint32_t s, const Vec3& scale, const Vec3& offset)
{
    GrFakeRecord("GrTransScaleTranslate", {s}, {scale.x, scale.y, scale.z, offset.x, offset.y, offset.z});
    EXPECT_NE(s, GR_STACK_VIEW) << "no scale on the view stack";
    if (s != GR_STACK_TEXTURE) {
        EXPECT_TRUE(scale.x > 0 && scale.y > 0 && scale.z > 0) << "scale factors must be positive";
    }
    const float rows[3][4] = {{scale.x, 0, 0, offset.x}, {0, scale.y, 0, offset.y}, {0, 0, scale.z, offset.z}};
    MultiplyRows(s, rows);
}

// The routines both Direct3D back ends share, checked against numpy.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Engine/Dx9/Dx9Util.h"
#include "TestSupport/KvTest.h"
#include "Host/Gfx/HostD3dTypes.h"

namespace {

// The script is pasted between double quotes in a shell command, so it must hold no double quote,
// dollar sign or backtick of its own; Python strings in it use single quotes. The command's status
// is dropped, leaving the caller to judge the run by its output.
std::string RunPython(const std::string& script)
{
    std::string command = "python3 -c \"" + script + "\"";
    std::string out;
    KvRunCommand(command, &out);
    return out;
}

TEST(Dx9UtilTest, MatrixAndPlaneAgainstNumpy)
{
    float a[16], b[16];
    for (int i = 0; i < 16; ++i) {
        // Both matrices are unsymmetric, so a transposed operand shows up: a[1] is -0.25 but a[4]
        // is 3.5. Every value is a multiple of 0.25, which the six decimals of std::to_string
        // carry exactly.
        a[i] = float(i % 5) - 1.5f + 0.25f * float(i);
        b[i] = float((i * 7) % 11) * 0.5f - 2.0f;
    }
    float out[16];
    Dx9MatrixMultiply(out, a, b);
    float plane[4] = {0.5f, -1.0f, 2.0f, 3.0f};
    // The transform works in place, so it gets a copy and `plane` keeps the input for the script.
    float transformed[4] = {plane[0], plane[1], plane[2], plane[3]};
    Dx9PlaneTransform(transformed, b);

    auto list = [](const float* v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += (i ? "," : "") + std::to_string(v[i]);
        return s;
    };
    // Prints 20 numbers, the 16 of a@b row by row and then the 4 of p@b, with the plane as a row
    // vector on the left.
    std::string script = "import numpy as np;a=np.array([" + list(a, 16) + "]).reshape(4,4);b=np.array([" +
                         list(b, 16) + "]).reshape(4,4);p=np.array([" + list(plane, 4) +
                         "]);print(' '.join('%.6f'%x for x in list((a@b).flatten())+list(p@b)))";
    std::string expected = RunPython(script);
    ASSERT_FALSE(expected.empty());
    char* cursor = expected.data();
    for (int i = 0; i < 20; ++i) {
        // Each call moves the cursor past one number; once the output runs out it yields 0 and
        // stays put.
        float want = std::strtof(cursor, &cursor);
        float got = i < 16 ? out[i] : transformed[i - 16];
        EXPECT_NEAR(got, want, 1e-3f) << i;
    }
    // The output may be an input.
    float c[16];
    for (int i = 0; i < 16; ++i)
        c[i] = a[i];
    Dx9MatrixMultiply(c, c, b);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(c[i], out[i]);
}

TEST(Dx9UtilTest, FormatsAndRelease)
{
    EXPECT_EQ(Dx9FormatIs32Bit(20), 1u);
    EXPECT_EQ(Dx9FormatIs32Bit(21), 1u);
    EXPECT_EQ(Dx9FormatIs32Bit(22), 1u);
    EXPECT_EQ(Dx9FormatIs32Bit(23), 0u);
    EXPECT_EQ(Dx9FormatIs32Bit(25), 0u);
    // Bits a pixel and surface bytes: D24S8 32, DXT1 4, an unknown format 0.
    struct {
        uint32_t format, bits;
    } const bits[] = {{20, 24}, {75, 32}, {80, 16}, {28, 8}, {HostD3dFourCc('D', 'X', 'T', '1'), 4},
                      {HostD3dFourCc('D', 'X', 'T', '5'), 8}, {113, 0}, {12345, 0}};
    for (const auto& b : bits)
        EXPECT_EQ(Dx9FormatBits(b.format), b.bits) << b.format;
    HostD3dSurfaceDesc9 desc{};
    desc.format = HostD3dFourCc('D', 'X', 'T', '1');
    desc.width = 256;
    desc.height = 128;
    // 32768 pixels at 4 bits each make 16384 bytes.
    EXPECT_EQ(Dx9SurfaceBytes(desc), 256u * 128 / 2);
    // Read-back formats: the listed colour formats, none for the rest.
    EXPECT_EQ(Dx9ImageFormatOf(22), IMG_FORMAT_ARGB_8888);
    EXPECT_EQ(Dx9ImageFormatOf(30), IMG_FORMAT_ARGB_4444);
    EXPECT_EQ(Dx9ImageFormatOf(80), IMG_FORMAT_NONE);

    struct Counted : IHostUnknown {
        uint32_t refs = 1;
        HostHResult QueryInterface(const HostGuid&, void**) override { return 1; }
        uint32_t AddRef() override { return ++refs; }
        // Nothing is deleted at zero, since the object lives on the stack and its count is read
        // afterwards.
        uint32_t Release() override { return --refs; }
    } object;
    Counted* pointer = &object;
    Dx9SafeRelease(&pointer);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(object.refs, 0u);
    Dx9SafeRelease(&pointer);   // null: nothing
    Dx9CheckResult(0, "Dx9Test");
    Dx9CheckResult(1, "Dx9Test");   // S_FALSE succeeds
    // The child process reruns the test binary up to the death statement instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An HRESULT with its top bit set is a failure; the empty pattern accepts any error output.
    EXPECT_DEATH(Dx9CheckResult(0x8876086Cu, "Dx9Test"), "");
}

}   // namespace

// Shader token streams: the decoder and disassembler against Tools/d3dtok.py,
// the validator's limits, and mutated streams from data files.
#include "Host/Gfx/HostD3d9.h"
#include "Host/Gfx/HostGfxShader.h"
#include "Host/Gfx/Tests/HostD3d9TestSupport.h"
#include "Host/Gfx/Tests/HostGfxShaderTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Over a corpus that uses every opcode of the public table, plus random
// programs of every version: our disassembly, assembled by d3dtok.py,
// gives the same tokens, and both decoders give the same fields.
TEST(GfxShaderTest, DecoderAndDisassemblerAgreeWithTheIndependentTool)
{
    const std::string script = "import sys\n"
                               "sys.dont_write_bytecode = True\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\n"
                               "import d3dtok\n"
                               "for i, (text, tokens) in enumerate(d3dtok.corpus()):\n"
                               "    print(8 if i == 2 else 9, ' '.join('%08x' % t for t in tokens))\n"
                               "for kind in d3dtok.VERSIONS:\n"
                               "    for p in d3dtok.generate(kind, 12, 21):\n"
                               "        print(9, ' '.join('%08x' % t for t in p['tokens']))\n";
    std::istringstream lines(KvRunPython(script));
    std::string line, report;
    uint32_t programs = 0;
    while (std::getline(lines, line)) {
        const uint8_t dialect = line[0] == '8' ? HOST_GFX_SHADER_D3D8 : HOST_GFX_SHADER_D3D9;
        const std::vector<uint32_t> tokens = HexWords(line.substr(2));
        HostGfxShaderCode code;
        std::string error;
        ASSERT_TRUE(HostGfxShaderDecode(tokens.data(), tokens.size(), dialect, &code, &error)) << error << "\n"
                                                                                                 << line;
        EXPECT_EQ(code.tokens, tokens);
        report += "program " + std::to_string(dialect) + " " + line.substr(2) + "\n";
        std::istringstream text(HostGfxShaderDisassemble(code));
        while (std::getline(text, line))
            report += "text " + line + "\n";
        std::istringstream fields(HostGfxShaderFields(code));
        while (std::getline(fields, line))
            report += "field " + line + "\n";
        ++programs;
    }
    EXPECT_GE(programs, 90u);
    EXPECT_EQ(D3dTok("['agree']", report), "ok " + std::to_string(programs) + " programs\n");
}

// The constant registers a program reads, from hand-written vs_1_1 token
// streams: one past the highest named, the device's whole file when one is
// read relatively (a0.x), none for a program that reads no constant.
TEST(GfxShaderTest, ConstantsReadAreOnePastTheHighestOrTheWholeFileWhenRelative)
{
    const uint32_t kVs11 = 0xFFFE0101u, kEnd = 0x0000FFFFu;
    const uint32_t kDclPosition[] = {0x0000001Fu, 0x80000000u, 0x900F0000u};   // dcl_position v0
    struct Case {
        const char* what;
        std::vector<uint32_t> body;   // after the version and dcl
        uint32_t file;                // the device's vertex constants
        uint32_t want;
    };
    const std::vector<Case> cases = {
        // mov r0, c0; add oPos, r0, c7
        {"c0 and c7", {0x00000001u, 0x800F0000u, 0xA0E40000u, 0x00000002u, 0xC00F0000u, 0x80E40000u, 0xA0E40007u},
         256, 8},
        // mov oPos, v0
        {"no constant", {0x00000001u, 0xC00F0000u, 0x90E40000u}, 256, 0},
        // mov a0.x, v0.x; mov oPos, c[a0.x + 3]
        {"relative", {0x00000001u, 0xB0010000u, 0x90000000u, 0x00000001u, 0xC00F0000u, 0xA0E42003u}, 256, 256},
        {"relative on a 96-register device",
         {0x00000001u, 0xB0010000u, 0x90000000u, 0x00000001u, 0xC00F0000u, 0xA0E42003u}, 96, 96},
        // mul oPos, v0, c95 (the last register of a 96-register device)
        {"c95", {0x00000005u, 0xC00F0000u, 0x90E40000u, 0xA0E4005Fu}, 96, 96},
        // m4x4 oPos, v0, c10: the matrix's rows are c10..c13
        {"m4x4 from c10", {0x00000014u, 0xC00F0000u, 0x90E40000u, 0xA0E4000Au}, 256, 14},
        // m3x2 r0.xy, v0, c4; mov oPos, c1
        {"m3x2 from c4", {0x00000018u, 0x80030000u, 0x90E40000u, 0xA0E40004u, 0x00000001u, 0xC00F0000u,
                          0xA0E40001u}, 256, 6},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> tokens = {kVs11};
        tokens.insert(tokens.end(), std::begin(kDclPosition), std::end(kDclPosition));
        tokens.insert(tokens.end(), c.body.begin(), c.body.end());
        tokens.push_back(kEnd);
        HostGfxShaderCode code;
        std::string error;
        ASSERT_TRUE(HostGfxShaderDecode(tokens.data(), tokens.size(), HOST_GFX_SHADER_D3D9, &code, &error))
            << c.what << ": " << error;
        HostGfxShaderOptions options;
        options.maxVersion = kVs11;
        options.vsConstants = c.file;
        HostGfxShaderInfo info;
        ASSERT_TRUE(HostGfxShaderValidate(code, options, &info, &error)) << c.what << ": " << error;
        EXPECT_EQ(info.constantsRead, c.want) << c.what;
    }
}

// The runtime's limits: what is refused and what is accepted at the limit,
// through the Direct3D 9 device; d3dtok.py's checker agrees on each case.
class D3d9ShaderTest : public D3d9Test {};

std::string Lines(const std::string& line, uint32_t count)
{
    std::string out;
    for (uint32_t i = 0; i < count; ++i)
        out += line + "\n";
    return out;
}

TEST_F(D3d9ShaderTest, ValidationRefusesWhatTheRuntimeRefusesAndAcceptsTheLimits)
{
    ASSERT_TRUE(MakeDevice(16, 16));
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    const std::string vs = "vs_1_1\ndcl_position v0\n";
    const std::vector<Case> cases = {
        {"vs_1_1 using r12", vs + "mov r12, v0\nmov oPos, v0\n", false},
        {"vs_1_1 with 129 slots", vs + "mov oPos, v0\n" + Lines("mov r0, v0", 128), false},
        {"vs_1_1 reading c256", vs + "mov oPos, c256\n", false},
        {"vs_1_1 writing a0.y", vs + "mov a0.y, v0.x\nmov oPos, v0\n", false},
        {"vs_1_1 reading an undeclared input", vs + "mov oPos, v1\n", false},
        {"vs_1_1 without a full oPos", vs + "mov oPos.xyz, v0\n", false},
        {"ps_1_1 with 9 arithmetic instructions", "ps_1_1\n" + Lines("mov r0, v0", 9), false},
        {"ps_1_1 reading t2 before its texture instruction", "ps_1_1\ntex t0\nmov r0, t2\n", false},
        {"ps_1_1 with 5 texture instructions", "ps_1_1\n" + Lines("texkill t0", 5) + "mov r0, v0\n", false},
        {"ps_1_1 texture instruction after arithmetic", "ps_1_1\nmov r0, v0\ntex t0\n", false},
        {"ps_1_1 reading r1 before it is written", "ps_1_1\nmov r0, r1\n", false},
        {"ps_1_1 texm3x3 sequence broken", "ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3tex t2, t0\nmov r0, t2\n",
         false},
        {"ps_1_4 reading v0 in phase 1", "ps_1_4\ntexld r0, t0\nmov r1, v0\nphase\ntexld r1, r0\nmov r0, r1\n",
         false},
        {"ps_2_0 with 33 texture instructions",
         "ps_2_0\ndcl t0\ndcl_2d s0\n" + Lines("texld r0, t0, s0", 33) + "mov oC0, r0\n", false},
        {"ps_2_0 with 65 arithmetic instructions", "ps_2_0\ndcl t0\n" + Lines("add r0, t0, t0", 64) + "mov oC0, r0\n",
         false},
        {"ps_2_0 sampling s16", "ps_2_0\ndcl t0\ndcl_2d s16\ntexld r0, t0, s16\nmov oC0, r0\n", false},
        {"ps_2_0 with a volume sampler", "ps_2_0\ndcl t0\ndcl_volume s0\ntexld r0, t0, s0\nmov oC0, r0\n", false},
        {"ps_2_0 with dcl after an instruction", "ps_2_0\ndcl t0\nmov r0, t0\ndcl v0\nmov oC0, r0\n", false},
        {"ps_2_0 without oC0", "ps_2_0\ndcl t0\nmov r0, t0\n", false},
        {"vs_2_0 with loops nested twice",
         "vs_2_0\ndcl_position v0\nmov oPos, v0\nrep i0\nrep i1\nendrep\nendrep\n", false},
        {"vs_2_0 with aL outside a loop", "vs_2_0\ndcl_position v0\nmov oPos, c[aL + 1]\n", false},
        {"vs_2_0 with a call inside a subroutine",
         "vs_2_0\ndcl_position v0\nmov oPos, v0\ncall l0\nret\nlabel l0\ncall l1\nret\nlabel l1\nret\n", false},
        {"vs_2_0 calling a missing label", "vs_2_0\ndcl_position v0\nmov oPos, v0\ncall l3\n", false},
        {"vs_2_0 with mov to a0", "vs_2_0\ndcl_position v0\nmov a0.x, v0.x\nmov oPos, v0\n", false},
        {"vs_1_1 at r11 and c255", vs + "mov r11, v0\nmov oPos, c255\n", true},
        {"vs_1_1 with 128 slots", vs + "mov oPos, v0\n" + Lines("mov r0, v0", 127), true},
        {"vs_1_1 with relative addressing", vs + "mov a0.x, v0.x\nmov oPos, c[a0.x + 250]\n", true},
        {"ps_2_0 with 64 arithmetic instructions", "ps_2_0\ndcl t0\n" + Lines("add r0, t0, t0", 63) + "mov oC0, r0\n",
         true},
        {"ps_2_0 with 32 texture instructions",
         "ps_2_0\ndcl t0\ndcl_2d s15\n" + Lines("texld r0, t0, s15", 32) + "mov oC0, r0\n", true},
        {"ps_1_1 with 8 arithmetic instructions and co-issue",
         "ps_1_1\n" + Lines("mov r0, v0", 7) + "mov r0.rgb, v0\n+mov r0.a, v1\n", true},
        {"the terrain's reflection program",
         "ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\nmul r0, t3, v0\n",
         true},
        {"vs_2_0 with loop, rep, if and calls",
         "vs_2_0\ndcl_position v0\nmov oPos, v0\nloop aL, i0\nadd r0, r0, c[aL + 2]\nendloop\nrep i1\nif b0\n"
         "mov r1, c0\nelse\nmov r1, c1\nendif\nendrep\ncallnz l0, b1\nret\nlabel l0\nmov oT0, r0\nret\n",
         true},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases)
        texts.push_back(c.text);
    const std::vector<std::vector<uint32_t>> streams = Assemble(texts);
    ASSERT_EQ(streams.size(), cases.size());
    // d3dtok.py's verdict on every stream, from one run of the checker.
    std::string checkInput;
    for (const std::vector<uint32_t>& tokens : streams)
        checkInput += HexLine(tokens) + "\n";
    const std::string script = "import sys\n"
                               "sys.dont_write_bytecode = True\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\n"
                               "import d3dtok\n"
                               "for line in sys.stdin.read().splitlines():\n"
                               "    try:\n"
                               "        d3dtok.check(d3dtok._hex_words(line))\n"
                               "        print('accepted')\n"
                               "    except (d3dtok.DecodeError, d3dtok.CheckError, ValueError):\n"
                               "        print('refused')\n";
    std::istringstream verdicts(KvRunPython(script, checkInput));
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::vector<uint32_t>& tokens = streams[i];
        const bool pixel = (tokens[0] & 0xFFFF0000u) == HOST_D3DPS_VERSION_TOKEN;
        HostHResult hr;
        if (pixel) {
            IHostPixelShader9* s = nullptr;
            hr = device_->CreatePixelShader(tokens.data(), &s);
            if (s != nullptr)
                s->Release();
        } else {
            IHostVertexShader9* s = nullptr;
            hr = device_->CreateVertexShader(tokens.data(), &s);
            if (s != nullptr)
                s->Release();
        }
        EXPECT_EQ(hr, cases[i].accepted ? HOST_S_OK : HOST_D3DERR_INVALIDCALL) << cases[i].what;
        std::string verdict;
        std::getline(verdicts, verdict);
        EXPECT_EQ(verdict, cases[i].accepted ? "accepted" : "refused") << "d3dtok.py: " << cases[i].what;
    }
    // A refusal is one log line with its reason.
    EXPECT_NE(HostGfxTestLogText().find("CreateVertexShader refused: bad destination register (type 0, 12): D3DERR_INVALIDCALL"), std::string::npos)
        << HostGfxTestLogText();
}

TEST_F(D3d9ShaderTest, RefusedAreMacroOpcodesMissingEndTokensAndVersionsAboveTheProfile)
{
    // Engine macro opcodes 0xF000-0xF003, as a relocation that leaked them
    // would pass them.
    ASSERT_TRUE(MakeDevice(16, 16));
    for (uint32_t macro = 0xF000; macro <= 0xF003; ++macro) {
        const uint32_t tokens[] = {0xFFFE0101u, macro, 0x0000000Fu, 0x0000FFFFu};
        IHostVertexShader9* s = nullptr;
        EXPECT_EQ(device_->CreateVertexShader(tokens, &s), HOST_D3DERR_INVALIDCALL);
        EXPECT_EQ(s, nullptr);
    }
    // A stream without its end token, read to the caller's length.
    const uint32_t noEnd[] = {0xFFFE0101u, 0x00000001u, 0xC00F0000u, 0x90E40000u};
    HostGfxShaderCode code;
    std::string error;
    EXPECT_FALSE(HostGfxShaderDecode(noEnd, 4, HOST_GFX_SHADER_D3D9, &code, &error));
    EXPECT_NE(error.find("no end token"), std::string::npos) << error;
    // Streams come without their length: the device reads to the first
    // end-token word, so a def whose value is that word is refused there,
    // while a caller that knows the length gets it decoded.
    const std::vector<std::vector<uint32_t>> defi = Assemble(
        {"vs_2_0\ndcl_position v0\ndefi i0, 65535, 0, 1, 0\nmov oPos, v0\nrep i0\nendrep\n"});
    ASSERT_EQ(defi.size(), 1u);
    IHostVertexShader9* early = nullptr;
    EXPECT_EQ(device_->CreateVertexShader(defi[0].data(), &early), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(HostGfxShaderTerminatedLength(defi[0].data(), defi[0].size()), 7u);
    EXPECT_TRUE(HostGfxShaderDecode(defi[0].data(), defi[0].size(), HOST_GFX_SHADER_D3D9, &code, &error)) << error;
    // vs_2_0 under the sm11 profile.
    const std::vector<std::vector<uint32_t>> vs20 = Assemble({"vs_2_0\ndcl_position v0\nmov oPos, v0\n"});
    ASSERT_EQ(vs20.size(), 1u);
    device_->Release();
    device_ = nullptr;
    ASSERT_TRUE(HostGfxTestUseProfile("sm11"));
    ASSERT_TRUE(MakeDevice(16, 16));
    IHostVertexShader9* s = nullptr;
    EXPECT_EQ(device_->CreateVertexShader(vs20[0].data(), &s), HOST_D3DERR_INVALIDCALL);
    // The lenient switch keeps only the decoder.
    HostGfxTestSetLenient(true);
    EXPECT_EQ(device_->CreateVertexShader(vs20[0].data(), &s), HOST_S_OK);
    ASSERT_NE(s, nullptr);
    uint32_t size = 0;
    EXPECT_EQ(s->GetFunction(nullptr, &size), HOST_S_OK);
    EXPECT_EQ(size, vs20[0].size() * 4);
    // Such a shader is never drawn: the translator relies on the limits.
    ASSERT_EQ(device_->SetVertexShader(s), HOST_S_OK);
    ASSERT_EQ(device_->SetFVF(HOST_D3DFVF_XYZ), HOST_S_OK);
    const float triangle[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 1, triangle, 12), HOST_S_OK);
    ExpectStrictErrors();
    const std::vector<std::string> errors = HostGfxTestStrictErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "draw with a shader the validator refused (kept by the lenient switch); nothing is drawn");
    ASSERT_EQ(device_->SetVertexShader(nullptr), HOST_S_OK);
    s->Release();
}

// Streams from data files: 20,000 mutations of the corpus and of random
// programs end without a crash or sanitizer report; every refusal is
// INVALIDCALL; one accepted stream in 100 is also compiled and drawn (a
// GLSL compile or link failure is a strict-mode report, which fails the
// test). The core decoder also reads each mutation at its exact length.
TEST_F(D3d9ShaderTest, MutatedStreamsAreRefusedOrTranslatedSafely)
{
    ASSERT_TRUE(MakeDevice(16, 16));
    const std::string script = "import sys\n"
                               "sys.dont_write_bytecode = True\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Tools')\n"
                               "import d3dtok\n"
                               "for text, tokens in d3dtok.corpus():\n"
                               "    print(' '.join('%08x' % t for t in tokens))\n"
                               "for kind in d3dtok.VERSIONS:\n"
                               "    for p in d3dtok.generate(kind, 6, 31):\n"
                               "        print(' '.join('%08x' % t for t in p['tokens']))\n";
    std::vector<std::vector<uint32_t>> corpus;
    std::istringstream lines(KvRunPython(script));
    std::string line;
    while (std::getline(lines, line))
        corpus.push_back(HexWords(line));
    ASSERT_GE(corpus.size(), 50u);
    std::mt19937 rng(20000);
    uint32_t accepted = 0, compiled = 0, refused = 0;
    const float point[4] = {0.0f, 0.0f, 0.5f, 1.0f};
    const HostD3dVertexElement9 elements[2] = {{0, 0, HOST_D3DDECLTYPE_FLOAT4, 0, HOST_D3DDECLUSAGE_POSITION, 0},
                                               {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0}};
    D3dRef<IHostVertexDeclaration9> decl;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), HOST_S_OK);
    for (uint32_t n = 0; n < 20000; ++n) {
        std::vector<uint32_t> s = corpus[rng() % corpus.size()];
        const uint32_t edits = 1 + rng() % 3;
        for (uint32_t e = 0; e < edits && !s.empty(); ++e) {
            const size_t k = rng() % s.size();
            switch (rng() % 6) {
            case 0:
            case 1:
                s[k] ^= 1u << (rng() % 32);
                break;
            case 2:
                s[k] = rng();
                break;
            case 3:
                s.erase(s.begin() + long(k));
                break;
            case 4:
                s.insert(s.begin() + long(k), s[rng() % s.size()]);
                break;
            default:
                s.resize(k + 1);   // cut short: often no end token
                break;
            }
        }
        if (s.empty())
            continue;
        // The decoder at the stream's exact length.
        HostGfxShaderCode code;
        std::string error;
        if (HostGfxShaderDecode(s.data(), s.size(), HOST_GFX_SHADER_D3D9, &code, &error)) {
            HostGfxShaderInfo info;
            HostGfxShaderOptions o;
            o.pixel = (s[0] & 0xFFFF0000u) == HOST_D3DPS_VERSION_TOKEN;
            o.maxVersion = o.pixel ? HostD3dPsVersion(2, 0) : HostD3dVsVersion(2, 0);
            HostGfxShaderValidate(code, o, &info, &error);
            HostGfxShaderDisassemble(code);
        }
        // Through the device, with an end token after the buffer (the
        // runtime reads to the end token).
        s.push_back(0x0000FFFFu);
        const bool pixel = (s[0] & 0xFFFF0000u) == HOST_D3DPS_VERSION_TOKEN || (rng() & 1) != 0;
        HostHResult hr;
        if (pixel) {
            D3dRef<IHostPixelShader9> ps;
            hr = device_->CreatePixelShader(s.data(), &ps);
            if (hr == HOST_S_OK && accepted++ % 100 == 0) {
                ++compiled;
                ASSERT_EQ(device_->SetVertexShader(nullptr), HOST_S_OK);
                ASSERT_EQ(device_->SetPixelShader(ps.get()), HOST_S_OK);
                DrawQuad(0, 0, 4, 4, 0xFFFFFFFFu);
                ASSERT_EQ(device_->SetPixelShader(nullptr), HOST_S_OK);
            }
        } else {
            D3dRef<IHostVertexShader9> vs;
            hr = device_->CreateVertexShader(s.data(), &vs);
            if (hr == HOST_S_OK && accepted++ % 100 == 0) {
                ++compiled;
                ASSERT_EQ(device_->SetVertexShader(vs.get()), HOST_S_OK);
                ASSERT_EQ(device_->SetVertexDeclaration(decl.get()), HOST_S_OK);
                ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_POINTLIST, 1, point, 16), HOST_S_OK);
                ASSERT_EQ(device_->SetVertexShader(nullptr), HOST_S_OK);
            }
        }
        ASSERT_TRUE(hr == HOST_S_OK || hr == HOST_D3DERR_INVALIDCALL) << std::hex << hr;
        refused += hr == HOST_D3DERR_INVALIDCALL ? 1 : 0;
    }
    EXPECT_GT(accepted, 200u);
    EXPECT_GT(refused, 10000u);
    EXPECT_GT(compiled, 2u);
    // Strict reports a random program may earn (unwritten outputs, missing
    // inputs, texture kinds) are fine; GLSL that does not compile is not.
    ExpectStrictErrors();
    for (const std::string& e : HostGfxTestStrictErrors())
        EXPECT_TRUE(e.find("does not compile") == std::string::npos && e.find("does not link") == std::string::npos)
            << e;
}

} // namespace

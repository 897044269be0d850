// Reverb presets: the reverb file (a profile written as UTF-16 text), the
// listener blend checked byte for byte against a numpy float32 model of the
// formula, the neutral preset, and presets the file does not hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndProfileFile.h"
#include "Engine/Sound/Tests/SndRecorder.h"
#include "Host/HostClock.h"
#include "TestSupport/KvTest.h"

namespace {

using sndlog::Logged;
using sndlog::Sink;

// Runs python3 with the program and reads 92 bytes as hex from its output.
std::vector<uint8_t> Python(const std::string& program)
{
    // Each call overwrites the same script, so the models run one after another.
    const std::string path = mp3test::Path("reverbmodel.py");
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(program.c_str(), f);
    std::fclose(f);
    std::string out;
    KvRunCommand("/usr/bin/python3 '" + path + "'", &out);
    std::vector<uint8_t> bytes;
    // Two hex digits make one byte. Reading stops after 92 bytes, which leaves out the newline
    // that print adds; if the script prints nothing the result is empty and can't match a real
    // record.
    for (size_t i = 0; i + 1 < out.size() && bytes.size() < 92; i += 2)
        bytes.push_back(uint8_t(std::stoi(out.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Comparing raw bytes means that floats must agree to the last bit, not just closely.
std::vector<uint8_t> Bytes(const SndReverbEnv* env)
{
    const auto* b = reinterpret_cast<const uint8_t*>(env);
    return std::vector<uint8_t>(b, b + 92);
}

// The two presets every test loads: the first with values out of the blend's
// bounds (30 s decay, 0.01 s echo), the second all defaults.
const char* kPresets =
    "[cave]\r\nRoomEffect = -500\r\nRoomEffectHF = -300\r\nDecayTime = 30\r\nEchoTime = 0.01\r\n"
    "Reflections = 500\r\nReflectionsPan = 0.5, -0.25, 2\r\nReverb = 1500\r\nReverbPan = 0.5\r\n"
    "AirAbsorptionHF = -50\r\n"
    "[plain]\r\n";

// The model: the preset fields as the file gives them, the defaults and the
// bounds, and the blend in float32 as the formula states it.
const char* kModel = R"(
import numpy as np, math, struct, sys
ints = {0, 1, 2, 7, 16}
defaults = [-1000, -100, 0, 0.0, 1.49, 0.83, 1.0, -2602, 0.007, 0, 0, 0, 0.25, 0.0, 0.25, 0.0, 200, 0.011, 1.0, 0, 0, 0.0, -5.0]
lo = [-10000, -10000, -10000, 0.0, 0.1, 0.1, 0.1, -10000, 0.0, -1, -1, -1, 0.075, 0.0, 0.04, 0.0, -10000, 0.0, -1, -1, -1, 0.0, -100.0]
hi = [0, 0, 0, 10.0, 20.1, 2.0, 2.0, 1000, 0.3, 1, 1, 1, 0.25, 1.0, 4.0, 1.0, 2000, 1.0, 1, 1, 1, 1.0, 0.0]
cave = list(defaults)
for i, v in {0: -500, 1: -300, 4: 30, 12: 0.01, 7: 500, 9: 0.5, 10: -0.25, 11: 2, 16: 1500, 18: 0.5, 22: -50}.items():
    cave[i] = v
presets = [cave, list(defaults)]
f = np.float32
def mb(linear):
    return int(2000.0 * math.log10(float(f(linear)))) if linear >= 0.01 else -10000
def blend(sounds):
    out = b''
    for i in range(23):
        s = f(0)
        for preset, volume in sounds:
            w = f(10.0 ** (mb(volume) * 0.0005))
            s = f(s + f(w * f(f(presets[preset][i]) - f(lo[i]))))
        v = f(f(lo[i]) + s)
        v = min(max(v, f(lo[i])), f(hi[i]))
        out += struct.pack('<i', int(v)) if i in ints else struct.pack('<f', v)
    return out
sounds = [tuple(float(x) for x in a.split(':')) for a in sys.argv[1:]] if len(sys.argv) > 1 else SOUNDS
print(blend([(int(p), v) for p, v in sounds]).hex())
)";

std::string Model(const std::string& sounds)
{
    std::string program = kModel;
    // The capital word occurs once in the script, in the branch taken when there are no arguments,
    // and Python runs it without any. The 6 is the length of that word.
    program.replace(program.find("SOUNDS"), 6, sounds);
    return program;
}

// Starts sound with the two presets loaded and EAX on. Tests attach presets to playing sounds, run
// frames, and compare the listener record sent to the device with the model.
class SndReverbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sndlog::Clear();
        LogAddSink(Sink);
        HostClockUseManual(5000000);
        SndTestReset();
        // Loaded after the reset and before startup, so the presets are there when the first frame
        // runs.
        ASSERT_TRUE(SndLoadEnvironments(SndTestWriteProfile("reverb.ini", kPresets).c_str()));
        SndTestUseMuteDevice(&device_);
        SndSetDeviceChoice(SND_DEVICE_MUTE);
        SndStartup(0);
        ASSERT_FALSE(SndIsOff());
        // The blend sends nothing while EAX is off, so the tests would have no record to compare.
        SndSetEaxEnabled(true);
        Frame();
        mp3test::Encode({"revloop", 22050, 1, "synth 0.3 sine 440", "-b 64"});
        const std::string file = mp3test::Path("revloop.mp3");
        tone_ = std::u16string(file.begin(), file.end());
    }
    void TearDown() override
    {
        // Sound is reset while the device still exists, and only then is the device taken away,
        // because it is destroyed with the fixture.
        SndTestReset();
        SndTestUseMuteDevice(nullptr);
        HostClockUseSystem();
        LogRemoveSink(Sink);
    }
    void Frame() { SndTestFrame(200, Vec3{0, 0, 0}, Vec3{0, 1, 0}); }
    HSound Loop(float volume)
    {
        HSound h = SndPlay(tone_.c_str(), 0x12);
        // Set before the next frame runs, so the blend is computed with the volume the test asked
        // for.
        SndSetVolume(h, volume);
        return h;
    }
    std::vector<uint8_t> LastSent()
    {
        // Gives an empty vector when nothing has been sent, which can't equal a 92-byte record.
        return device_.With([&] { return device_.environments.empty() ? std::vector<uint8_t>{} : device_.environments.back(); });
    }
    size_t SentCount()
    {
        return device_.With([&] { return device_.environments.size(); });
    }
    RecordingDevice device_;
    std::u16string tone_;
};

TEST_F(SndReverbTest, FileGivesPresetsInSectionOrderWithDefaults)
{
    ASSERT_EQ(SndReverbPresetCount(), 2u);
    const SndReverbEnv* cave = SndReverbPreset(0);
    EXPECT_EQ(cave->words[0].i, -500);
    // The cave section has no key for this word, so the default must show through.
    EXPECT_EQ(cave->words[2].i, 0);                // default
    EXPECT_FLOAT_EQ(cave->words[4].f, 30.0f);      // as read; the blend clamps
    EXPECT_FLOAT_EQ(cave->words[9].f, 0.5f);       // ReflectionsPan, elements 0..2
    EXPECT_FLOAT_EQ(cave->words[10].f, -0.25f);
    EXPECT_FLOAT_EQ(cave->words[11].f, 2.0f);
    // ReverbPan names a single value, which goes to word 18; the model leaves words 19 and 20 at
    // their defaults.
    EXPECT_FLOAT_EQ(cave->words[18].f, 0.5f);
    const SndReverbEnv* plain = SndReverbPreset(1);
    // Both kinds of value are held as float, and the flag picks the member of the word to compare.
    // The whole numbers in the table are small enough for float to hold exactly.
    struct Default {
        uint32_t word;
        bool integer;
        float value;
    };
    const Default defaults[] = {{0, true, -1000},  {1, true, -100},   {2, true, 0},      {3, false, 0.0f},
                                {4, false, 1.49f}, {5, false, 0.83f}, {6, false, 1.0f},  {7, true, -2602},
                                {8, false, 0.007f}, {12, false, 0.25f}, {14, false, 0.25f}, {16, true, 200},
                                {17, false, 0.011f}, {18, false, 1.0f}, {19, false, 0.0f}, {22, false, -5.0f}};
    for (const Default& d : defaults) {
        if (d.integer)
            EXPECT_EQ(plain->words[d.word].i, int32_t(d.value)) << d.word;
        else
            EXPECT_EQ(plain->words[d.word].f, d.value) << d.word;
    }
}

// Each sound adds its preset's distance from the lower bound, weighted by its volume. For word 0,
// cave at 0.5 adds about 4750 and plain at 0.25 about 2250 to -10000, which truncates to -2999.
TEST_F(SndReverbTest, BlendMatchesTheModelByteForByte)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, float>> sounds;   // preset, linear volume
        std::string model;
    };
    // In the last case the fifth sound is the loudest, so counting it would change the result
    // clearly; the model is given only the first four.
    const Case cases[] = {
        {"one sound at 0 mB", {{0, 1.0f}}, "[(0, 1.0)]"},
        {"second preset", {{1, 1.0f}}, "[(1, 1.0)]"},
        {"two sounds", {{0, 0.5f}, {1, 0.25f}}, "[(0, 0.5), (1, 0.25)]"},
        {"five sounds: the first four count", {{0, 0.3f}, {1, 0.2f}, {0, 0.1f}, {1, 0.1f}, {0, 1.0f}},
         "[(0, 0.3), (1, 0.2), (0, 0.1), (1, 0.1)]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HSound> sounds;
        for (const auto& [preset, volume] : c.sounds) {
            sounds.push_back(Loop(volume));
            SndTestPostPreset(sounds.back(), preset);
        }
        Frame();
        Frame();
        const std::vector<uint8_t> expected = Python(Model(c.model));
        ASSERT_EQ(expected.size(), 92u);
        // The record sent to the device and the one the sound code holds as current must both
        // match the model.
        EXPECT_EQ(LastSent(), expected);
        EXPECT_EQ(Bytes(SndReverbCurrent()), expected);
        for (HSound h : sounds) HandleClose(h);
        // Runs a frame after the handles are closed, so the next case is not blended with these
        // sounds.
        Frame();
    }
    // One sound at 0 mB is its preset clamped: the 30 s decay becomes 20.1 s,
    // the 0.01 s echo 0.075 s, the pan's z 1.
    HSound h = Loop(1.0f);
    SndTestPostPreset(h, 0);
    Frame();
    EXPECT_FLOAT_EQ(SndReverbCurrent()->words[4].f, 20.1f);
    EXPECT_FLOAT_EQ(SndReverbCurrent()->words[12].f, 0.075f);
    EXPECT_FLOAT_EQ(SndReverbCurrent()->words[11].f, 1.0f);
    EXPECT_EQ(SndReverbCurrent()->words[0].i, -500);
    // Unchanged: nothing more is sent.
    const size_t sent = SentCount();
    Frame();
    Frame();
    EXPECT_EQ(SentCount(), sent);
    HandleClose(h);
}

// Switching EAX off must send one last record by itself, without waiting for a frame, and after
// that the blend stays silent.
TEST_F(SndReverbTest, NeutralPresetWhenEaxIsSwitchedOff)
{
    HSound h = Loop(1.0f);
    SndTestPostPreset(h, 0);
    Frame();
    const size_t sent = SentCount();
    SndSetEaxEnabled(false);
    ASSERT_EQ(SentCount(), sent + 1);   // at once
    // Preset 1 has an empty section, so its bytes are the defaults. Only the first three words, 12
    // of the 92 bytes, differ in the neutral record.
    std::vector<uint8_t> neutral = Bytes(SndReverbPreset(1));   // the defaults
    const int32_t room[3] = {-10000, 0, 0};
    std::memcpy(neutral.data(), room, sizeof room);
    EXPECT_EQ(LastSent(), neutral);
    // While EAX is off the blend sends nothing.
    SndTestPostPreset(h, 1);
    // The sound now asks for another preset, which would change the blend if it still ran.
    Frame();
    Frame();
    EXPECT_EQ(SentCount(), sent + 1);
    HandleClose(h);
}

// The file holds presets 0 and 1, so 7 is out of range. That sound is attached first and at full
// volume, so any share it took would show against a model of the good sound alone.
TEST_F(SndReverbTest, PresetTheFileDoesNotHoldIsLeftOut)
{
    HSound bad = Loop(1.0f);
    SndTestPostPreset(bad, 7);
    HSound good = Loop(0.5f);
    SndTestPostPreset(good, 1);
    Frame();
    Frame();
    EXPECT_TRUE(Logged("Sound: Reverb preset 7 does not exist"));
    const std::vector<uint8_t> expected = Python(Model("[(1, 0.5)]"));
    EXPECT_EQ(LastSent(), expected);
    HandleClose(bad);
    HandleClose(good);
}

TEST_F(SndReverbTest, MissingFileLogsAndGivesNoPresets)
{
    // Drops what SetUp loaded and started, so the count at the end reflects only the failed loads.
    SndTestReset();
    EXPECT_FALSE(SndLoadEnvironments(u"/nonexistent/reverb.ini"));
    // A null path is refused like a file that can't be read.
    EXPECT_FALSE(SndLoadEnvironments(nullptr));
    // A file without sections holds no preset.
    EXPECT_FALSE(SndLoadEnvironments(SndTestWriteProfile("empty.ini", "").c_str()));
    EXPECT_TRUE(Logged("Sound: Failed to load eax init file /nonexistent/reverb.ini"));
    // After three failed loads no preset may be left, neither from these files nor from SetUp.
    EXPECT_EQ(SndReverbPresetCount(), 0u);
}

} // namespace

// Sound scripts: the machine run directly on code the tests' assembler
// makes, the script generator against a python model, and script files
// played through the sound core on the recording device and the manual
// clock (waits, polling, stop, values, restart, strings, music, categories
// and reverb presets).
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndProfileFile.h"
#include "Engine/Sound/Tests/SndRecorder.h"
#include "Engine/Sound/Tests/SndScriptAsm.h"
#include "Host/HostClock.h"
#include "TestSupport/KvTest.h"

namespace {

using sndasm::Hex;
using sndasm::U16;
using sndlog::Logged;

// A context run directly on assembled code, outside any sound object.
class Direct {
public:
    // The riff handle and the byte buffer both end with this constructor, while the code and the
    // context live on until the destructor. The context stands at the origin. No update of the
    // sound core drives it: a script advances only when the test calls Run, whatever the clock
    // says.
    explicit Direct(const std::string& source, uint32_t flags = 0, const std::vector<std::u16string>& strings = {})
    {
        const std::vector<uint8_t> bytes = sndasm::File(source, strings);
        HRiff riff = RiffOpen(0, uint32_t(bytes.size()), bytes.data());
        code_ = SndScriptCodeCreate(u"direct.snd", riff);
        HandleClose(riff);
        const Vec3 origin{0, 0, 0};
        context_ = SndScriptCreate(code_, &origin, 0, flags);
    }
    // The context goes first, since it was made from the code.
    ~Direct()
    {
        HandleClose(context_);
        HandleClose(code_);
    }
    // Runs from where the last run stopped until the next wait or the end. The result is the wait
    // in milliseconds, so "push 250; wait" gives 250, and a script that reaches its end gives 0.
    uint32_t Run() { return SndScriptRun(context_); }
    SndScriptState State() const
    {
        SndScriptState s{};
        SndScriptTestState(context_, &s);
        return s;
    }
    // The stack grows upwards from slot 0, so the top is at depth - 1. An empty stack fails the
    // test and yields 0 instead of reading before the first slot.
    int32_t Top() const
    {
        const SndScriptState s = State();
        EXPECT_GT(s.depth, 0u);
        return s.depth ? s.stack[s.depth - 1] : 0;
    }
    // This is the context's own record, not a copy, so it shows what later runs change.
    const SndPlayParams& Params() const { return *SndScriptTestParams(context_); }

private:
    HSndScriptCode code_ = nullptr;
    HSndScriptContext context_ = nullptr;
};

// A tone made by lame, and the name a script in the tests' folder plays it by.
std::u16string MakeTone(const std::string& name, double seconds)
{
    // The folder is left out of the returned name because scripts may only name files relative to
    // their own folder. A test that plays the tone directly needs mp3test::Path instead.
    const mp3test::Bytes& data =
        mp3test::Encode({name, 22050, 1, "synth " + std::to_string(seconds) + " sine 440", "-b 64"});
    EXPECT_FALSE(data.empty());
    return U16(name + ".mp3");
}

class SndScriptTest : public ::testing::Test {
protected:
    // The clock, the recording device and the device choice are set before SndStartup, so that the
    // core comes up on them. The 7 also seeds the random generator, which makes the draws of each
    // test repeatable.
    void SetUp() override
    {
        sndlog::Clear();
        LogAddSink(sndlog::Sink);
        HostClockUseManual(5000000);
        SndTestReset();
        SndTestUseMuteDevice(&device_);
        SndSetDeviceChoice(SND_DEVICE_MUTE);
        SndStartup(7);
        ASSERT_FALSE(SndIsOff());
        Frame(0);
    }
    void TearDown() override
    {
        // The core is reset while device_ still exists, and only then is the device taken away.
        // The log sink goes last and so still hears what the reset logs.
        SndTestReset();
        SndTestUseMuteDevice(nullptr);
        HostClockUseSystem();
        LogRemoveSink(sndlog::Sink);
    }
    void Frame(uint32_t ms) { SndTestFrame(ms, Vec3{0, 0, 0}, Vec3{0, 1, 0}); }
    SndScriptState State(HSound h)
    {
        // Needs a sound whose script has arrived and is still there. Otherwise the test fails and
        // gets a zeroed state, which keeps a null context away from SndScriptTestState.
        SndScriptState s{};
        HSndScriptContext c = SndTestScriptOf(h);
        EXPECT_NE(c, nullptr);
        if (c) SndScriptTestState(c, &s);
        return s;
    }
    // Writes the script to the tests' folder, plays it and returns once its context exists. The
    // frames are 0 ms long, so the manual clock stands still and the caller can count a script's
    // waits from the return of this call. The script must end in a wait or leave a sound playing,
    // or its context may be gone before the check. The caller closes the handle.
    HSound Play(const std::string& name, const std::string& source, const std::vector<std::u16string>& strings = {},
                uint32_t flags = 0)
    {
        const std::u16string path = sndasm::Write(name, source, strings);
        HSound h = SndPlay(path.c_str(), flags);
        // The file arrives from the file layer; its script then runs in
        // the same update.
        for (int i = 0; i == 0 || (i < 100000 && SndIsPlaying(h) && !SndTestScriptOf(h)); ++i) Frame(0);
        EXPECT_NE(SndTestScriptOf(h), nullptr);
        return h;
    }
    // Frames of 1 ms until n sample voices play (their files read and
    // decoded).
    void UntilVoices(uint32_t n)
    {
        // SndGetStat(0) is the number of sample voices. The check is for exactly n, so a voice too
        // many fails as well. A failed ASSERT leaves only this helper, and the calling test goes
        // on.
        for (int i = 0; i < 100000 && SndGetStat(0) < n; ++i) Frame(1);
        ASSERT_EQ(SndGetStat(0), n);
    }
    // Plays the tone once until it has its voice and stops it: its data
    // stay in the cache, so that a script's play of it starts at once
    // however long the file layer takes.
    void Preload(const std::u16string& name)
    {
        // SndPlay gets the full path here, because the rule about relative names belongs to
        // scripts. The tone must have been made before.
        const std::string path = mp3test::Path(std::string(name.begin(), name.end()));
        HSound h = SndPlay(U16(path).c_str(), 0);
        for (int i = 0; i < 100000 && SndIsPlaying(h) && !SndTestHasVoice(h); ++i) Frame(1);
        ASSERT_TRUE(SndTestHasVoice(h));
        SndStop(h, 0);
        HandleClose(h);
    }
    RecordingDevice device_;
};

// ---- The machine --------------------------------------------------------------------------------

TEST_F(SndScriptTest, AddLeavesTwelveAndTheRunFinishes)
{
    // Two PushConst instructions (opcode 2) with little-endian 32-bit operands, then Add (4) and
    // End (10). Checking the bytes first separates a slip in the assembler from one in the
    // machine.
    const std::vector<uint8_t> expected = {0x02, 0x05, 0, 0, 0, 0x02, 0x07, 0, 0, 0, 0x04, 0x0A};
    ASSERT_EQ(sndasm::Code("push 5; push 7; add; end"), expected);
    Direct d("push 5; push 7; add; end");
    EXPECT_EQ(d.Run(), 0u);
    EXPECT_EQ(d.State().depth, 1u);
    EXPECT_EQ(d.Top(), 12);
    // A pc of -1 marks a script that has ended; it will not resume.
    EXPECT_EQ(d.State().pc, -1);
    EXPECT_FALSE(d.State().failed);
}

TEST_F(SndScriptTest, OperationsOnTheStackLocalsAndValues)
{
    // The source is run once, and top is the value it must leave on top of the stack without any
    // script error.
    struct Case {
        const char* source;
        int32_t top;
    };
    // The value pushed first is the left operand: 5 then 7 gives 5 - 7 = -2 for sub, and 5 < 7 for
    // less. Adding past the largest integer wraps round. A storelocal leaves its value on the
    // stack, hence the pop after it. Most sources have no end of their own and run into the one
    // appended to the code.
    const Case cases[] = {
        {"push 5; push 7; sub", -2},
        {"push 5; push 7; less", 1},
        {"push 7; push 5; less", 0},
        {"push 7; push 7; equal", 1},
        {"push 7; push 5; notequal", 1},
        {"push 0x7FFFFFFF; push 1; add", int32_t(0x80000000)},
        {"push 9; storelocal 3; pop; pushlocal 3", 9},
        {"push 0; jumpifzero skip; push 1; skip: push 2", 2},
        {"push 1; jumpifnotzero skip; push 1; end; skip: push 3", 3},
        {"push 0; jumpifnotzero skip; push 4; end; skip: push 3", 4},
        {"push 11; push 0x99; setvalue; push 0x99; getvalue", 11},
        {"push 0x98; getvalue", 0},
        {"push 1; push 0x30000099; setglobalvalue; push 0x30000099; getglobalvalue", 1},
        {"push 4; testmusicbit", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Direct d(c.source);
        EXPECT_EQ(d.Run(), 0u);
        EXPECT_EQ(d.Top(), c.top);
        EXPECT_FALSE(d.State().failed);
    }
}

TEST_F(SndScriptTest, BudgetOf499InstructionsPerRun)
{
    // 497 jumps to the next instruction, a push and the wait: the wait is
    // the 499th instruction and the run waits.
    auto source = [](int jumps) {
        // Each jump goes to the label right behind it, so it costs one instruction of the budget
        // and changes nothing else.
        std::string s;
        for (int i = 0; i < jumps; ++i) s += "jump l" + std::to_string(i) + "; l" + std::to_string(i) + ":\n";
        return s + "push 250; wait; push 1; end";
    };
    Direct fits(source(497));
    EXPECT_EQ(fits.Run(), 250u);
    EXPECT_EQ(fits.State().steps, 499u);
    // Only the push and the end are left for this run, which the spent budget of the first one
    // would not have allowed.
    EXPECT_EQ(fits.Run(), 0u);   // resumes after the wait, in a new budget
    EXPECT_EQ(fits.Top(), 1);
    // One more: the wait would be the 500th, so the script ends.
    Direct over(source(498));
    EXPECT_EQ(over.Run(), 0u);
    EXPECT_EQ(over.State().pc, -1);
    // The 498 jumps and the push make 499, so the wait itself never ran and the result above is 0
    // rather than 250.
    EXPECT_EQ(over.State().steps, 499u);
    // A loop without a wait.
    Direct loop("top: pushlocal 0; push 1; add; storelocal 0; pop; jump top");
    // The loop has no wait and no end, so only the budget can stop it.
    EXPECT_EQ(loop.Run(), 0u);
    EXPECT_EQ(loop.State().steps, 499u);
    EXPECT_EQ(loop.State().pc, -1);
    // 499 = 83 x 6 + 1: 83 full turns, each adding 1 to the local, and then the first instruction
    // of turn 84, which stores nothing.
    EXPECT_EQ(loop.State().locals[0], 83);   // 6 instructions a turn, stored at the 4th
}

TEST_F(SndScriptTest, WaitsOutsideTheirRangeEndTheScript)
{
    // The second field is what Run must return for a wait of the first.
    struct Case {
        int32_t time;
        uint32_t run;
    };
    // A time outside 1 to 300000 still makes the run return 1, the same as a valid wait of 1 ms.
    // The result alone therefore cannot tell the two apart, and the pc has to be looked at.
    const Case cases[] = {{0, 1}, {300001, 1}, {-5, 1}, {1, 1}, {300000, 300000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        Direct d("push " + std::to_string(c.time) + "; wait; push 9; end");
        EXPECT_EQ(d.Run(), c.run);
        const bool ended = c.time < 1 || c.time > 300000;
        // After a valid wait the pc stands behind it: 5 bytes of push and 1 of wait make 6.
        EXPECT_EQ(d.State().pc, ended ? -1 : 6);
        // This is 0 for both kinds: the ended script does nothing, and the waiting one pushes its
        // 9 and ends.
        EXPECT_EQ(d.Run(), 0u);
        EXPECT_EQ(d.State().depth, ended ? 0u : 1u);   // the push after the wait ran only when it waited
    }
}

TEST_F(SndScriptTest, InvalidAndTruncatedInstructionsEndTheScript)
{
    // The operations are numbered 0 to 47, so 48 is the first value without one. "Byte" is used
    // because the assembler would otherwise always write complete operands.
    const char* cases[] = {
        "byte 48",                   // the first invalid opcode
        "byte 255",
        "byte 9",                    // a jump without its target (only the appended end follows)
        "byte 2; byte 1",            // a constant cut short
        "jump 1000",                 // a jump out of the code
    };
    for (const char* source : cases) {
        SCOPED_TRACE(source);
        Direct d(source);
        EXPECT_EQ(d.Run(), 0u);
        EXPECT_EQ(d.State().pc, -1);
    }
    Direct bad("byte 48");
    bad.Run();
    // An opcode that is refused does not count as a step.
    EXPECT_EQ(bad.State().steps, 0u);
}

TEST_F(SndScriptTest, StackAndLocalErrorsGoOnWithSubstitutes)
{
    // A push onto 32 values drops the value.
    std::string pushes;
    // 33 pushes for 32 slots: the value 33 is dropped and 32 stays on top.
    for (int i = 1; i <= 33; ++i) pushes += "push " + std::to_string(i) + "; ";
    Direct full(pushes + "end");
    full.Run();
    EXPECT_EQ(full.State().depth, 32u);
    EXPECT_EQ(full.Top(), 32);
    EXPECT_TRUE(full.State().failed);
    // A pop from none yields the value left in slot 1.
    Direct empty("push 7; pop; add; end");
    empty.Run();
    // The add finds no operands and gets the leftover 7 for each of them, so 7 + 7 = 14 is pushed.
    EXPECT_EQ(empty.Top(), 14);
    EXPECT_TRUE(empty.State().failed);
    // Local 32 and above mean local 0.
    Direct local("push 9; storelocal 32; pop; pushlocal 0; push 4; storelocal 0; pop; pushlocal 200; end");
    local.Run();
    // Index 32 wrote the 9 into local 0, where pushlocal 0 then found it for slot 0 of the stack.
    // The 4 replaced it afterwards, and index 200 read that 4 back.
    EXPECT_EQ(local.State().locals[0], 4);
    EXPECT_EQ(local.State().stack[0], 9);
    EXPECT_EQ(local.Top(), 4);
    EXPECT_TRUE(local.State().failed);
    // A value out of range takes the range's lower bound.
    Direct range("push 150; setpan; push 10; setpitch; push 5; setvolumemb; push 1000; wait");
    // The script goes on after each bad value and reaches its wait. A value that is too high also
    // takes the lower bound: pan 150 becomes -1.0, not 1.0.
    EXPECT_EQ(range.Run(), 1000u);
    EXPECT_FLOAT_EQ(range.Params().pan, -1.0f);
    EXPECT_FLOAT_EQ(range.Params().pitch, 0.2f);
    EXPECT_EQ(range.Params().volumeOffset, -10000);
    EXPECT_TRUE(range.State().failed);
    EXPECT_TRUE(Logged("Sound: script error"));
}

TEST_F(SndScriptTest, ParameterOperationsSetTheRecord)
{
    // The flags passed here hold channel 2 and the bit 0x40 besides the priority bit, to show that
    // neither gets into the script's record. The pan is set before the 3-D mode, as the refusal of
    // the mode depends on it.
    Direct d("push 50; setvolume; push -40; setpan; push 150; setpitch; push 2; setrange; push 1; set3dmode;"
             "push 700; setduration; wantlevelmeter; push 1000; wait",
             0x2000 | 0x40 | 2);
    EXPECT_EQ(d.Run(), 1000u);
    // Pan and pitch are given in hundredths, so -40 becomes -0.4 and 150 becomes 1.5, while the
    // duration is taken over in milliseconds as it is.
    const SndPlayParams& p = d.Params();
    EXPECT_EQ(p.volumeOffset, -602);   // 2000 log10(0.5), truncated
    EXPECT_FLOAT_EQ(p.pan, -0.4f);
    EXPECT_FLOAT_EQ(p.pitch, 1.5f);
    EXPECT_FLOAT_EQ(p.range, 24.0f);
    EXPECT_EQ(p.duration, 700u);
    // The raised-priority bit comes from the sound, the channel is 1; a
    // panned sound does not take a 3-D mode.
    EXPECT_EQ(p.flags, 0x2000u | 1 | 0x80 | 0x100 | 0x200 | 0x4000 | 0x10000);
    Direct mode("push 2; set3dmode; push 1000; wait");
    // Without a pan the same operation does take effect, and mode 2 sets all the bits of 0x1C00.
    mode.Run();
    EXPECT_EQ(mode.Params().flags, 1u | 0x1C00);
}

TEST_F(SndScriptTest, DurationZeroLoopsOnlyWithAHandle)
{
    Direct handle("push 0; setduration; push 1000; wait");
    handle.Run();
    EXPECT_TRUE(handle.Params().flags & SND_PLAY_LOOP);
    // With the detached flag the same zero sets neither the loop bit nor the timed bit, so no
    // endless sound starts that has no handle to stop it.
    Direct detached("push 0; setduration; push 1000; wait", SND_PLAY_DETACHED);
    detached.Run();
    EXPECT_FALSE(detached.Params().flags & SND_PLAY_LOOP);
    EXPECT_FALSE(detached.Params().flags & SND_PLAY_TIMED);
}

TEST_F(SndScriptTest, EnvelopePointsKeepTimeOrder)
{
    // An envelope point takes its time first and its value second.
    Direct d("push 500; push -300; volumepoint; push 200; push -100; volumepoint; push 900; push -2000; volumepoint;"
             "push 0; push 50; panpoint; push 100; push 150; pitchpoint; push 1000; wait");
    d.Run();
    const SndPlayParams& p = d.Params();
    // The first point at 500 ms gains the same value at 0; the point at
    // 200 ms after it is ignored.
    ASSERT_EQ(p.volume.points.Count(), 3u);
    EXPECT_EQ(p.volume.points[0].time, 0u);
    EXPECT_EQ(p.volume.points[0].value, -300.0f);
    EXPECT_EQ(p.volume.points[1].time, 500u);
    EXPECT_EQ(p.volume.points[2].time, 900u);
    EXPECT_EQ(p.volume.points[2].value, -2000.0f);
    // A first point at 0 ms needs no added start, so there is one pan point. The pitch point at
    // 100 ms got one, which puts 1.5 at index 1.
    ASSERT_EQ(p.panEnvelope.points.Count(), 1u);
    EXPECT_FLOAT_EQ(p.panEnvelope.points[0].value, 0.5f);
    ASSERT_EQ(p.pitchEnvelope.points.Count(), 2u);
    EXPECT_FLOAT_EQ(p.pitchEnvelope.points[1].value, 1.5f);
    // The points alone set 0x80, 0x100 and 0x200 as well, though this script has no setvolume,
    // setpan or setpitch.
    EXPECT_EQ(p.flags & 0x380380u, 0x380380u);
}

// ---- The generator ------------------------------------------------------------------------------

TEST_F(SndScriptTest, DrawsFollowTheModelOfTheGeneratorSeededBySndStartup)
{
    // Among them are bounds in reverse order, a range of a single value, negative bounds and the
    // whole 32-bit range, whose size no longer fits in 32 bits.
    const std::vector<std::pair<int32_t, int32_t>> ranges = {
        {1, 6}, {-50, 50}, {0, 1000000}, {10, 3}, {7, 7}, {-2000000000, 2000000000}, {0, 1}, {100, 200},
        {1, 6}, {-1, -9}, {0, 65535}, {1, 1000}, {INT32_MIN, INT32_MAX}};
    // Draw i ends up in local i. The 13 ranges fit the 32 locals, and 13 x 5 instructions plus the
    // end fit the budget of one run.
    std::string source;
    for (size_t i = 0; i < ranges.size(); ++i)
        source += "push " + std::to_string(ranges[i].first) + "; push " + std::to_string(ranges[i].second) +
                  "; random; storelocal " + std::to_string(i) + "; pop; ";
    // The state after each step is also the raw draw. From seed 7 the first is 7 x 48271 = 337897;
    // for the range 1 to 6 that gives 1 + 337897 % 6 = 2. A state of 0 would yield 0 for ever, so
    // it is replaced by a fixed number.
    std::string model =
        "s = 7\n"
        "def nxt():\n"
        "    global s\n"
        "    t = (s * 48271 - (s // 44488) * 2147483647) & 0xFFFFFFFF\n"
        "    if t > 0x7FFFFFFF: t = (t + 0x80000000) & 0xFFFFFFFF\n"
        "    if t == 0: t = 123459876\n"
        "    s = t\n"
        "    return t\n"
        "for a, b in [";
    for (const auto& [a, b] : ranges) model += "(" + std::to_string(a) + "," + std::to_string(b) + "),";
    // Over the whole 32-bit range the draw is the state itself.
    model += "]:\n    lo, hi = min(a, b), max(a, b)\n"
             "    print(nxt() if hi - lo + 1 == 1 << 32 else lo + nxt() % (hi - lo + 1))\n";
    const std::string path = mp3test::Path("randmodel.py");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(model.c_str(), f);
    std::fclose(f);
    std::string out;
    ASSERT_GE(KvRunCommand("/usr/bin/python3 '" + path + "'", &out), 0);
    std::vector<int32_t> expected;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) expected.push_back(int32_t(std::stoll(line)));
    // If python did not run or printed something else, the test stops here, before the last loop
    // indexes the expected values.
    ASSERT_EQ(expected.size(), ranges.size());

    {
        // The generator belongs to the sound core and not to a context, so a draw in this one
        // would shift the draws of the next.
        Direct other("push 1; push 100; random; end");   // moves the generator on
        other.Run();
    }
    // After the restart the draws must begin at the model's first value again, which proves that
    // SndStartup does the seeding.
    SndShutdown();
    SndStartup(7);   // seeds it again
    Direct d(source + "end");
    d.Run();
    for (size_t i = 0; i < ranges.size(); ++i) EXPECT_EQ(d.State().locals[i], expected[i]) << i;
}

TEST_F(SndScriptTest, RandomRangesAreInclusiveAndTheExceptionNeverComes)
{
    // The bounds are given high first and still mean 2 to 5, both included. Each turn makes a new
    // context, but the values vary because the generator's state carries on between them.
    std::set<int32_t> seen;
    for (int i = 0; i < 400; ++i) {
        Direct d("push 5; push 2; random; end");
        d.Run();
        seen.insert(d.Top());
    }
    EXPECT_EQ(seen, (std::set<int32_t>{2, 3, 4, 5}));
    // x, then the bounds: 1..5 without 3.
    Direct except("top: push 3; push 1; push 5; randomexcept; storelocal 0; pop; push 1; wait; jump top");
    // One context does all the draws here: each Run makes one turn of the loop and returns at the
    // wait. Every turn leaves the stack as it found it, since a single value left behind would
    // fill the 32 slots.
    std::set<int32_t> values;
    for (int i = 0; i < 10000; ++i) {
        except.Run();
        values.insert(except.State().locals[0]);
    }
    EXPECT_EQ(values, (std::set<int32_t>{1, 2, 4, 5}));
}

// ---- Script files played ------------------------------------------------------------------------

TEST_F(SndScriptTest, WaitResumesByTheClock)
{
    HSound h = Play("wait.snd", "push 250; wait; push 1; storelocal 0; pop; push 300000; wait");
    // SndGetStat(2) is the number of script contexts.
    EXPECT_EQ(SndGetStat(2), 1u);
    EXPECT_EQ(State(h).runs, 1u);
    // One millisecond short of the wait nothing may run; the next frame completes the 250 ms. The
    // long wait at the end of the script keeps the sound there for the checks that follow.
    Frame(249);
    EXPECT_EQ(State(h).runs, 1u);
    EXPECT_EQ(State(h).locals[0], 0);
    Frame(1);
    EXPECT_EQ(State(h).runs, 2u);
    EXPECT_EQ(State(h).locals[0], 1);
    EXPECT_TRUE(SndIsPlaying(h));
    HandleClose(h);   // a script sound goes with its handle
    EXPECT_EQ(SndGetStat(2), 0u);
}

TEST_F(SndScriptTest, WaitForSoundsPollsEvery500Ms)
{
    const std::u16string tone = MakeTone("scwait", 1.2);
    // With the tone in the cache it starts in the script's first run, so elapsed below measures
    // from the start of the sound.
    Preload(tone);
    HSound h = Play("waitfor.snd", "push 0; play; waitforsounds; push 1; storelocal 0; end", {tone});
    uint32_t elapsed = 0;
    // SndIsPlaying is asked first, because State fails the test for a sound that has gone. The
    // limit of 60000 ms turns a script that never goes on into a failure.
    while (SndIsPlaying(h) && State(h).locals[0] == 0 && elapsed < 60000) {
        // The first run counts as 1 and each poll adds one: at 1200 ms it is 1 + 2 = 3.
        EXPECT_EQ(State(h).runs, 1 + elapsed / 500) << elapsed;
        Frame(100);
        elapsed += 100;
    }
    // The 1.2 s tone ended, at the next 500 ms poll the script went on and
    // finished: the sound object is gone.
    EXPECT_GE(elapsed, 1500u);
    EXPECT_LT(elapsed, 60000u);
    EXPECT_EQ(elapsed % 500, 0u);
    EXPECT_FALSE(SndIsPlaying(h));
    HandleClose(h);
}

TEST_F(SndScriptTest, EndedScriptWithPlayingSoundsIsPolledEvery100Ms)
{
    const std::u16string tone = MakeTone("scpoll", 0.8);
    Preload(tone);
    HSound h = Play("ended.snd", "push 0; play; end", {tone});
    // The script has ended, but its sound object stays as long as the tone plays.
    EXPECT_EQ(State(h).pc, -1);
    uint32_t elapsed = 0;
    while (SndIsPlaying(h) && elapsed < 60000) {
        // An ended script still counts its polls as runs. Frames of 50 ms put every second check
        // between two polls: at 250 ms the count is 1 + 2 = 3.
        EXPECT_EQ(State(h).runs, 1 + elapsed / 100) << elapsed;
        EXPECT_EQ(State(h).sounds, 1u);
        Frame(50);
        elapsed += 50;
    }
    // Once its sound ended the next poll found nothing playing.
    EXPECT_GE(elapsed, 800u);
    EXPECT_LT(elapsed, 60000u);
    EXPECT_EQ(SndGetStat(0), 0u);
    EXPECT_EQ(SndGetStat(2), 0u);
    HandleClose(h);
}

TEST_F(SndScriptTest, StopFadesEverySoundOfTheScript)
{
    // Both tones are shorter than the fade plus the time to load, so they loop. The setduration is
    // repeated because a play puts the parameters back to their base.
    const std::u16string a = MakeTone("scloopa", 0.5), b = MakeTone("scloopb", 0.4);
    HSound h = Play("stop.snd", "push 0; setduration; push 0; play; push 0; setduration; push 1; play; push 100000; wait",
                    {a, b});
    UntilVoices(2);
    ASSERT_EQ(State(h).sounds, 2u);
    // Notes how many volumes each voice has been given so far, so that those added by the stop can
    // be told apart.
    std::map<SndVoice, size_t> before;
    device_.With([&] {
        for (const auto& [voice, record] : device_.voices) before[voice] = record.volumes.size();
    });
    const uint32_t fade = 400;
    SndStop(h, fade);
    // The sound and its voices leave the counts at once, while the fade's volume steps are looked
    // for only after the frames below.
    EXPECT_FALSE(SndIsPlaying(h));
    EXPECT_EQ(SndGetStat(0), 0u);
    EXPECT_EQ(SndGetStat(2), 0u);
    for (int i = 0; i < 12; ++i) Frame(SND_FADE_WAIT_MS);
    int faded = 0;
    device_.With([&] {
        for (const auto& [voice, record] : device_.voices) {
            const size_t added = record.volumes.size() - (before.count(voice) ? before[voice] : 0);
            if (added == 0) continue;
            ++faded;
            // The fade's steps from the sound's volume (0 mB) down to
            // silence over 400 ms.
            const size_t steps = fade / SND_FADE_WAIT_MS + 1;
            ASSERT_GE(added, steps);
            // Only the last entries are compared, one for each step of the fade. A share of 0.5
            // gives -602 mB. Below 0.01 the floor of -10000 applies, which also keeps log10 away
            // from 0.
            for (size_t i = 0; i < steps; ++i) {
                const double v = 1.0 - double(i * SND_FADE_WAIT_MS) / fade;
                const int32_t want = v < 0.01 ? -10000 : int32_t(2000.0 * std::log10(v));
                EXPECT_EQ(record.volumes[record.volumes.size() - steps + i], want) << i;
            }
        }
    });
    EXPECT_EQ(faded, 2);
    HandleClose(h);
}

TEST_F(SndScriptTest, ScriptValuesAreReadByGetValue)
{
    HSound h = Play("value.snd", "top: push 0x55; getvalue; storelocal 0; pop; push 100; wait; jump top");
    // A value nobody has set reads as 0.
    EXPECT_EQ(State(h).locals[0], 0);
    SndSetScriptValue(h, 0x55, 42);
    // The new value is seen only when the script's wait is over and its loop reads again.
    Frame(100);
    EXPECT_EQ(State(h).locals[0], 42);
    HandleClose(h);
}

TEST_F(SndScriptTest, RestartRunsEveryScriptFromItsStart)
{
    // Local 1 counts the starts and local 0 tells how far the script got: 1 before the first wait,
    // 2 after it. Without the endless duration the short tone would be over before the sounds are
    // counted.
    const std::u16string tone = MakeTone("screstart", 0.5);
    const char* source =
        "pushlocal 1; push 1; add; storelocal 1; pop; push 1; storelocal 0; pop;"
        "push 0; setduration; push 0; play; push 1000; wait; push 2; storelocal 0; pop; push 100000; wait";
    HSound h = Play("restart.snd", source, {tone});
    Frame(1000);
    EXPECT_EQ(State(h).locals[0], 2);
    EXPECT_EQ(State(h).sounds, 1u);
    SndRestart();
    ASSERT_FALSE(SndIsOff());
    EXPECT_TRUE(SndIsPlaying(h));
    // The restart keeps the handle but puts the context back to its beginning with cleared locals.
    // Nothing runs until the next update.
    EXPECT_EQ(State(h).pc, 0);
    EXPECT_EQ(State(h).locals[1], 0);
    EXPECT_EQ(State(h).sounds, 0u);
    EXPECT_EQ(SndGetStat(0), 0u);   // the loop it had started is gone
    Frame(0);
    EXPECT_EQ(State(h).locals[0], 1);
    EXPECT_EQ(State(h).locals[1], 1);   // ran once from the start, not twice
    EXPECT_EQ(State(h).sounds, 1u);
    HandleClose(h);
}

// The callback gets only a number, so the sound it acts on and the choice between stop and close
// are handed over in these globals.
HSound g_self = nullptr;
bool g_closeSelf = false;
// Called from inside the script's own run, so the context whose sound is stopped or closed here is
// still executing.
void StopSelf(uint32_t)
{
    if (g_closeSelf)
        HandleClose(g_self);
    else
        SndStop(g_self, 0);
}

TEST_F(SndScriptTest, HostCallbackMayStopOrCloseItsOwnScript)
{
    // The number is the one the script pushes before invokecallback.
    SndRegisterCallback(StopSelf, 0x77, 0);
    for (bool close : {false, true}) {
        SCOPED_TRACE(close);
        g_closeSelf = close;
        // The fixture's Play cannot be used, as it expects a context to be left after the first
        // run. SndPlay returns before the script runs, so g_self is set by the time the callback
        // needs it.
        const std::u16string path =
            sndasm::Write(close ? "selfclose.snd" : "selfstop.snd", "push 0x77; invokecallback; push 1000; wait");
        g_self = SndPlay(path.c_str(), 0);
        const HSound self = g_self;
        for (int i = 0; i < 100000 && SndObjectCount() > 0; ++i) Frame(1);
        EXPECT_EQ(SndGetStat(2), 0u);   // the sound went once its run returned
        EXPECT_EQ(SndObjectCount(), 0u);
        // In the other case the callback has already closed the handle, and it must not be touched
        // again.
        if (!close) {
            EXPECT_FALSE(SndIsPlaying(self));
            HandleClose(self);
        }
    }
    SndUnregisterCallback(0x77);
}

TEST_F(SndScriptTest, ScriptPlayingItselfStartsOneMoreAnUpdate)
{
    // The script names its own file. Two contexts exist after Play: the first and the one it
    // started, which does not run before the next update.
    HSound h = Play("selfplay.snd", "push 0; play; push 1000; wait", {u"selfplay.snd"});
    EXPECT_EQ(SndGetStat(2), 2u);
    for (uint32_t n = 3; n < 8; ++n) {
        Frame(0);
        EXPECT_EQ(SndGetStat(2), n);
    }
    HandleClose(h);   // each context releases the one it started
    EXPECT_EQ(SndGetStat(2), 0u);
}

TEST_F(SndScriptTest, StringsResolveInTheScriptsFolderAndOnlyAsRelativeNames)
{
    MakeTone("scfolder", 0.3);
    // The trace is on before the script runs, because the line with the resolved path is written
    // at its play.
    SndScriptSetTrace(true);
    HSound h = Play("folder.snd", "push 0; play; push 100000; wait", {u"scfolder.mp3"});
    SndScriptSetTrace(false);
    EXPECT_EQ(State(h).sounds, 1u);
    EXPECT_TRUE(Logged("2D SndFile(" + mp3test::Path("scfolder.mp3") + ")"));
    // A voice appears only once the file has been read and decoded, so the name led to the real
    // tone.
    UntilVoices(1);
    EXPECT_FALSE(Logged("not found"));
    HandleClose(h);

    const std::filesystem::path folder = mp3test::Folder();
    // The first three names lead to the tone that was just made, so it is their form that gets
    // them refused and not the lack of a file.
    const std::vector<std::u16string> refused = {
        U16(mp3test::Path("scfolder.mp3")),                                   // absolute
        U16("../" + folder.filename().string() + "/scfolder.mp3"),            // leaves the folder
        u"sub\\..\\scfolder.mp3",
        u"C:scfolder.mp3",
        u"\\scfolder.mp3",
    };
    int n = 0;
    for (const std::u16string& name : refused) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        // Otherwise the message for the previous name would satisfy the check for this one.
        sndlog::Clear();
        HSound r = Play("refused" + std::to_string(n++) + ".snd", "push 0; play; push 100000; wait", {name});
        EXPECT_EQ(State(r).sounds, 0u);
        // The play marks the script as failed, but the script goes on to its wait, which is why
        // its state can still be read.
        EXPECT_TRUE(State(r).failed);
        EXPECT_TRUE(Logged("is not a relative name"));
        HandleClose(r);
    }
}

TEST_F(SndScriptTest, CategoryChannelAndMusic)
{
    // The core is shut down so that the new categories are loaded before it starts, the same order
    // as in the client's start-up.
    SndShutdown();
    SndLoadCategories(SndTestWriteProfile("sccat.ini",
                                          "[default]\r\n[music]\r\nSoundType = 3\r\n"
                                          "[voice]\r\nSoundType = 2\r\n3DMode = 1\r\n")
                          .c_str());
    SndStartup(7);
    Frame(0);
    MakeTone("scmusic", 0.5);
    // The category's SoundType becomes the channel.
    HSound h = Play("cat.snd",
                    "push " + Hex(SndCategoryKey(u"voice")) + "; setcategory; push 1000; wait;"
                    "push " + Hex(SndCategoryKey(u"music")) + "; setcategory; push 1000; wait;"
                    "push 0; play; push 100000; wait",
                    {u"scmusic.mp3"});
    // This pointer is kept across the frames and shows the record as the script changes it. It
    // must not be used after the handle is closed.
    const SndPlayParams* p = SndScriptTestParams(SndTestScriptOf(h));
    EXPECT_EQ(p->flags & 0xF, 2u);
    EXPECT_TRUE(p->flags & SND_PLAY_CATEGORY);
    EXPECT_EQ(p->categoryKey, SndCategoryKey(u"voice"));
    Frame(1000);
    EXPECT_EQ(p->flags & 0xF, 3u);
    // A play on channel 3 opens the music.
    Frame(1000);
    EXPECT_TRUE(State(h).music);
    // Music is tracked apart from the script's sample sounds, so this count stays at 0.
    EXPECT_EQ(State(h).sounds, 0u);
    EXPECT_EQ(SndMusicCount(), 1u);
    EXPECT_EQ(p->flags, 1u);   // back to the base flags
    HandleClose(h);
}

TEST_F(SndScriptTest, CategoryThreeDModeReachesTheFirstPlay)
{
    SndShutdown();
    SndLoadCategories(SndTestWriteProfile("sc3d.ini", "[default]\r\n3DMode = 2\r\nMinSounds = 9\r\nMaxSounds = 9\r\n").c_str());
    SndStartup(7);
    Frame(0);
    // This context plays nothing, to show the state before any play: 3 stands for a mode not yet
    // decided.
    Direct idle("push 1000; wait");
    idle.Run();
    EXPECT_EQ(idle.State().mode3d, 3u);   // taken at the first play
    MakeTone("sc3dtone", 2.0);
    HSound h = Play("mode3d.snd", "push 0; play; push 0; play; push 100000; wait", {u"sc3dtone.mp3"});
    // The first play has replaced the 3 with the default category's 3DMode.
    EXPECT_EQ(State(h).mode3d, 2u);
    UntilVoices(2);
    std::vector<uint32_t> flags;
    device_.With([&] {
        for (const auto& [voice, record] : device_.voices)
            for (uint32_t f : record.playFlags) flags.push_back(f & 0x1C00);
    });
    // The voices are not kept in the order of the plays, so the flags are sorted before the
    // comparison.
    std::sort(flags.begin(), flags.end());
    EXPECT_EQ(flags, (std::vector<uint32_t>{0, 0xC00}));   // 3-D movable once; no range with a range of 0
    HandleClose(h);
}

TEST_F(SndScriptTest, ScriptSoundForwardsVolumePositionAndLevel)
{
    // A loud square wave, long enough to outlast the 400 ms of metering below, so that the level
    // is clearly above the threshold.
    mp3test::Encode({"scmeter", 22050, 1, "synth 2 square 150 gain -1", "-b 64"});
    const Vec3 start{100, 0, 0};
    const std::u16string path = sndasm::Write(
        "forward.snd", "wantlevelmeter; push 2; set3dmode; push 0; play; push 100000; wait", {u"scmeter.mp3"});
    HSound h = SndPlay3d(path.c_str(), SND_PLAY_MOVABLE, &start, 0);
    UntilVoices(1);
    // The level is read over 20 frames and the highest is kept, since a single reading may come
    // before the meter has seen any sound.
    float highest = 0.0f;
    for (int i = 0; i < 20; ++i) {
        Frame(20);
        highest = std::max(highest, SndGetSoundLevel(h));
    }
    EXPECT_GT(highest, 0.3f);   // the level meter of the sound the script started
    // Counts the voices whose record passes the test. Both uses look at the last value given to
    // the voice and expect exactly one voice to have it.
    auto voicesWith = [&](auto test) {
        return device_.With([&] {
            int n = 0;
            for (const auto& [voice, record] : device_.voices)
                if (test(record)) ++n;
            return n;
        });
    };
    // Volume and position are set on the script's handle, yet must arrive at the voice of the
    // sound it started. Half volume is 2000 log10(0.5) = -602 mB.
    SndSetVolume(h, 0.5f);
    EXPECT_EQ(voicesWith([](const RecordingDevice::VoiceRecord& r) {
                  return !r.volumes.empty() && r.volumes.back() == -602;
              }),
              1);
    const Vec3 moved{300, 50, 0};
    SndSetPosition(h, &moved);
    EXPECT_EQ(voicesWith([&](const RecordingDevice::VoiceRecord& r) {
                  return !r.positions.empty() && r.positions.back().x == moved.x && r.positions.back().y == moved.y;
              }),
              1);
    HandleClose(h);
}

TEST_F(SndScriptTest, PostedValueSelectsTheReverbPreset)
{
    // The presets are loaded while the core is down and numbered in the order of the file: cave is
    // 0 and plain is 1.
    SndShutdown();
    SndLoadEnvironments(SndTestWriteProfile("screverb.ini", "[cave]\r\nRoomEffect = -500\r\n[plain]\r\n").c_str());
    SndStartup(7);
    SndSetEaxEnabled(true);
    Frame(0);
    for (int32_t preset : {1, 0}) {
        SCOPED_TRACE(preset);
        HSound h = Play("post" + std::to_string(preset) + ".snd", "push " + std::to_string(preset) + "; postvalue; push 100000; wait");
        Frame(200);
        // Preset 0 has the -500 from the file. Preset 1 gives no RoomEffect and so shows the
        // default of -1000.
        EXPECT_EQ(SndReverbCurrent()->words[0].i, preset == 1 ? -1000 : -500);
        HandleClose(h);
        Frame(200);
    }
}

} // namespace

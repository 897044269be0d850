// The FMOD device on the recording FakeHostFmod: the start-up sequence and
// its table of settings, the driver report, sound creation, voices and
// their channels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/SndFmod.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndTestFiles.h"
#include "Host/Audio/Fake/FakeHostFmod.h"
#include "Host/Audio/HostAudioTest.h"
#include "Host/HostClock.h"

namespace {

using sndfiles::PcmFormat;

using sndlog::Logged;
using sndlog::Sink;

// Checks what g_fmodDevice asks of FMOD by running it on a fake that records calls as text. The
// fixture installs the fake before the device is initialised, and tests clear the recorded calls,
// act on the device and compare the text or the fake's sound and channel state. The device is one
// global object, so its settings outlast a test unless they are put back. The crash-report test
// uses no fixture and runs in a child process on the loopback device.
int g_window;

class SndFmodTest : public ::testing::Test {
protected:
    // The window is set here because Init refuses to run without one.
    void SetUp() override
    {
        sndlog::Clear();
        LogAddSink(Sink);
        SndTestReset();
        SndSetWindow(&g_window);
        fake_.Install();
    }
    // Shutdown comes before Uninstall so that its calls still reach the fake. Stereo speakers and
    // the EAX limit go back to 0 and 3, since the global device would carry a test's values into
    // the next one.
    void TearDown() override
    {
        g_fmodDevice.Shutdown();
        g_fmodDevice.SetStereoSpeakers(0);
        g_fmodDevice.SetMaxEaxLevel(3);
        fake_.Uninstall();
        SndTestReset();
        LogRemoveSink(Sink);
    }
    // Clears the calls made by Init and Set3dParams, so a test sees only what it causes itself.
    // The distances set here, 0.3 and 100 with a factor of 1080, are the ones the 3D test counts
    // on.
    void Start()
    {
        ASSERT_TRUE(g_fmodDevice.Init());
        g_fmodDevice.Set3dParams(1.0f, 0.3f, 100.0f, 1080.0f);
        fake_.ClearCalls();
    }
    // Always mono at 44100 Hz, filled with the byte 7. The result is null when the device could
    // not create the sound.
    SndVoice Make(uint32_t flags, uint32_t bytes = 4096)
    {
        const SndWaveFormat format = PcmFormat(1, 44100);
        std::vector<uint8_t> data(bytes, 7);
        return g_fmodDevice.CreateSound(flags, &format, bytes, data.data());
    }
    // Pan, pitch, range and position are filled in whatever the flags are, so a test can see that
    // the device sends only those the flags ask for. With flags 0 just the volume goes out.
    void Play(SndVoice voice, uint32_t flags, int32_t volume = 0)
    {
        SndPlayParams params;
        params.flags = flags;
        params.effectiveVolume = volume;
        params.pan = -0.5f;
        params.pitch = 2.0f;
        params.range = 10.0f;
        params.position = {1, 2, 3};
        const SndWaveFormat format = PcmFormat(1, 44100);
        g_fmodDevice.PlaySound(&params, &format, voice);
    }

    FakeHostFmod fake_;
};

TEST_F(SndFmodTest, InitCallsInOrderAndSettingsTable)
{
    // One row is a set of inputs (driver caps, quality, values, speaker wishes) and the settings
    // that Init must then send.
    struct Case {
        const char* name;
        uint32_t caps;           // driver 0's caps
        int32_t quality;
        std::vector<uint32_t> values;
        bool stereo;
        HostFmodSpeakerMode driverMode;
        int32_t buffers;
        int32_t output;          // -1: not set
        int32_t speakerMode;     // -1: not set
    };
    // The rows also fix which input wins. Emulated hardware gets 10 buffers although fast buffers
    // are asked for, and fast buffers give 4 even at quality 0. Stereo speakers override a 7.1
    // driver, and SND_VALUE_KEEP_SPEAKERS drops the setSpeakerMode call altogether.
    const std::vector<Case> cases = {
        {"quality 1", 0, 1, {}, false, HOST_FMOD_SPEAKERMODE_5POINT1, 8, -1, HOST_FMOD_SPEAKERMODE_5POINT1},
        {"quality 2", 0, 2, {}, false, HOST_FMOD_SPEAKERMODE_STEREO, 6, -1, HOST_FMOD_SPEAKERMODE_STEREO},
        {"quality 3", 0, 3, {}, false, HOST_FMOD_SPEAKERMODE_STEREO, 4, -1, HOST_FMOD_SPEAKERMODE_STEREO},
        {"emulated", HOST_FMOD_CAPS_HARDWARE_EMULATED, 3, {SND_VALUE_FAST_BUFFERS}, false,
         HOST_FMOD_SPEAKERMODE_STEREO, 10, -1, HOST_FMOD_SPEAKERMODE_STEREO},
        {"sndfastbuf", 0, 0, {SND_VALUE_FAST_BUFFERS}, false, HOST_FMOD_SPEAKERMODE_STEREO, 4, -1,
         HOST_FMOD_SPEAKERMODE_STEREO},
        {"sndwinmm", 0, 4, {SND_VALUE_WINMM}, false, HOST_FMOD_SPEAKERMODE_STEREO, 10, 7, HOST_FMOD_SPEAKERMODE_STEREO},
        {"sndasio", 0, 2, {SND_VALUE_ASIO}, false, HOST_FMOD_SPEAKERMODE_STEREO, 6, 10, HOST_FMOD_SPEAKERMODE_STEREO},
        {"stereo speakers", 0, 2, {}, true, HOST_FMOD_SPEAKERMODE_7POINT1, 6, -1, HOST_FMOD_SPEAKERMODE_STEREO},
        {"keep speakers", 0, 2, {SND_VALUE_KEEP_SPEAKERS}, false, HOST_FMOD_SPEAKERMODE_7POINT1, 6, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_fmodDevice.Shutdown();
        // Each row installs a fake of its own, so its call list starts empty and holds one whole
        // Init.
        fake_.Uninstall();
        FakeHostFmod fake;
        fake.drivers = {{"Primary Sound Driver", c.caps, 100, 200000, c.driverMode},
                        {"OpenAL Soft", c.caps, 100, 200000, c.driverMode}};
        fake.Install();
        // The window, quality and values follow the reset, so they are the row's own when Init
        // reads them.
        SndTestReset();
        SndSetWindow(&g_window);
        SndSetQuality(c.quality);
        for (uint32_t key : c.values) SndSetValue(key, 1);
        g_fmodDevice.SetStereoSpeakers(c.stereo ? 1 : 0);
        ASSERT_TRUE(g_fmodDevice.Init());
        // Driver 0's caps are asked for twice: once in the report over all drivers, and once more
        // to choose the settings.
        std::vector<std::string> expected = {"System_Create()", "getNumDrivers()", "getDriverInfo(0)",
                                             "getDriverCaps(0)", "getDriverInfo(1)", "getDriverCaps(1)",
                                             "setSoftwareChannels(128)", "getDriverCaps(0)"};
        if (c.speakerMode >= 0) expected.push_back("setSpeakerMode(" + std::to_string(c.speakerMode) + ")");
        // Speaker mode, buffer size and output have to reach FMOD before init, so their place in
        // the list matters as much as their values.
        expected.push_back("setDSPBufferSize(1024, " + std::to_string(c.buffers) + ")");
        if (c.output >= 0) expected.push_back("setOutput(" + std::to_string(c.output) + ")");
        expected.push_back("init(128, 0)");
        expected.push_back("getHardwareChannels()");
        EXPECT_EQ(fake.Calls(), expected);
        g_fmodDevice.Shutdown();
        g_fmodDevice.SetStereoSpeakers(0);
        fake.Uninstall();
    }
    // The fixture's fake goes back in, because TearDown uninstalls it.
    fake_.Install();
}

TEST_F(SndFmodTest, InitFailuresRetryOnceInStereoAndNeedAWindow)
{
    // A failing first init retries once in stereo.
    fake_.drivers[0].speakerMode = fake_.drivers[1].speakerMode = HOST_FMOD_SPEAKERMODE_5POINT1;
    // One failure only, so the second init succeeds and Init as a whole still returns true.
    fake_.FailNext("init");
    ASSERT_TRUE(g_fmodDevice.Init());
    std::vector<std::string> calls = fake_.Calls();
    // Guards the end() - 4 below.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string> {"init(128, 0) failed 100", "setSpeakerMode(2)", "init(128, 0)",
                                         "getHardwareChannels()"}));
    // Still the layout of a 5.1 driver although the retry went to stereo: it reports what the
    // driver says, not the mode that was set.
    EXPECT_EQ(g_fmodDevice.GetSpeakerLayout(), 3u);
    g_fmodDevice.Shutdown();
    EXPECT_FALSE(Logged("Unable to initialize FMod."));

    // Two failures, or any failing step: logged, 0, the system released.
    for (const char* method : {"init", "setSoftwareChannels", "getHardwareChannels", "System_Create"}) {
        SCOPED_TRACE(method);
        sndlog::Clear();
        fake_.ClearCalls();
        // Two failures are needed for init, which would get through on its retry after a single
        // one.
        fake_.FailNext(method, HOST_FMOD_ERR_FAKE, 2);
        EXPECT_FALSE(g_fmodDevice.Init());
        EXPECT_TRUE(Logged("Unable to initialize FMod."));
        const std::vector<std::string> methods = fake_.Methods();
        // When System_Create itself fails there is no system to release.
        if (std::string(method) != "System_Create") {
            EXPECT_EQ(methods.back(), "release");
        }
    }

    // Without a game window nothing is created.
    SndSetWindow(nullptr);
    fake_.ClearCalls();
    EXPECT_FALSE(g_fmodDevice.Init());
    // The empty list shows that the window is checked before the first FMOD call.
    EXPECT_TRUE(fake_.Calls().empty());
}

TEST_F(SndFmodTest, DriverReportNamesTheDeviceLikeThePrimaryDriver)
{
    // The fields from device on are the expected results: the name, the EAX level found, the level
    // after the limit, and the speaker layout.
    struct Case {
        const char* name;
        std::vector<FakeHostFmod::Driver> drivers;
        int32_t maxEax;
        const char* device;
        uint32_t detected, effective, layout;
    };
    const uint32_t eax4 = HOST_FMOD_CAPS_REVERB_EAX4 | HOST_FMOD_CAPS_REVERB_EAX2;
    // The device named is the first other driver whose caps, frequencies and speaker mode equal
    // those of the primary. In the first row Card A differs and Card B comes before Card C. Its
    // EAX level 4 is cut to 3 by the limit. The layout follows driver 0 rather than the match:
    // Card A is stereo, hence 0. Without a match the name is unknown and both levels are 0, even
    // if a driver has EAX caps.
    const std::vector<Case> cases = {
        {"first equal one",
         {{"Card A", 0, 100, 48000, HOST_FMOD_SPEAKERMODE_STEREO},
          {"Primary Sound Driver", eax4, 100, 48000, HOST_FMOD_SPEAKERMODE_SURROUND},
          {"Card B", eax4, 100, 48000, HOST_FMOD_SPEAKERMODE_SURROUND},
          {"Card C", eax4, 100, 48000, HOST_FMOD_SPEAKERMODE_SURROUND}},
         3, "Card B", 4, 3, 0},
        {"eax 3 under max 5", {{"Primary Sound Driver", HOST_FMOD_CAPS_REVERB_EAX3, 100, 48000, HOST_FMOD_SPEAKERMODE_5POINT1},
                               {"Card", HOST_FMOD_CAPS_REVERB_EAX3, 100, 48000, HOST_FMOD_SPEAKERMODE_5POINT1}},
         5, "Card", 3, 3, 3},
        {"eax 2, 7.1", {{"Primary Sound Driver", HOST_FMOD_CAPS_REVERB_EAX2, 100, 48000, HOST_FMOD_SPEAKERMODE_7POINT1},
                        {"Card", HOST_FMOD_CAPS_REVERB_EAX2, 100, 48000, HOST_FMOD_SPEAKERMODE_7POINT1}},
         3, "Card", 2, 2, 4},
        {"frequency differs", {{"Primary Sound Driver", 0, 100, 48000, HOST_FMOD_SPEAKERMODE_SURROUND},
                               {"Card", 0, 100, 44100, HOST_FMOD_SPEAKERMODE_SURROUND}},
         3, "Unknown Device", 0, 0, 2},
        {"no primary", {{"Card", eax4, 100, 48000, HOST_FMOD_SPEAKERMODE_STEREO}}, 3, "Unknown Device", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.drivers = c.drivers;
        // Set before Init, which works out the effective level from it.
        g_fmodDevice.SetMaxEaxLevel(c.maxEax);
        ASSERT_TRUE(g_fmodDevice.Init());
        EXPECT_STREQ(g_fmodDevice.GetDeviceName(), c.device);
        EXPECT_STREQ(g_fmodDevice.GetVendorName(), "Unknown Vendor");
        EXPECT_EQ(g_fmodDevice.DetectedEaxLevel(), c.detected);
        EXPECT_EQ(g_fmodDevice.GetEaxLevel(), c.effective);
        EXPECT_EQ(g_fmodDevice.GetSpeakerLayout(), c.layout);
        EXPECT_EQ(g_fmodDevice.DriverCount(), int32_t(c.drivers.size()));
        g_fmodDevice.Shutdown();
    }
}

TEST_F(SndFmodTest, CreateSoundModesAndTheZeroBlock)
{
    Start();
    const uint32_t base = HOST_FMOD_OPENRAW | HOST_FMOD_OPENMEMORY | HOST_FMOD_SOFTWARE;
    // A timed or streaming sound loops without SND_FLAG_LOOP, while a 3D sound needs that flag to
    // loop.
    const struct {
        uint32_t flags, mode;
    } cases[] = {
        {0, base | HOST_FMOD_LOOP_OFF | HOST_FMOD_2D},
        {SND_FLAG_LOOP, base | HOST_FMOD_LOOP_NORMAL | HOST_FMOD_2D},
        {SND_FLAG_TIMED, base | HOST_FMOD_LOOP_NORMAL | HOST_FMOD_2D},
        {SND_FLAG_STREAM, base | HOST_FMOD_LOOP_NORMAL | HOST_FMOD_2D},
        {SND_FLAG_3D, base | HOST_FMOD_LOOP_OFF | HOST_FMOD_3D | HOST_FMOD_3D_WORLDRELATIVE},
        {SND_FLAG_3D | SND_FLAG_LOOP, base | HOST_FMOD_LOOP_NORMAL | HOST_FMOD_3D | HOST_FMOD_3D_WORLDRELATIVE},
    };
    // The fake numbers sounds from 1 in the order of creation. The six rows take 1 to 6, so the
    // streams further down are sounds 7 and 8.
    uint32_t number = 0;
    for (const auto& c : cases) {
        SndVoice voice = Make(c.flags);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(fake_.SoundMode(++number), c.mode) << std::hex << c.flags;
        g_fmodDevice.ReleaseSound(voice);
    }
    const SndWaveFormat stereo = PcmFormat(2, 22050);
    fake_.ClearCalls();
    // Null data asks for silence, which comes from a shared block of zeros. The length used here
    // is the largest that block can serve.
    SndVoice stream = g_fmodDevice.CreateSound(SND_FLAG_STREAM, &stereo, FMOD_ZERO_BLOCK_BYTES, nullptr);
    ASSERT_NE(stream, nullptr);
    // data=yes although null was passed, since the device hands over its zeros. Mode 0x184a is the
    // base with LOOP_NORMAL and 2D, as in the stream row above.
    EXPECT_EQ(fake_.Calls()[0], "createSound(mode=0x184a, length=1411200, channels=2, rate=22050, format=2, data=yes)"
                                " -> sound7");
    // Written through a lock, then a new stream starts from zeros again.
    void* region = nullptr;
    uint32_t count = 0;
    // The second region may be null here because 4096 bytes from offset 0 do not reach the end of
    // the buffer.
    ASSERT_TRUE(g_fmodDevice.LockSound(stream, 0, 4096, &region, &count, nullptr, nullptr));
    std::memset(region, 0x5A, count);
    g_fmodDevice.UnlockSound(stream, region, count, nullptr, 0);
    EXPECT_EQ(fake_.SoundBytes(7)[100], 0x5A);
    SndVoice second = g_fmodDevice.CreateSound(SND_FLAG_STREAM, &stereo, 8192, nullptr);
    ASSERT_NE(second, nullptr);
    // All zeros shows that the write went to the first stream's own memory and not into the shared
    // block.
    EXPECT_EQ(fake_.SoundBytes(8), std::vector<uint8_t>(8192, 0));
    g_fmodDevice.ReleaseSound(stream);
    g_fmodDevice.ReleaseSound(second);
    EXPECT_EQ(fake_.LiveSounds(), 0u);

    // A failing createSound gives no voice.
    fake_.FailNext("createSound");
    EXPECT_EQ(Make(0), nullptr);
}

TEST_F(SndFmodTest, StreamBufferAboveTheZeroBlockIsAnAssertion)
{
    Start();
    const SndWaveFormat stereo = PcmFormat(2, 44100);
    // One byte over the limit is enough. The call runs in a child process, so the device in this
    // process stays usable for TearDown.
    EXPECT_DEATH(g_fmodDevice.CreateSound(SND_FLAG_STREAM, &stereo, FMOD_ZERO_BLOCK_BYTES + 1, nullptr), "");
}

TEST_F(SndFmodTest, VoicesShareTheirSoundAndNeedAChannel)
{
    Start();
    SndVoice a = Make(0);
    ASSERT_NE(a, nullptr);
    fake_.ClearCalls();
    // Without a channel: nothing is sent, nothing plays.
    g_fmodDevice.SetSoundVolume(a, -100);
    g_fmodDevice.SetPan(a, 0.5f);
    g_fmodDevice.SetFrequency(a, 22050);
    g_fmodDevice.PlayOnce(a);
    const Vec3 where {1, 1, 1};
    g_fmodDevice.SetSoundPosition(a, &where);
    uint32_t position = 99;
    EXPECT_FALSE(g_fmodDevice.IsPlaying(a));
    EXPECT_FALSE(g_fmodDevice.GetPlayPosition(a, &position));
    g_fmodDevice.SetEnvironment(nullptr);
    g_fmodDevice.SetSoundEax(a, nullptr);
    EXPECT_TRUE(fake_.Calls().empty());

    // The copy is a new voice on the same FMOD sound, which is why both plays below name sound1.
    SndVoice b = g_fmodDevice.DuplicateSound(a);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // The voice has its own count: 2 after this call and 1 after the release that follows, so b is
    // still alive for Play.
    EXPECT_EQ(g_fmodDevice.AddRefSound(b), 2u);
    g_fmodDevice.ReleaseSound(b);
    Play(a, 0, -600);
    Play(b, SND_FLAG_LOOP | SND_FLAG_PAN | SND_FLAG_PITCH, -12000);
    // Channels start paused and are released last, so nothing is heard before the settings are in.
    // -600 gives 10^(-600/2000) = 0.501187. -12000 would give 1e-06 but is held at the floor of
    // 1e-05. Pitch 2 doubles 44100 to 88200.
    EXPECT_EQ(fake_.Calls(), (std::vector<std::string> {
                                 "playSound(-1, sound1, paused) -> channel0.1", "channel0.1.setVolume(0.501187)",
                                 "channel0.1.setPaused(false)", "playSound(-1, sound1, paused) -> channel1.1",
                                 "channel1.1.setVolume(1e-05)", "channel1.1.setLoopCount(-1)",
                                 "channel1.1.setPan(-0.5)", "channel1.1.setFrequency(88200)",
                                 "channel1.1.setPaused(false)"}));
    const HostFmodChannel ca = g_fmodDevice.VoiceChannel(a);
    const HostFmodChannel cb = g_fmodDevice.VoiceChannel(b);
    fake_.SetPosition(ca, 1234);
    ASSERT_TRUE(g_fmodDevice.GetPlayPosition(a, &position));
    EXPECT_EQ(position, 1234u);
    EXPECT_TRUE(g_fmodDevice.IsPlaying(a));
    // The channel ends on the fake's side without a call from the device, and IsPlaying has to
    // notice it.
    fake_.EndChannel(ca);
    EXPECT_FALSE(g_fmodDevice.IsPlaying(a));   // a one-shot that ended

    // Releasing one leaves the other playing; the last frees the sound.
    g_fmodDevice.ReleaseSound(a);
    EXPECT_EQ(fake_.LiveSounds(), 1u);
    EXPECT_TRUE(g_fmodDevice.IsPlaying(b));
    fake_.ClearCalls();
    // A loop count of 0 lets the current pass finish without starting another.
    g_fmodDevice.PlayOnce(b);
    g_fmodDevice.ReleaseSound(b);
    EXPECT_EQ(fake_.LiveSounds(), 0u);
    EXPECT_FALSE(fake_.Channel(cb).exists);
    const std::vector<std::string> calls = fake_.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "channel1.1.setLoopCount(0)");
    // The sound is released before the channel is stopped. Releasing it already ends the channel,
    // so the stop meets a handle that is no longer valid and must tolerate that.
    EXPECT_EQ(calls[1], "sound1.release()");
    // rfind with position 0 tests for a prefix, as the recorded text goes on after the call with
    // its result.
    EXPECT_EQ(calls[2].rfind("channel1.1.stop()", 0), 0u);   // a stale handle by now
}

TEST_F(SndFmodTest, ThreeDVoicesAndTheListener)
{
    Start();
    SndVoice near = Make(SND_FLAG_3D | SND_FLAG_LOOP);
    SndVoice ranged = Make(SND_FLAG_3D | SND_FLAG_LOOP);
    Play(near, SND_FLAG_3D | SND_FLAG_LOOP);
    Play(ranged, SND_FLAG_3D | SND_FLAG_LOOP | SND_FLAG_RANGE);
    FakeHostFmod::ChannelState a = fake_.Channel(g_fmodDevice.VoiceChannel(near));
    FakeHostFmod::ChannelState b = fake_.Channel(g_fmodDevice.VoiceChannel(ranged));
    // Without SND_FLAG_RANGE the distances scale with the device's 1080, giving 324 and 108000.
    // With the flag they scale with the range of 10 from Play, giving 3 and 1000.
    EXPECT_FLOAT_EQ(a.minDistance, 0.3f * 1080.0f);
    EXPECT_FLOAT_EQ(a.maxDistance, 100.0f * 1080.0f);
    EXPECT_FLOAT_EQ(b.minDistance, 0.3f * 10.0f);
    EXPECT_FLOAT_EQ(b.maxDistance, 100.0f * 10.0f);
    EXPECT_EQ(a.position3d.z, 3.0f);
    fake_.ClearCalls();
    const Vec3 pos {5, 6, 7};
    const Vec3 facing {0, 1, 0};
    g_fmodDevice.UpdateListener(&pos, &facing);
    g_fmodDevice.Update();
    g_fmodDevice.SetSoundPosition(near, &pos);
    g_fmodDevice.Set3dParams(2.0f, 0.1f, 10.0f, 100.0f);
    const std::vector<std::string> calls = fake_.Calls();
    // Exactly four calls, so the new 3D parameters are not sent again to the two channels already
    // playing.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "set3DListenerAttributes(0, (5, 6, 7), (0, 0, 0), (0, 1, 0), (0, 0, -1))");
    EXPECT_EQ(calls[1], "update()");
    EXPECT_EQ(calls[2].rfind("channel0.1.set3DAttributes((5, 6, 7), (0, 0, 0))", 0), 0u);
    // The first parameter, 2, arrives as the last argument, FMOD's rolloff scale.
    EXPECT_EQ(calls[3], "set3DSettings(1, 0.0254, 2)");
    g_fmodDevice.ReleaseSound(near);
    g_fmodDevice.ReleaseSound(ranged);
}

// The crash-report section, read from a crash report's text.
TEST(SndFmodReport, SectionIsWrittenOncePerProcess)
{
    // Needs a process of its own: the crash path ends it, and the section is written once per
    // process, so earlier starts of the device would spoil the count.
    EXPECT_EXIT(
        {
            HostAudioTestUseLoopback(true);
            static int window;
            SndSetWindow(&window);
            for (int i = 0; i < 2; ++i) {
                // Code 3 tells a failed start apart from the code 1 that the assertion path is
                // expected to give.
                if (!g_fmodDevice.Init()) std::_Exit(3);
                // The device is started and shut down twice, so a section added by each Init would
                // show up two times.
                g_fmodDevice.Shutdown();
            }
            EdSetCrashDialogHook([](const char*, const char*, const char*, int, uint32_t, char* report) {
                const std::string text(report);
                const std::string title = "*--> DirectSound Device Info <--*\r\n";
                const size_t at = text.find(title);
                // The search goes on from at + 1 and so finds a second copy if there is one.
                const bool once = at != std::string::npos && text.find(title, at + 1) == std::string::npos;
                std::string body = at == std::string::npos ? "" : text.substr(at + title.size(), 200);
                // Line ends become the letters R and N, which keeps the body on one line and lets
                // the expected pattern name them.
                for (char& ch : body) {
                    if (ch == '\r') ch = 'R';
                    if (ch == '\n') ch = 'N';
                }
                // Goes to stderr because that is the stream EXPECT_EXIT matches against.
                std::fprintf(stderr, "once=%d body=%s\n", once ? 1 : 0, body.c_str());
            });
            EdAssert("report", "SndFmodTest", 1);
        },
        ::testing::ExitedWithCode(1),
        "once=1 body=3D channels  = 0RN2D channels  = 0RNEAX support  = NoneRNDevice count = 2RN");
}

} // namespace

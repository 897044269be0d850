// The DirectSound device on the recording FakeHostDsound: start-up and its
// variants, EAX detection and records, failures and faults, voices and
// their hardware copies, and the crash-report section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/SndDsound.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndTestFiles.h"
#include "Host/Audio/Fake/FakeHostDsound.h"
#include "Host/HostSysInfo.h"

namespace {

using sndfiles::PcmFormat;

using sndlog::Logged;
using sndlog::Sink;

// Runs the global g_dsDevice against a fake DirectSound host that records calls, and checks the
// calls made, the state left in the fake's buffers, and the log. The fixture installs the fake
// before a test; afterwards it shuts the device down and resets its settings, because the device
// outlives the test. Tests set switches on fake_ before Init, or arm a single failure or fault
// just before the call that should meet it. The crash-report test runs in child processes, as its
// section is written once per process. Only the address of g_window matters: Init refuses to start
// on a null window.
int g_window;

// Matches a whole recorded line, so "SetCooperativeLevel(2)" would not match a line that ends in "
// refused".
bool Has(const std::vector<std::string>& calls, const std::string& line)
{
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}
// Counts the lines that begin with the prefix. rfind with position 0 can match only at the start
// of a line. Text after the prefix is ignored, so refused or failed calls count as well.
size_t CountPrefix(const std::vector<std::string>& calls, const std::string& prefix)
{
    return size_t(std::count_if(calls.begin(), calls.end(),
                                [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

class SndDsoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sndlog::Clear();
        LogAddSink(Sink);
        SndTestReset();
        SndSetWindow(&g_window);
        fake_.Install();
    }
    void TearDown() override
    {
        // Comes before Uninstall, so that the device releases its buffers while the fake that made
        // them is still installed. It also covers tests that end with the device running.
        g_dsDevice.Shutdown();
        // These settings live in the global device and would leak into the next test. For example,
        // DuplicatesByMode leaves a maximum of 2 hardware voices, and the speaker test leaves
        // stereo speakers on.
        g_dsDevice.SetStereoSpeakers(0);
        g_dsDevice.SetMaxEaxLevel(5);
        g_dsDevice.SetMaxHardwareVoices(256);
        g_dsDevice.ClearLost();
        fake_.Uninstall();
        SndTestReset();
        LogRemoveSink(Sink);
    }
    void Start()
    {
        ASSERT_TRUE(g_dsDevice.Init());
        // The 0.3 and 100 are factors on a sound's range. With the range of 10 that Play sends,
        // they give a minimum distance of 3 and a maximum of 1000.
        g_dsDevice.Set3dParams(1.0f, 0.3f, 100.0f, 1080.0f);
        fake_.ClearCalls();
    }
    // Voices made here share one mono 44100 Hz format, which is why recorded creations read
    // "1x44100x16", and Play passes the same format again. The flags alone decide what kind of
    // voice it is.
    SndVoice Make(uint32_t flags, uint32_t bytes = 4096)
    {
        const SndWaveFormat format = PcmFormat(1, 44100);
        std::vector<uint8_t> data(bytes, 7);
        return g_dsDevice.CreateSound(flags, &format, bytes, data.data());
    }
    // The three position coordinates differ, so a swapped or dropped axis shows up in the buffer's
    // state. The effective volume is given in the units the buffer stores: -600 arrives there as
    // -600.
    void Play(SndVoice voice, uint32_t flags, int32_t volume = 0)
    {
        SndPlayParams params;
        params.flags = flags;
        params.effectiveVolume = volume;
        params.pan = 0.5f;
        params.pitch = 2.0f;
        params.range = 10.0f;
        params.position = {1, 2, 3};
        const SndWaveFormat format = PcmFormat(1, 44100);
        g_dsDevice.PlaySound(&params, &format, voice);
    }
    FakeHostDsound fake_;
};

TEST_F(SndDsoundTest, StartUpSequence)
{
    ASSERT_TRUE(g_dsDevice.Init());
    const std::vector<std::string> calls = fake_.Calls();
    // Only the first 11 calls are compared in full. The eleventh is the first hardware probe, and
    // the probes after it repeat the same line. The primary's format is self-consistent: 2
    // channels x 2 bytes is a block of 4, and 44100 x 4 is 176400 bytes a second.
    const std::vector<std::string> head(calls.begin(), calls.begin() + 11);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "DirectSoundCreate8(null)",
                        "GetCaps()",
                        "GetSpeakerConfig()",
                        "SetCooperativeLevel(2)",
                        "CreateSoundBuffer(size=36, flags=0x11, bytes=0, format=null, alg=default) -> buffer1",
                        "buffer1.QueryInterface(listener)",
                        "listener.SetDistanceFactor(0.0254, deferred)",
                        "listener.SetRolloffFactor(1, deferred)",
                        "buffer1.SetFormat(2x44100x16, avg=176400, block=4)",
                        "buffer1.Play(looping)",
                        "CreateSoundBuffer(size=36, flags=0x100b4, bytes=16, format=1x44100x16, alg=default) -> buffer2",
                    }));
    // 64 hardware buffers of each kind (the 65th is refused), all released.
    EXPECT_EQ(g_dsDevice.Get3dChannels(), 64u);
    EXPECT_EQ(g_dsDevice.Get2dChannels(), 64u);
    // 64 granted probes and one refused make 65. Only one kind of probe carries these flags; if
    // the 2-D and 3-D probes shared them, the count would be about twice that.
    EXPECT_EQ(CountPrefix(calls, "CreateSoundBuffer(size=36, flags=0x100b4"), 65u);
    EXPECT_EQ(fake_.LiveBuffers(), 2u);   // the primary and the EAX probe
    EXPECT_EQ(g_dsDevice.GetEaxLevel(), 3u);
    EXPECT_EQ(g_dsDevice.EffectiveEaxLevel(), 3u);
    EXPECT_TRUE(g_dsDevice.HasListener());
    g_dsDevice.Shutdown();
    EXPECT_EQ(fake_.LiveBuffers(), 0u);
    EXPECT_EQ(fake_.DeviceRefs(), 0u);
}

// Each variant flips one switch of the fake, starts and stops the device, then puts the switch
// back so that variants do not combine. ClearCalls keeps the counts to one variant. It is left out
// before the last loop, which reads no calls.
TEST_F(SndDsoundTest, StartUpVariants)
{
    // No window: nothing is loaded.
    SndSetWindow(nullptr);
    EXPECT_FALSE(g_dsDevice.Init());
    EXPECT_TRUE(fake_.Calls().empty());
    SndSetWindow(&g_window);

    // 36-byte descriptions refused: one retry at 20, kept from then on.
    fake_.accept36 = false;
    ASSERT_TRUE(g_dsDevice.Init());
    std::vector<std::string> calls = fake_.Calls();
    EXPECT_EQ(CountPrefix(calls, "CreateSoundBuffer(size=36"), 1u);
    EXPECT_EQ(g_dsDevice.DescriptionSize(), 20u);
    EXPECT_EQ(g_dsDevice.Get3dChannels(), 64u);
    g_dsDevice.Shutdown();
    fake_.accept36 = true;
    fake_.ClearCalls();

    // Priority refused: the normal level, and the format is left alone.
    fake_.grantPriority = false;
    ASSERT_TRUE(g_dsDevice.Init());
    calls = fake_.Calls();
    EXPECT_TRUE(Has(calls, "SetCooperativeLevel(2) refused"));
    EXPECT_TRUE(Has(calls, "SetCooperativeLevel(1)"));
    // DirectSound lets an application change the primary buffer's format only at the priority
    // level or above, so the call must not be made after falling back to the normal level.
    EXPECT_EQ(CountPrefix(calls, "buffer1.SetFormat"), 0u);
    g_dsDevice.Shutdown();
    fake_.grantPriority = true;
    fake_.ClearCalls();

    // A refused 3-D primary: one without, and no listener.
    fake_.primary3d = false;
    ASSERT_TRUE(g_dsDevice.Init());
    calls = fake_.Calls();
    // The order is flags 0x11 at 36 bytes, 0x11 at 20, then 0x1 at 36. Since the retry at 20
    // failed as well, its size is not kept, and the plain primary is described with 36 bytes
    // again.
    EXPECT_EQ(CountPrefix(calls, "CreateSoundBuffer(size=36, flags=0x1, bytes=0"), 1u);
    EXPECT_EQ(CountPrefix(calls, "CreateSoundBuffer(size=20, flags=0x11,"), 1u);   // the one retry of the 3-D primary
    EXPECT_FALSE(g_dsDevice.HasListener());
    EXPECT_EQ(CountPrefix(calls, "listener."), 0u);
    g_dsDevice.Shutdown();
    fake_.primary3d = true;

    // Hardware counting stops at the first refusal or at 256.
    for (uint32_t offered : {0u, 5u, 300u}) {
        fake_.hardwareBuffers = offered;
        ASSERT_TRUE(g_dsDevice.Init());
        EXPECT_EQ(g_dsDevice.Get3dChannels(), std::min(offered, 256u)) << offered;
        EXPECT_EQ(g_dsDevice.Get2dChannels(), std::min(offered, 256u)) << offered;
        // With no hardware buffers there is no EAX probe, and the primary alone stays alive. With
        // 5 or 300 offered, the probe is the second live buffer, and the counting buffers are all
        // released.
        EXPECT_EQ(fake_.LiveBuffers(), offered ? 2u : 1u) << offered;
        g_dsDevice.Shutdown();
    }
}

TEST_F(SndDsoundTest, SpeakerLayoutsAndStereoSpeakers)
{
    // Each row is the host's speaker configuration and the layout expected from it. Configurations
    // 4, 1 and 2 share layout 0. The last row shows that only the low byte counts: 0x0506 gives 3,
    // just as 6 does.
    const uint32_t table[][2] = {{3, 1}, {5, 2}, {6, 3}, {7, 4}, {4, 0}, {1, 0}, {2, 0}, {0x0506, 3}};
    for (const auto& row : table) {
        fake_.speakerConfig = row[0];
        ASSERT_TRUE(g_dsDevice.Init());
        EXPECT_EQ(g_dsDevice.GetSpeakerLayout(), row[1]) << row[0];
        g_dsDevice.Shutdown();
    }
    fake_.ClearCalls();
    // Must be set before Init, which is where the speaker configuration is sent. The 4 expected
    // below is DirectSound's stereo configuration.
    g_dsDevice.SetStereoSpeakers(1);
    ASSERT_TRUE(g_dsDevice.Init());
    EXPECT_TRUE(Has(fake_.Calls(), "SetSpeakerConfig(4)"));
}

// The faults strike at different depths: before any buffer exists, at the primary's creation, and
// during EAX detection, when a listener has already been obtained. HasListener must be false even
// in that last case. Live buffers are not checked, because forgotten objects are still alive in
// the fake.
TEST_F(SndDsoundTest, FaultInInitIsCaughtAndFails)
{
    for (const char* method : {"GetCaps", "CreateSoundBuffer", "QuerySupport"}) {
        sndlog::Clear();
        fake_.FaultNext(method);
        EXPECT_FALSE(g_dsDevice.Init()) << method;
        EXPECT_TRUE(Logged("DirectSound initialization exception caught")) << method;
        EXPECT_FALSE(g_dsDevice.HasListener()) << method;
        // The objects are forgotten, not released: the next Init starts afresh.
        ASSERT_TRUE(g_dsDevice.Init()) << method;
        g_dsDevice.Shutdown();
    }
}

TEST_F(SndDsoundTest, EaxLevelsDetectedAndEffective)
{
    // The detected level is the lower of the card's level and the maximum, or 0 without property
    // sets. The effective level is the detected one capped at 3. So a level 5 card with a maximum
    // of 4 is detected as 4 and used as 3.
    struct Row {
        uint32_t card;
        int32_t max;
        bool sets;
        uint32_t detected, effective;
    } rows[] = {
        {3, 2, true, 2, 2}, {3, 5, true, 3, 3}, {4, 5, true, 4, 3}, {5, 5, true, 5, 3},
        {5, 4, true, 4, 3}, {2, 5, true, 2, 2}, {0, 5, true, 0, 0}, {3, 5, false, 0, 0},
    };
    for (const Row& r : rows) {
        fake_.eaxLevel = r.card;
        fake_.propertySets = r.sets;
        g_dsDevice.SetMaxEaxLevel(r.max);
        ASSERT_TRUE(g_dsDevice.Init());
        EXPECT_EQ(g_dsDevice.GetEaxLevel(), r.detected) << r.card << " " << r.max;
        EXPECT_EQ(g_dsDevice.EffectiveEaxLevel(), r.effective) << r.card << " " << r.max;
        g_dsDevice.Shutdown();
        EXPECT_EQ(fake_.LiveBuffers(), 0u);
    }
}

// A reverb record whose words are 1.0, 2.0, ... (integer words: -100, -200, ...).
SndReverbEnv NumberedReverb()
{
    SndReverbEnv env{};
    // Words 0, 1, 2, 7 and 16 are integers. As word i holds i + 1, or -100 times that, a value
    // found in a record names its source: 18.0 came from word 17, and -1700 from word 16.
    const bool integer[23] = {true, true, true, false, false, false, false, true, false, false, false, false,
                              false, false, false, false, true, false, false, false, false, false, false};
    for (int i = 0; i < 23; ++i) {
        if (integer[i]) env.words[i].i = -100 * (i + 1);
        else env.words[i].f = float(i + 1);
    }
    return env;
}

// Records mix integers and floats, so the tests decode the same bytes with both Floats and Ints
// and read each slot from the array of its own type. memcpy avoids alignment and aliasing trouble.
// An empty record gives an empty vector.
std::vector<float> Floats(const std::vector<uint8_t>& bytes)
{
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}
std::vector<int32_t> Ints(const std::vector<uint8_t>& bytes)
{
    std::vector<int32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

TEST_F(SndDsoundTest, ListenerRecordsInTheirOrder)
{
    const SndReverbEnv env = NumberedReverb();
    Start();
    // The EAX probe is the last buffer that Init creates, so the highest buffer number finds it.
    // Listener records are written through this buffer's property set.
    FakeHostDsound::BufferState* probe = fake_.Buffer(fake_.BufferCount());
    g_dsDevice.SetEnvironment(&env);
    // 112 bytes are 28 slots. All 23 environment words appear once, and the other five slots are
    // fixed: the 0 and 7.5 at the front, 5000, 250, and the flags 0x20. The 4 in slot 26 is not
    // fixed; it is word 3.
    ASSERT_EQ(probe->records["eax30.listener"].size(), 112u);
    const std::vector<float> f = Floats(probe->records["eax30.listener"]);
    const std::vector<int32_t> i = Ints(probe->records["eax30.listener"]);
    EXPECT_EQ(i[0], 0);                                 // environment
    EXPECT_EQ(f[1], 7.5f);                              // size
    EXPECT_EQ(f[2], 22.0f);                             // diffusion
    EXPECT_EQ((std::vector<int32_t>{i[3], i[4], i[5]}), (std::vector<int32_t>{-100, -200, -300}));
    EXPECT_EQ((std::vector<float>{f[6], f[7], f[8]}), (std::vector<float>{5, 6, 7}));   // decay, HF, LF ratios
    EXPECT_EQ(i[9], -800);                              // reflections
    EXPECT_EQ((std::vector<float>{f[10], f[11], f[12], f[13]}), (std::vector<float>{9, 10, 11, 12}));
    EXPECT_EQ(i[14], -1700);                            // reverb
    EXPECT_EQ((std::vector<float>{f[15], f[16], f[17], f[18]}), (std::vector<float>{18, 19, 20, 21}));
    EXPECT_EQ((std::vector<float>{f[19], f[20], f[21], f[22], f[23]}), (std::vector<float>{13, 14, 15, 16, 23}));
    EXPECT_EQ((std::vector<float>{f[24], f[25], f[26]}), (std::vector<float>{5000, 250, 4}));
    EXPECT_EQ(uint32_t(i[27]), 0x20u);
    g_dsDevice.Shutdown();

    // EAX 2: 56 bytes.
    fake_.eaxLevel = 2;
    Start();
    g_dsDevice.SetEnvironment(&env);
    FakeHostDsound::BufferState* probe2 = fake_.Buffer(fake_.BufferCount());
    // 56 bytes are 14 slots: 11 environment words and three fixed values, namely 0, 7.5 and the
    // flags. Words with no place in this shorter record, such as the -300 of word 2, are dropped.
    ASSERT_EQ(probe2->records["eax20.listener"].size(), 56u);
    const std::vector<float> g = Floats(probe2->records["eax20.listener"]);
    const std::vector<int32_t> j = Ints(probe2->records["eax20.listener"]);
    EXPECT_EQ((std::vector<int32_t>{j[0], j[1]}), (std::vector<int32_t>{-100, -200}));
    EXPECT_EQ((std::vector<float>{g[2], g[3], g[4]}), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(j[5], -800);
    EXPECT_EQ(g[6], 9.0f);
    EXPECT_EQ(j[7], -1700);
    EXPECT_EQ(g[8], 18.0f);
    EXPECT_EQ(j[9], 0);
    EXPECT_EQ((std::vector<float>{g[10], g[11], g[12]}), (std::vector<float>{7.5f, 22, 23}));
    EXPECT_EQ(uint32_t(j[13]), 0x20u);
}

TEST_F(SndDsoundTest, RefusedListenerRecordTurnsEaxOffUntilInit)
{
    const SndReverbEnv env = NumberedReverb();
    // The refusal does not affect Init; it comes only when SetEnvironment writes the record. The
    // device then gives up its EAX probe, leaving just the primary alive, and a second
    // SetEnvironment makes no host calls at all. The next Init detects the level afresh.
    fake_.refuseListenerSet = true;
    Start();
    g_dsDevice.SetEnvironment(&env);
    EXPECT_EQ(g_dsDevice.EffectiveEaxLevel(), 0u);
    EXPECT_EQ(fake_.LiveBuffers(), 1u);   // the probe and its property set are gone
    fake_.ClearCalls();
    g_dsDevice.SetEnvironment(&env);
    EXPECT_TRUE(fake_.Calls().empty());
    g_dsDevice.Shutdown();
    fake_.refuseListenerSet = false;
    Start();
    EXPECT_EQ(g_dsDevice.EffectiveEaxLevel(), 3u);
}

TEST_F(SndDsoundTest, VoiceRecordsOnlyForHardwareThreeDVoices)
{
    SndVoiceEnv env{};
    // The defaults fill the words that are not set below. The test values make a moved word
    // visible: for instance, the -60 of word 5 belongs in slot 4 of the EAX 3 record but in slot 5
    // of the EAX 2 one.
    SndEnvironmentDefaults(&env);
    env.words[0].i = -10;
    env.words[1].i = -20;
    env.words[2].i = -30;
    env.words[3].i = -40;
    env.words[4].f = 0.5f;
    env.words[5].i = -60;
    env.words[7].f = 0.75f;
    env.words[8].i = -2000;
    env.words[9].f = 0.25f;
    env.words[10].i = -110;
    env.words[11].f = 0.5f;
    for (uint32_t level : {3u, 2u}) {
        fake_.eaxLevel = level;
        Start();
        SndTestSetMode3d(1);
        // In mode 1 a 3-D voice is created in software, and its duplicate comes out in hardware.
        // One pair therefore covers both cases: the software voice must get no record and the
        // hardware one a full record. A null voice must be tolerated.
        SndVoice soft = Make(SND_FLAG_3D);
        SndVoice hard = g_dsDevice.DuplicateSound(soft);
        ASSERT_NE(hard, nullptr);
        ASSERT_TRUE(fake_.BufferOf(hard)->flags & HOST_DSBCAPS_LOCHARDWARE);
        g_dsDevice.SetSoundEax(soft, &env);
        g_dsDevice.SetSoundEax(hard, &env);
        g_dsDevice.SetSoundEax(nullptr, &env);
        EXPECT_TRUE(fake_.BufferOf(soft)->records.empty());
        const std::string set = level == 3 ? "eax30.buffer" : "eax20.buffer";
        const std::vector<uint8_t>& record = fake_.BufferOf(hard)->records[set];
        const std::vector<float> f = Floats(record);
        const std::vector<int32_t> i = Ints(record);
        if (level == 3) {
            // The size is asserted before any slot is read: had no record been written, the
            // decoded vectors would be empty. 72 bytes are 18 slots; the EAX 2 record's 52 are 13.
            ASSERT_EQ(record.size(), 72u);
            EXPECT_EQ((std::vector<int32_t>{i[0], i[1], i[2], i[3], i[4]}),
                      (std::vector<int32_t>{-10, -20, -30, -40, -60}));
            EXPECT_EQ(f[5], 0.75f);
            EXPECT_EQ(i[6], -2000);
            EXPECT_EQ((std::vector<float>{f[7], f[8], f[9]}), (std::vector<float>{0.25f, 1.5f, 1.0f}));
            EXPECT_EQ(i[10], -110);
            EXPECT_EQ(f[11], 0.5f);
            EXPECT_EQ(i[12], 0);
            EXPECT_EQ((std::vector<float>{f[13], f[14], f[15], f[16]}), (std::vector<float>{0, 0, 0, 1.0f}));
            EXPECT_EQ(uint32_t(i[17]), 7u);
        } else {
            ASSERT_EQ(record.size(), 52u);
            EXPECT_EQ((std::vector<int32_t>{i[0], i[1], i[2], i[3]}), (std::vector<int32_t>{-10, -20, -30, -40}));
            EXPECT_EQ(f[4], 0.5f);
            EXPECT_EQ(i[5], -60);
            EXPECT_EQ(f[6], 0.75f);
            EXPECT_EQ(i[7], -2000);
            EXPECT_EQ((std::vector<float>{f[8], f[9]}), (std::vector<float>{0.25f, 0.5f}));
            EXPECT_EQ(i[10], 0);
            EXPECT_EQ(f[11], 0.0f);
            EXPECT_EQ(uint32_t(i[12]), 7u);
        }
        g_dsDevice.ReleaseSound(hard);
        g_dsDevice.ReleaseSound(soft);
        g_dsDevice.Shutdown();
    }
}

TEST_F(SndDsoundTest, FailuresAndFaultsOnVoices)
{
    Start();
    SndVoice v = Make(SND_FLAG_PAN);
    ASSERT_NE(v, nullptr);
    // The output gone: status says so, and the device is lost.
    fake_.FailNext("GetStatus", HOST_DSERR_NODRIVER);
    // A failed status query reads as "not playing" and also marks the device lost. The mark stays
    // until it is cleared, so ClearLost is needed before the later IsLost checks mean anything.
    EXPECT_FALSE(g_dsDevice.IsPlaying(v));
    EXPECT_TRUE(g_dsDevice.IsLost());
    g_dsDevice.ClearLost();
    // A lost buffer: restored, and locked once more.
    fake_.ClearCalls();
    fake_.FailNext("Lock", HOST_DSERR_BUFFERLOST);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The caller sees only success. The recorded calls show the failed lock, the Restore, and the
    // same lock again. Two pointers and lengths come back because a DirectSound lock can wrap past
    // the buffer's end.
    EXPECT_TRUE(g_dsDevice.LockSound(v, 0, 4096, &p1, &n1, &p2, &n2));
    const std::string name = "buffer" + std::to_string(fake_.BufferOf(v)->number);
    EXPECT_EQ(fake_.Calls(), (std::vector<std::string>{name + ".Lock(0, 4096) failed 0x88780096", name + ".Restore()",
                                                       name + ".Lock(0, 4096)"}));
    g_dsDevice.UnlockSound(v, p1, n1, p2, n2);
    // Volumes below silence are sent as silence.
    g_dsDevice.SetSoundVolume(v, -12000);
    // DirectSound volumes are hundredths of a decibel with a floor of -10000, so -12000 must be
    // clamped before it is sent.
    EXPECT_EQ(fake_.BufferOf(v)->volume, -10000);
    // Pan 0.5 is 5000.
    g_dsDevice.SetPan(v, 0.5f);
    EXPECT_EQ(fake_.BufferOf(v)->pan, 5000);
    // A refused creation.
    fake_.FailNext("CreateSoundBuffer", HOST_DSERR_NODRIVER, 2);
    // Two failures are queued because a refused description is tried again at the shorter size.
    // With only one, the retry would succeed and the voice would be created.
    EXPECT_EQ(Make(0), nullptr);
    EXPECT_TRUE(Logged("DsDevice::CreateSound() failed 0x88780078"));
    EXPECT_TRUE(g_dsDevice.IsLost());
    g_dsDevice.ClearLost();
    // Faults in the commit: the first is logged, the second makes the device lost.
    const Vec3 at{1, 2, 3}, facing{0, 1, 0};
    // Cleared so that the text expected next can only come from the commit. The first fault logs
    // the message shared with Init and leaves the device usable; the second one logs
    // UpdateListener's own message and marks the device lost.
    sndlog::Clear();
    fake_.FaultNext("CommitDeferredSettings");
    g_dsDevice.UpdateListener(&at, &facing);
    EXPECT_TRUE(Logged("DirectSound initialization exception caught"));
    EXPECT_FALSE(g_dsDevice.IsLost());
    fake_.FaultNext("CommitDeferredSettings");
    g_dsDevice.UpdateListener(&at, &facing);
    EXPECT_TRUE(g_dsDevice.IsLost());
    EXPECT_TRUE(Logged("DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings()."));
    g_dsDevice.ReleaseSound(v);
}

TEST_F(SndDsoundTest, CoreTurnsSoundOffWhenTheOutputIsGone)
{
    // Starts through SndStartup instead of Init, because the reaction under test belongs to the
    // core. With hardware 3-D asked for, the core selects mode 0.
    SndSetDeviceChoice(SND_DEVICE_DSOUND);
    SndSetHardware3d(true);
    SndStartup(0);
    ASSERT_FALSE(SndIsOff());
    EXPECT_EQ(SndTestGetMode3d(), 0u);
    SndVoice v = Make(0);
    ASSERT_NE(v, nullptr);
    fake_.FailNext("GetStatus", HOST_DSERR_NODRIVER);
    // This query only marks the device lost. The core acts on the mark in the next SndUpdate,
    // where it logs the error and turns sound off. The voice is released before that, while the
    // device is still running.
    EXPECT_FALSE(g_dsDevice.IsPlaying(v));
    g_dsDevice.ReleaseSound(v);
    SndUpdate();
    EXPECT_TRUE(Logged("A serious sound error occurred, turning off sound."));
    EXPECT_TRUE(SndIsOff());
    // Undoes the choice made at the top of the test, which TearDown does not reset by name.
    SndSetHardware3d(false);
}

TEST_F(SndDsoundTest, DuplicatesByMode)
{
    Start();
    // Mode 1: a 2-D voice is duplicated by the library.
    SndTestSetMode3d(1);
    SndVoice flat = Make(SND_FLAG_PAN);
    fake_.ClearCalls();
    SndVoice dup = g_dsDevice.DuplicateSound(flat);
    ASSERT_NE(dup, nullptr);
    const std::vector<std::string> calls = fake_.Calls();
    EXPECT_EQ(CountPrefix(calls, "DuplicateSoundBuffer("), 1u);
    EXPECT_EQ(CountPrefix(calls, "CreateSoundBuffer("), 0u);
    g_dsDevice.ReleaseSound(dup);

    // Mode 0: hardware copies up to the maximum, then none.
    SndTestSetMode3d(0);
    // The original voice does not count against the maximum, so two copies fit and the third is
    // refused with null.
    g_dsDevice.SetMaxHardwareVoices(2);
    SndVoice a = g_dsDevice.DuplicateSound(flat);
    SndVoice b = g_dsDevice.DuplicateSound(flat);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(fake_.BufferOf(a)->data, fake_.BufferOf(flat)->data);
    EXPECT_TRUE(fake_.BufferOf(a)->flags & HOST_DSBCAPS_LOCHARDWARE);
    // DirectSound's two location flags exclude each other, so a hardware copy must not carry the
    // software flag too.
    EXPECT_FALSE(fake_.BufferOf(a)->flags & HOST_DSBCAPS_LOCSOFTWARE);
    EXPECT_EQ(g_dsDevice.GetHardwareVoices(), 2u);
    EXPECT_EQ(g_dsDevice.DuplicateSound(flat), nullptr);
    // The count drops only with the last reference.
    EXPECT_EQ(g_dsDevice.AddRefSound(a), 2u);
    g_dsDevice.ReleaseSound(a);
    EXPECT_EQ(g_dsDevice.GetHardwareVoices(), 2u);
    g_dsDevice.ReleaseSound(a);
    EXPECT_EQ(g_dsDevice.GetHardwareVoices(), 1u);
    g_dsDevice.ReleaseSound(b);
    EXPECT_EQ(g_dsDevice.GetHardwareVoices(), 0u);
    // Mode 0 and a refused copy: null, without the library's duplicate.
    fake_.hardwareBuffers = 0;
    fake_.ClearCalls();
    // No hardware voices are held by now, so this null comes from the host's refusal and not from
    // the maximum of 2.
    EXPECT_EQ(g_dsDevice.DuplicateSound(flat), nullptr);
    EXPECT_EQ(CountPrefix(fake_.Calls(), "DuplicateSoundBuffer("), 0u);
    g_dsDevice.ReleaseSound(flat);
}

TEST_F(SndDsoundTest, ThreeDVoiceWaitsForTheCommitAndPlayOnceStops)
{
    Start();
    SndTestSetMode3d(1);
    SndVoice v = Make(SND_FLAG_3D | SND_FLAG_RANGE);
    ASSERT_NE(v, nullptr);
    FakeHostDsound::BufferState* s = fake_.BufferOf(v);
    // The mask includes the pan flag to prove its absence: DirectSound does not allow pan control
    // on a 3-D buffer.
    EXPECT_EQ(s->flags & (HOST_DSBCAPS_CTRL3D | HOST_DSBCAPS_MUTE3DATMAXDISTANCE | HOST_DSBCAPS_CTRLPAN),
              HOST_DSBCAPS_CTRL3D | HOST_DSBCAPS_MUTE3DATMAXDISTANCE);
    Play(v, SND_FLAG_3D | SND_FLAG_RANGE | SND_FLAG_LOOP, -600);
    EXPECT_EQ(s->volume, -600);
    EXPECT_TRUE(s->playing && s->looping);
    // The position was sent as a deferred setting, so the buffer still reads zero although it is
    // already playing. UpdateListener commits the deferred settings, and only then does {1, 2, 3}
    // appear. Volume and distances are in place before the commit.
    EXPECT_EQ((std::vector<float>{s->position3d[0], s->position3d[1], s->position3d[2]}),
              (std::vector<float>{0, 0, 0}));
    EXPECT_FLOAT_EQ(s->minDistance, 3.0f);     // 0.3 x the range 10
    EXPECT_FLOAT_EQ(s->maxDistance, 1000.0f);  // 100 x 10
    const Vec3 at{0, 0, 0}, facing{0, 1, 0};
    g_dsDevice.UpdateListener(&at, &facing);
    EXPECT_EQ((std::vector<float>{s->position3d[0], s->position3d[1], s->position3d[2]}),
              (std::vector<float>{1, 2, 3}));
    const FakeHostDsound::ListenerState l = fake_.Listener();
    EXPECT_EQ((std::vector<float>{l.top[0], l.top[1], l.top[2]}), (std::vector<float>{0, 0, -1}));
    // Drops the loop but leaves the buffer playing, so the sound can run to its end instead of
    // being cut off.
    g_dsDevice.PlayOnce(v);
    EXPECT_TRUE(s->playing);
    EXPECT_FALSE(s->looping);
    g_dsDevice.ReleaseSound(v);
    // A software 3-D voice's algorithm follows the quality.
    fake_.ClearCalls();
    // The quality is read when a voice is created, so it is changed between the two Make calls.
    // Quality 3 and quality 1 give the same flags and differ only in the algorithm.
    SndSetQuality(3);
    SndVoice top = Make(SND_FLAG_3D);
    SndSetQuality(1);
    SndVoice low = Make(SND_FLAG_3D);
    const std::vector<std::string> calls = fake_.Calls();
    EXPECT_EQ(CountPrefix(calls, "CreateSoundBuffer(size=36, flags=0x28098, bytes=4096, format=1x44100x16, alg=other)"), 1u);
    EXPECT_EQ(CountPrefix(calls, "CreateSoundBuffer(size=36, flags=0x28098, bytes=4096, format=1x44100x16, alg=novirt)"), 1u);
    g_dsDevice.ReleaseSound(top);
    g_dsDevice.ReleaseSound(low);
}

TEST_F(SndDsoundTest, HardwareStreamInModeZeroKeepsTheShortDescription)
{
    Start();
    SndTestSetMode3d(0);
    const SndWaveFormat format = PcmFormat(2, 44100);
    // A stream is created without sample data, and in mode 0 it goes straight to hardware. It
    // therefore takes a place in the hardware voice count without being a duplicate, and gives it
    // back on release. The description size is 20 afterwards, although Init starts with 36.
    SndVoice stream = g_dsDevice.CreateSound(SND_FLAG_STREAM, &format, 44100, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(g_dsDevice.DescriptionSize(), 20u);
    EXPECT_EQ(g_dsDevice.GetHardwareVoices(), 1u);
    g_dsDevice.ReleaseSound(stream);
    EXPECT_EQ(g_dsDevice.GetHardwareVoices(), 0u);
}

// The crash-report section, read from a crash report's text (once per process).
void ReportChild(bool versions)
{
    static FakeHostDsound fake;
    fake.hardwareBuffers = 64;
    fake.Install();
    if (versions) {
        // The four words are packed in pairs, high word first: 1 and 19 make 0x00010013, and 1 and
        // 0 make 0x00010000, the MS and LS values the report prints.
        const uint16_t v[4] = {1, 19, 1, 0};
        HostSysInfoSetFileVersion("libopenal.so.1", 2048, v);
        HostSysInfoSetFileVersionStrings("libopenal.so.1", 1033, 1200, "OpenAL Soft");
    }
    static int window;
    SndSetWindow(&window);
    // Two start-ups in one process, so a section added by each Init would show twice. Exit code 3
    // keeps a failed Init apart from the 1 that the test expects.
    for (int i = 0; i < 2; ++i) {
        if (!g_dsDevice.Init()) std::_Exit(3);
        g_dsDevice.Shutdown();
    }
    std::fprintf(stderr, "names=%s|%s\n", g_dsDevice.GetDeviceName(), g_dsDevice.GetVendorName());
    // The hook receives the finished report text. It searches for the title again just past the
    // first match to prove there is only one, and turns line ends into R and N so that the body
    // fits on one line for the pattern. That is why "RN" separates the fields in the expected
    // text.
    EdSetCrashDialogHook([](const char*, const char*, const char*, int, uint32_t, char* report) {
        const std::string text(report);
        const std::string title = "*--> DirectSound Device Info <--*\r\n";
        const size_t at = text.find(title);
        const bool once = at != std::string::npos && text.find(title, at + 1) == std::string::npos;
        std::string body = at == std::string::npos ? "" : text.substr(at + title.size(), 400);
        for (char& ch : body) {
            if (ch == '\r') ch = 'R';
            if (ch == '\n') ch = 'N';
        }
        std::fprintf(stderr, "once=%d body=%s\n", once ? 1 : 0, body.c_str());
    });
    // Triggers the crash report, which calls the hook and then ends the process with code 1.
    EdAssert("report", "SndDsoundTest", 1);
}

TEST(SndDsoundReport, SectionIsWrittenOncePerProcess)
{
    // EXPECT_EXIT runs each call in its own child process, so the once-per-process section starts
    // fresh both times and the fake never touches the parent's device.
    EXPECT_EXIT(ReportChild(true), ::testing::ExitedWithCode(1),
                "names=OpenAL Soft\\|OpenAL Soft\n"
                "once=1 body=Description  = OpenAL SoftRNModule       = libopenal.so.1RN"
                "Version \\(MS\\) = 0x00010013RNVersion \\(LS\\) = 0x00010000RNCompany      = OpenAL SoftRN"
                "3D channels  = 64RN2D channels  = 64RNEAX support  = EAX 3RNDevice count = 2RN");
    // Without version information the description, module, version and company lines are left out,
    // and both names fall back to their "Unknown" texts. The channel, EAX and device lines do not
    // depend on it.
    EXPECT_EXIT(ReportChild(false), ::testing::ExitedWithCode(1),
                "names=Unknown Device\\|Unknown Vendor\n"
                "once=1 body=3D channels  = 64RN2D channels  = 64RNEAX support  = EAX 3RNDevice count = 2RN");
}

} // namespace

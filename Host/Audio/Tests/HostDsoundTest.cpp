// The DirectSound-shaped stand-in on the loopback output: parameter checks,
// reference counts, hardware slots, laws, deferred 3-D and the module.
#include "Host/Audio/HostDsound.h"
#include "Host/HostLibrary.h"
#include "Host/HostSysInfo.h"

#include "HostAudioSupport.h"

namespace {

// Checks the sound-device interface by creating buffers with chosen flags, driving them and
// judging the returned codes or the captured output. HostDsoundTest opens one device per test;
// Make and Fill create and load buffers, and Run returns captured stereo frames that Rms or
// WavCheck measure. HostDsoundReverbTest adds a primary buffer and one voice whose property set
// carries the room and source records. A buffer holds a reference on the device, so a test must
// release what it made before TearDown expects the device's count to reach 0. The hardware slot
// count is shared by the tests and is put back there.
const HostDsWaveFormat kMono16 {1, 1, 44100, 88200, 2, 16, 0};
// The byte rate is the sample rate times the block size: 44100 * 4 = 176400 here, 44100 * 2 =
// 88200 for mono.
const HostDsWaveFormat kStereo16 {1, 2, 44100, 176400, 4, 16, 0};
// Its address serves as a non-null window handle; the value is not used.
int g_window;

class HostDsoundTest : public AudioOutputTest {
protected:
    // The base fixture is set up before the device is created, and the slot count is set first
    // too, so a test starts from 64 slots.
    void SetUp() override
    {
        AudioOutputTest::SetUp();
        HostDsoundSetHardwareSlots(64);
        ASSERT_EQ(HostDirectSoundCreate8(nullptr, &ds, nullptr), HOST_DS_OK);
        ASSERT_EQ(ds->SetCooperativeLevel(&g_window, HOST_DSSCL_PRIORITY), HOST_DS_OK);
    }
    void TearDown() override
    {
        // A count above 0 here means a test left a buffer or one of its facets unreleased.
        EXPECT_EQ(ds->Release(), 0u);
        EXPECT_EQ(HostDsoundHardwareSlotsInUse(), 0u);
        // Tests set the count to 3 or 0; without this the next user of the device would inherit
        // it.
        HostDsoundSetHardwareSlots(64);
        AudioOutputTest::TearDown();
    }
    // Returns null when creation is refused, with the code in `result` if one was passed. The
    // default of 88200 bytes is one second of kMono16. `size` selects how much of the description
    // counts: at 20 the algorithm is not looked at, at 36 it is. The caller owns the one reference
    // of the returned buffer.
    IHostDsBuffer* Make(uint32_t flags, const HostDsWaveFormat* format = &kMono16, uint32_t bytes = 88200,
                        int32_t* result = nullptr, uint32_t size = 36, HostDsGuid alg = HOST_DS3DALG_DEFAULT)
    {
        HostDsBufferDesc desc {size, flags, bytes, 0, format, alg};
        IHostDsBuffer* b = nullptr;
        const int32_t r = ds->CreateSoundBuffer(&desc, &b, nullptr);
        if (result) *result = r;
        return b;
    }
    // Writes from offset 0, so the locked range does not wrap and the second pointer and length
    // can be null. The samples must fit the buffer, as the lock asks for their full byte size.
    static void Fill(IHostDsBuffer* b, const std::vector<int16_t>& samples)
    {
        void* p = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(b->Lock(0, uint32_t(samples.size() * 2), &p, &n, nullptr, nullptr, 0), HOST_DS_OK);
        // Copies the length the lock granted, not the length asked for.
        std::memcpy(p, samples.data(), n);
        ASSERT_EQ(b->Unlock(p, n, nullptr, 0), HOST_DS_OK);
    }
    // Level of one side of interleaved stereo: side 0 takes samples 0, 2, 4 and side 1 takes 1, 3,
    // 5. An empty capture gives 0, since the divisor is then 1 and not 0.
    static double Rms(const std::vector<int16_t>& frames, int side)
    {
        double sum = 0;
        size_t n = 0;
        for (size_t i = side; i < frames.size(); i += 2, ++n) sum += double(frames[i]) * frames[i];
        return std::sqrt(sum / double(n ? n : 1));
    }
    IHostDs* ds = nullptr;
};

TEST_F(HostDsoundTest, DescriptionsAreCheckedAsDirectSoundDoes)
{
    // These formats are consistent in themselves (44100 * 3 = 132300, 99 * 2 = 198, 100001 * 2 =
    // 200002, 44100 * 4 = 176400), so a refusal can come from the channel count, depth, rate or
    // tag alone and not from a wrong byte rate.
    const HostDsWaveFormat k8bit3ch {1, 3, 44100, 132300, 3, 8, 0};
    const HostDsWaveFormat k24bit {1, 1, 44100, 132300, 3, 24, 0};
    const HostDsWaveFormat kSlow {1, 1, 99, 198, 2, 16, 0};
    const HostDsWaveFormat kFast {1, 1, 100001, 200002, 2, 16, 0};
    const HostDsWaveFormat kFloat {3, 1, 44100, 176400, 4, 32, 0};
    // The same value is refused without the 3-D flag at size 36, ignored at size 20, and accepted
    // with the 3-D flag.
    const HostDsGuid odd {0, 0, 0, {0, 0xC0, 0, 0, 0, 0, 0, 0}};
    // One creation attempt and the code it must give. Neighbouring rows sit on both sides of a
    // limit, such as 3 bytes refused and 4 accepted.
    struct Case {
        const char* what;
        uint32_t size, flags;
        const HostDsWaveFormat* format;
        uint32_t bytes;
        HostDsGuid alg;
        int32_t want;
    } cases[] = {
        {"size 24", 24, HOST_DSBCAPS_CTRLVOLUME, &kMono16, 4096, HOST_DS3DALG_DEFAULT, HOST_DSERR_INVALIDPARAM},
        {"stereo 3-D", 36, HOST_DSBCAPS_CTRL3D, &kStereo16, 4096, HOST_DS3DALG_DEFAULT, HOST_DSERR_INVALIDPARAM},
        {"3-D with pan", 36, HOST_DSBCAPS_CTRL3D | HOST_DSBCAPS_CTRLPAN, &kMono16, 4096, HOST_DS3DALG_DEFAULT,
         HOST_DSERR_INVALIDPARAM},
        {"algorithm without 3-D", 36, HOST_DSBCAPS_LOCHARDWARE, &kMono16, 4096, odd, HOST_DSERR_INVALIDPARAM},
        {"algorithm ignored at 20", 20, HOST_DSBCAPS_LOCHARDWARE, &kMono16, 4096, odd, HOST_DS_OK},
        {"unknown algorithm with 3-D", 36, HOST_DSBCAPS_CTRL3D, &kMono16, 4096, odd, HOST_DS_OK},
        {"both locations", 36, HOST_DSBCAPS_LOCHARDWARE | HOST_DSBCAPS_LOCSOFTWARE, &kMono16, 4096,
         HOST_DS3DALG_DEFAULT, HOST_DSERR_INVALIDPARAM},
        {"primary with bytes", 36, HOST_DSBCAPS_PRIMARYBUFFER, nullptr, 4096, HOST_DS3DALG_DEFAULT,
         HOST_DSERR_INVALIDPARAM},
        {"primary with format", 36, HOST_DSBCAPS_PRIMARYBUFFER, &kMono16, 0, HOST_DS3DALG_DEFAULT,
         HOST_DSERR_INVALIDPARAM},
        {"3 bytes", 36, 0, &kMono16, 3, HOST_DS3DALG_DEFAULT, HOST_DSERR_INVALIDPARAM},
        {"4 bytes", 36, 0, &kMono16, 4, HOST_DS3DALG_DEFAULT, HOST_DS_OK},
        {"0x10000000 bytes", 36, 0, &kMono16, 0x10000000, HOST_DS3DALG_DEFAULT, HOST_DSERR_INVALIDPARAM},
        {"3 channels", 36, 0, &k8bit3ch, 4096, HOST_DS3DALG_DEFAULT, HOST_DSERR_INVALIDPARAM},
        {"24 bits", 36, 0, &k24bit, 4096, HOST_DS3DALG_DEFAULT, HOST_DSERR_INVALIDPARAM},
        {"99 Hz", 36, 0, &kSlow, 4096, HOST_DS3DALG_DEFAULT, HOST_DSERR_INVALIDPARAM},
        {"100001 Hz", 36, 0, &kFast, 4096, HOST_DS3DALG_DEFAULT, HOST_DSERR_INVALIDPARAM},
        {"float", 36, 0, &kFloat, 4096, HOST_DS3DALG_DEFAULT, HOST_DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        int32_t r = 0;
        IHostDsBuffer* b = Make(c.flags, c.format, c.bytes, &r, c.size, c.alg);
        // Both sides are cast to unsigned so that they compare in one type, whatever type the
        // constant has.
        EXPECT_EQ(uint32_t(r), uint32_t(c.want)) << c.what;
        // A refusal must also leave the pointer null, and a success must set it.
        EXPECT_EQ(b != nullptr, c.want == HOST_DS_OK) << c.what;
        if (b) {
            EXPECT_EQ(b->Release(), 0u) << c.what;
        }
    }
    // A setter without its control flag.
    IHostDsBuffer* plain = Make(0);
    // The values in these three calls lie within DirectSound's ranges, so the error can come from
    // the missing control flags alone.
    EXPECT_EQ(uint32_t(plain->SetVolume(-100)), uint32_t(HOST_DSERR_CONTROLUNAVAIL));
    EXPECT_EQ(uint32_t(plain->SetPan(100)), uint32_t(HOST_DSERR_CONTROLUNAVAIL));
    EXPECT_EQ(uint32_t(plain->SetFrequency(22050)), uint32_t(HOST_DSERR_CONTROLUNAVAIL));
    void* facet = nullptr;
    // The 3-D facet exists only on a buffer created with the 3-D flag.
    EXPECT_EQ(uint32_t(plain->QueryInterface(HOST_DS_IID_3DBUFFER, &facet)), uint32_t(HOST_DSERR_NOINTERFACE));
    EXPECT_EQ(plain->Release(), 0u);
}

TEST_F(HostDsoundTest, ReferenceCountsAreExactAcrossFacets)
{
    // The 3-D flag is needed for the 3-D facet and the hardware location for the property set;
    // both are queried below.
    IHostDsBuffer* b = Make(HOST_DSBCAPS_CTRL3D | HOST_DSBCAPS_LOCHARDWARE | HOST_DSBCAPS_CTRLVOLUME);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ds->AddRef(), 3u);   // ours and the buffer's
    EXPECT_EQ(ds->Release(), 2u);
    IHostDs3dBuffer* b3 = nullptr;
    IHostDsPropertySet* props = nullptr;
    ASSERT_EQ(b->QueryInterface(HOST_DS_IID_3DBUFFER, reinterpret_cast<void**>(&b3)), HOST_DS_OK);
    ASSERT_EQ(b->QueryInterface(HOST_DS_IID_PROPERTYSET, reinterpret_cast<void**>(&props)), HOST_DS_OK);
    // The facets share one count with the buffer: 1 at creation, 2 and 3 after the two queries, 4
    // here. Each release below takes one off, through whichever pointer it is made.
    EXPECT_EQ(b->AddRef(), 4u);
    EXPECT_EQ(b3->Release(), 3u);
    EXPECT_EQ(props->Release(), 2u);
    EXPECT_EQ(b->Release(), 1u);
    // The slot belongs to the buffer and stays taken while one reference is left; it is given back
    // with the last release.
    EXPECT_EQ(HostDsoundHardwareSlotsInUse(), 1u);
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(HostDsoundHardwareSlotsInUse(), 0u);

    IHostDsBuffer* primary = Make(HOST_DSBCAPS_PRIMARYBUFFER | HOST_DSBCAPS_CTRL3D, nullptr, 0);
    ASSERT_NE(primary, nullptr);
    IHostDs3dListener* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(HOST_DS_IID_3DLISTENER, reinterpret_cast<void**>(&listener)), HOST_DS_OK);
    // The listener's reference keeps the primary buffer alive after its own pointer is released,
    // so the listener may be the last to go.
    EXPECT_EQ(primary->Release(), 1u);
    EXPECT_EQ(listener->Release(), 0u);
}

TEST_F(HostDsoundTest, HardwareSlotsAreCountedAndShownInCaps)
{
    HostDsoundSetHardwareSlots(3);
    std::vector<IHostDsBuffer*> held;
    int32_t r = 0;
    // The buffers are just 16 bytes because slots are counted per buffer, not by size. Three of
    // them use up the three slots.
    for (int i = 0; i < 3; ++i) held.push_back(Make(HOST_DSBCAPS_LOCHARDWARE | HOST_DSBCAPS_CTRL3D, &kMono16, 16, &r));
    EXPECT_EQ(Make(HOST_DSBCAPS_LOCHARDWARE, &kMono16, 16, &r), nullptr);
    EXPECT_EQ(uint32_t(r), uint32_t(HOST_DSERR_ALLOCATED));
    IHostDsBuffer* dup = nullptr;
    // A duplicate of a hardware buffer needs a slot of its own, so it fails with the same code as
    // a new buffer.
    EXPECT_EQ(uint32_t(ds->DuplicateSoundBuffer(held[0], &dup)), uint32_t(HOST_DSERR_ALLOCATED));
    // The size is filled in before the call, as DirectSound's caps structures require; the other
    // members are outputs.
    HostDsBufferCaps caps {sizeof caps, 0, 0, 0, 0};
    ASSERT_EQ(held[0]->GetCaps(&caps), HOST_DS_OK);
    EXPECT_TRUE(caps.flags & HOST_DSBCAPS_LOCHARDWARE);
    HostDsCaps dcaps {};
    dcaps.size = sizeof dcaps;
    ASSERT_EQ(ds->GetCaps(&dcaps), HOST_DS_OK);
    // The maximum is the configured count and the free number falls with use: 3 slots, 3 taken, 0
    // free.
    EXPECT_EQ(dcaps.maxHw3dAllBuffers, 3u);
    EXPECT_EQ(dcaps.freeHw3dAllBuffers, 0u);
    // With no location flag and no slot free, this buffer still gets created. The caps then name
    // the location it was given, not the flags it was asked for with.
    IHostDsBuffer* soft = Make(HOST_DSBCAPS_CTRLVOLUME);
    ASSERT_EQ(soft->GetCaps(&caps), HOST_DS_OK);
    EXPECT_TRUE(caps.flags & HOST_DSBCAPS_LOCSOFTWARE);
    EXPECT_EQ(soft->Release(), 0u);
    // The slots must be free again before the count goes to 0, so that the refusal below is due to
    // the count and not to held buffers.
    for (IHostDsBuffer* b : held) b->Release();
    // No slots: no hardware voices, and no EAX on any buffer.
    HostDsoundSetHardwareSlots(0);
    EXPECT_EQ(Make(HOST_DSBCAPS_LOCHARDWARE | HOST_DSBCAPS_CTRL3D, &kMono16, 16, &r), nullptr);
    EXPECT_EQ(uint32_t(r), uint32_t(HOST_DSERR_ALLOCATED));
}

TEST_F(HostDsoundTest, EaxSetsAnswerPerVersion)
{
    IHostDsBuffer* b = Make(HOST_DSBCAPS_LOCHARDWARE | HOST_DSBCAPS_CTRL3D);
    IHostDsPropertySet* props = nullptr;
    ASSERT_EQ(b->QueryInterface(HOST_DS_IID_PROPERTYSET, reinterpret_cast<void**>(&props)), HOST_DS_OK);
    const uint32_t both = HOST_KSPROPERTY_SUPPORT_GET | HOST_KSPROPERTY_SUPPORT_SET;
    // Property 1 of these four sets must be both readable and writable. Support is reset to 0 each
    // time, so a call that leaves it alone fails the test.
    for (const HostDsGuid* set : {&HOST_DSPROPSET_EAX20_LISTENER, &HOST_DSPROPSET_EAX20_BUFFER,
                                  &HOST_DSPROPSET_EAX30_LISTENER, &HOST_DSPROPSET_EAX30_BUFFER}) {
        uint32_t support = 0;
        EXPECT_EQ(props->QuerySupport(*set, 1, &support), HOST_DS_OK);
        EXPECT_EQ(support, both);
    }
    uint32_t support = 0;
    // Any error will do here; the code itself is not fixed by the test.
    EXPECT_NE(props->QuerySupport(HOST_DSPROPSET_EAX40_CONTEXT, 1, &support), HOST_DS_OK);
    // The switch takes effect on a property set obtained before it was turned on. It is turned off
    // again straight away because it is shared by the whole module and not held by this buffer.
    HostDsoundSetEax45(true);
    EXPECT_EQ(props->QuerySupport(HOST_DSPROPSET_EAX50_FXSLOT0, 0x10001, &support), HOST_DS_OK);
    HostDsoundSetEax45(false);
    // A record goes in and comes back; a short one is refused.
    uint8_t record[112], back[112] {};
    // Each byte holds its own index, so a shifted, truncated or clamped copy shows up in the
    // comparison.
    for (size_t i = 0; i < sizeof record; ++i) record[i] = uint8_t(i);
    EXPECT_EQ(props->Set(HOST_DSPROPSET_EAX30_LISTENER, 1, nullptr, 0, record, 112), HOST_DS_OK);
    uint32_t got = 0;
    EXPECT_EQ(props->Get(HOST_DSPROPSET_EAX30_LISTENER, 1, nullptr, 0, back, 112, &got), HOST_DS_OK);
    EXPECT_EQ(got, 112u);
    EXPECT_EQ(std::memcmp(record, back, 112), 0);
    // 52 bytes are too few for the buffer record, so nothing is taken from a partial one.
    EXPECT_EQ(uint32_t(props->Set(HOST_DSPROPSET_EAX30_BUFFER, 1, nullptr, 0, record, 52)),
              uint32_t(HOST_DSERR_INVALIDPARAM));
    props->Release();
    EXPECT_EQ(b->Release(), 0u);
    // A software buffer has no property set.
    IHostDsBuffer* soft = Make(HOST_DSBCAPS_CTRL3D);
    void* p = nullptr;
    EXPECT_EQ(uint32_t(soft->QueryInterface(HOST_DS_IID_PROPERTYSET, &p)), uint32_t(HOST_DSERR_NOINTERFACE));
    soft->Release();
}

TEST_F(HostDsoundTest, PanLawAndPlayOnAPlayingBuffer)
{
    IHostDsBuffer* b = Make(HOST_DSBCAPS_CTRLVOLUME | HOST_DSBCAPS_CTRLPAN);
    // 44100 samples are 88200 bytes, which fills Make's default buffer exactly: one second of
    // sound.
    Fill(b, Noise(44100, 7, 16000));
    // Pan is in hundredths of a decibel: 5000 moves right by turning the left side down 50 dB.
    ASSERT_EQ(b->SetPan(5000), HOST_DS_OK);
    ASSERT_EQ(b->Play(0, 0, HOST_DSBPLAY_LOOPING), HOST_DS_OK);
    const std::vector<int16_t> out = Run(400);
    // Left over right, so the quieter left gives a negative number. Both sides carry the same
    // noise, and its own level cancels out.
    const double dB = 20 * std::log10(Rms(out, 0) / Rms(out, 1));
    EXPECT_NEAR(dB, -50.0, 0.5);
    // Play again without looping: it does not restart, it ends at the end.
    Run(300);
    uint32_t before = 0, after = 0, status = 0;
    ASSERT_EQ(b->GetCurrentPosition(&before, nullptr), HOST_DS_OK);
    // Play on a playing buffer changes the looping state and keeps the position.
    ASSERT_EQ(b->Play(0, 0, 0), HOST_DS_OK);
    ASSERT_EQ(b->GetCurrentPosition(&after, nullptr), HOST_DS_OK);
    EXPECT_EQ(after, before);
    ASSERT_EQ(b->GetStatus(&status), HOST_DS_OK);
    // Masking both bits and comparing with one proves two things: the buffer still plays and no
    // longer loops.
    EXPECT_EQ(status & (HOST_DSBSTATUS_PLAYING | HOST_DSBSTATUS_LOOPING), uint32_t(HOST_DSBSTATUS_PLAYING));
    // 400 + 300 + 400 = 1100 ms have now passed, beyond the one-second buffer. Had the second Play
    // restarted it, it would be 400 ms in and still playing.
    Run(400);
    ASSERT_EQ(b->GetStatus(&status), HOST_DS_OK);
    EXPECT_EQ(status & HOST_DSBSTATUS_PLAYING, 0u);
    EXPECT_EQ(b->Release(), 0u);
}

TEST_F(HostDsoundTest, DeferredThreeDWaitsForTheCommit)
{
    IHostDsBuffer* primary = Make(HOST_DSBCAPS_PRIMARYBUFFER | HOST_DSBCAPS_CTRL3D, nullptr, 0);
    IHostDs3dListener* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(HOST_DS_IID_3DLISTENER, reinterpret_cast<void**>(&listener)), HOST_DS_OK);
    // The mute flag is what makes silence possible beyond the maximum distance; DirectSound
    // otherwise stops attenuating there and keeps the sound audible.
    IHostDsBuffer* b =
        Make(HOST_DSBCAPS_CTRL3D | HOST_DSBCAPS_CTRLVOLUME | HOST_DSBCAPS_MUTE3DATMAXDISTANCE | HOST_DSBCAPS_LOCHARDWARE);
    Fill(b, Noise(44100, 9, 16000));
    IHostDs3dBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(HOST_DS_IID_3DBUFFER, reinterpret_cast<void**>(&b3)), HOST_DS_OK);
    ASSERT_EQ(b3->SetMinDistance(100, HOST_DS3D_IMMEDIATE), HOST_DS_OK);
    ASSERT_EQ(b3->SetMaxDistance(1000, HOST_DS3D_IMMEDIATE), HOST_DS_OK);
    ASSERT_EQ(b->Play(0, 0, HOST_DSBPLAY_LOOPING), HOST_DS_OK);
    // The right side is measured throughout, because the later positions lie on positive x, which
    // is to the right.
    const double atOrigin = Rms(Run(200), 1);
    EXPECT_GT(atOrigin, 1000.0);
    // Beyond the maximum, deferred: not heard until the commit, then muted.
    ASSERT_EQ(b3->SetPosition(2000, 0, 0, HOST_DS3D_DEFERRED), HOST_DS_OK);
    // The 10 percent margin allows for different stretches of the noise having slightly different
    // levels.
    EXPECT_NEAR(Rms(Run(200), 1), atOrigin, atOrigin * 0.1);
    // The commit is made on the listener yet applies the position deferred on the buffer's facet.
    ASSERT_EQ(listener->CommitDeferredSettings(), HOST_DS_OK);
    // These 20 ms are thrown away so that the change itself stays out of the measurement, which
    // demands exact zeros.
    Run(20);
    EXPECT_EQ(Rms(Run(200), 1), 0.0);
    // Immediate: heard at once (at the minimum distance, on the right).
    ASSERT_EQ(b3->SetPosition(100, 0, 0, HOST_DS3D_IMMEDIATE), HOST_DS_OK);
    Run(20);
    EXPECT_GT(Rms(Run(200), 1), 1000.0);
    b3->Release();
    EXPECT_EQ(b->Release(), 0u);
    listener->Release();
    EXPECT_EQ(primary->Release(), 0u);
}

TEST_F(HostDsoundTest, LostOutputAnswersNoDriver)
{
    // Created before the loss, so the test covers a buffer that was working as well as new ones.
    IHostDsBuffer* b = Make(HOST_DSBCAPS_CTRLVOLUME);
    HostAudioTestLoseDevice();
    Run(20);
    uint32_t status = 0;
    // Calls on the existing buffer, creation and duplication must report the same code. Release
    // still counts down to 0, so clean-up works without a device.
    EXPECT_EQ(uint32_t(b->GetStatus(&status)), uint32_t(HOST_DSERR_NODRIVER));
    EXPECT_EQ(uint32_t(b->Play(0, 0, 0)), uint32_t(HOST_DSERR_NODRIVER));
    int32_t r = 0;
    EXPECT_EQ(Make(HOST_DSBCAPS_CTRLVOLUME, &kMono16, 4096, &r), nullptr);
    EXPECT_EQ(uint32_t(r), uint32_t(HOST_DSERR_NODRIVER));
    IHostDsBuffer* dup = nullptr;
    EXPECT_EQ(uint32_t(ds->DuplicateSoundBuffer(b, &dup)), uint32_t(HOST_DSERR_NODRIVER));
    EXPECT_EQ(b->Release(), 0u);
}

// EAX through OpenAL's reverb, measured on the capture with numpy.
class HostDsoundReverbTest : public HostDsoundTest {
protected:
    void SetUp() override
    {
        HostDsoundTest::SetUp();
        primary_ = Make(HOST_DSBCAPS_PRIMARYBUFFER | HOST_DSBCAPS_CTRL3D, nullptr, 0);
        ASSERT_NE(primary_, nullptr);
        // A hardware 3-D voice at the listener, 50 ms of noise then silence.
        voice_ = Make(HOST_DSBCAPS_LOCHARDWARE | HOST_DSBCAPS_CTRL3D | HOST_DSBCAPS_CTRLVOLUME, &kMono16, 8820);
        // The derived tests use these pointers without checking them, so set-up stops here on
        // failure.
        ASSERT_NE(voice_, nullptr);
        // 2205 samples are 50 ms at 44100 Hz. Padding to 4410 fills the 8820-byte voice with 50 ms
        // of zeros, so sound later than 50 ms comes from the reverb and not from the dry path.
        std::vector<int16_t> burst = Noise(2205, 3, 30000);
        burst.resize(4410, 0);
        Fill(voice_, burst);
        ASSERT_EQ(voice_->QueryInterface(HOST_DS_IID_PROPERTYSET, reinterpret_cast<void**>(&props_)), HOST_DS_OK);
    }
    void TearDown() override
    {
        // The property set and the voice share a count, and both must be gone, with the primary,
        // before the base fixture checks the device and the slots.
        props_->Release();
        voice_->Release();
        primary_->Release();
        HostDsoundTest::TearDown();
    }
    // The listener record of the defaults the game's presets start from.
    static HostEax3Listener Listener(float decay)
    {
        // Members not assigned below stay 0.
        HostEax3Listener e {};
        e.environmentSize = 7.5f;
        e.environmentDiffusion = 1.0f;
        e.room = 0;
        e.roomHF = 0;
        e.roomLF = 0;
        e.decayTime = decay;
        // At ratio 1 high and low frequencies decay as fast as the rest, so one broadband decay
        // time can be compared with `decay`.
        e.decayHFRatio = 1.0f;
        e.decayLFRatio = 1.0f;
        // Levels are in hundredths of a decibel. At -10000 the early reflections are silenced and
        // the late reverb at 0 is the wet sound; the reflections test swaps the two.
        e.reflections = -10000;
        e.reflectionsDelay = 0.007f;
        e.reverb = 0;
        e.reverbDelay = 0.011f;
        e.echoTime = 0.25f;
        e.modulationTime = 0.25f;
        e.airAbsorptionHF = 0.0f;
        e.hfReference = 5000.0f;
        e.lfReference = 250.0f;
        e.flags = 0x20;
        return e;
    }
    // A buffer record: full send, the given direct level.
    static HostEax3Buffer Source(int32_t direct, int32_t room = 0)
    {
        HostEax3Buffer e {};
        // -10000 silences the dry path, which leaves the reverb alone in the capture.
        e.direct = direct;
        e.room = room;
        e.obstructionLFRatio = 0.0f;
        // The occlusion and obstruction ratios matter once the matching level is below 0; the
        // filter test sets them per row.
        e.occlusionLFRatio = 0.25f;
        e.occlusionRoomRatio = 1.5f;
        e.occlusionDirectRatio = 1.0f;
        e.exclusionLFRatio = 1.0f;
        e.airAbsorptionFactor = 1.0f;
        e.flags = 7;
        return e;
    }
    // The room record is set through the voice's property set. A failed ASSERT returns from this
    // helper alone; the calling test is marked failed but goes on.
    void SetListener(const HostEax3Listener& e)
    {
        ASSERT_EQ(props_->Set(HOST_DSPROPSET_EAX30_LISTENER, 1, nullptr, 0, &e, sizeof e), HOST_DS_OK);
    }
    void SetSource(const HostEax3Buffer& e)
    {
        ASSERT_EQ(props_->Set(HOST_DSPROPSET_EAX30_BUFFER, 1, nullptr, 0, &e, sizeof e), HOST_DS_OK);
    }
    // Plays the burst once and returns `ms` of capture from its first frame.
    std::vector<int16_t> Burst(uint64_t ms)
    {
        // Lets records set just before take effect outside the returned capture, whose frame 0
        // then lines up with Play.
        Run(20);
        EXPECT_EQ(voice_->Play(0, 0, 0), HOST_DS_OK);
        // The voice lasts 100 ms and callers ask for at least 120, so it has ended before the next
        // Play. A buffer still playing would carry on and not restart.
        return Run(ms);
    }
    IHostDsBuffer* primary_ = nullptr;
    IHostDsBuffer* voice_ = nullptr;
    IHostDsPropertySet* props_ = nullptr;
};

TEST_F(HostDsoundReverbTest, NoRecordIsDryAndSilentRoomsAreDry)
{
    // Before any listener record: the dry burst and nothing after it.
    {
        TempWav wav(Burst(500));
        ASSERT_TRUE(wav.ok());
        // The first window lies inside the 50 ms burst, the second opens at 60 ms, after it.
        // WavCheck gives one value per side.
        const std::vector<double> dry = WavCheck(wav.path() + " rms 0.005 0.04");
        const std::vector<double> tail = WavCheck(wav.path() + " rms 0.06 0.4");
        ASSERT_EQ(dry.size(), 2u);
        EXPECT_GT(dry[0], -20.0);
        // Minus infinity is the level of exact zeros, so not even a faint tail is allowed.
        EXPECT_EQ(tail, (std::vector<double> {-INFINITY, -INFINITY}));
    }
    // Room -10000 (the listener's) or a send of -10000 (the voice's): no wet path.
    SetSource(Source(-10000));
    // The first pass closes the room with the voice's send open, the second closes the send with
    // the room open. The listener record is built anew each time, so each gate is tested alone.
    // The dry path is silenced in both, and the whole capture must be zero.
    for (int which = 0; which < 2; ++which) {
        HostEax3Listener e = Listener(1.49f);
        if (which == 0) e.room = -10000;
        else SetSource(Source(-10000, -10000));
        SetListener(e);
        TempWav wav(Burst(500));
        EXPECT_EQ(WavCheck(wav.path() + " rms 0 0.5"), (std::vector<double> {-INFINITY, -INFINITY})) << which;
        Run(4000);   // the reverb's lines hold what went in at gain 0: let it die out
    }
}

TEST_F(HostDsoundReverbTest, DecayTimesAndHighFrequencyRatio)
{
    SetSource(Source(-10000));   // the wet path alone
    // Capturing one second more than the decay time leaves room for the tail: 0.5 s gives 1500 ms.
    // The measurement starts at 60 ms, past the burst.
    for (float decay : {0.5f, 1.49f, 5.0f}) {
        SetListener(Listener(decay));
        const uint64_t ms = uint64_t(decay * 1000.0f) + 1000;
        TempWav wav(Burst(ms));
        const std::vector<double> t = WavCheck(wav.path() + " t60 0.06 " + std::to_string(ms / 1000.0 - 0.1));
        ASSERT_EQ(t.size(), 2u) << decay;
        // The margin is relative: 0.1 s at 0.5 and 1.0 s at 5.0, on both sides.
        EXPECT_NEAR(t[0], decay, 0.2 * decay) << decay;
        EXPECT_NEAR(t[1], decay, 0.2 * decay) << decay;
        // Decay time is the time to fall by 60 dB, so twice that drops the tail about 120 dB
        // before the next record is set.
        Run(uint64_t(decay * 2000.0f));   // let the tail die
    }
    HostEax3Listener e = Listener(1.49f);
    // High frequencies should now die in half the time, 1.49 * 0.5 = 0.745 s. The measured band,
    // 4000 to 8000 Hz, spans the 5000 Hz reference of the record.
    e.decayHFRatio = 0.5f;
    SetListener(e);
    TempWav wav(Burst(2500));
    const std::vector<double> broad = WavCheck(wav.path() + " t60 0.06 2.4");
    const std::vector<double> high = WavCheck(wav.path() + " bandt60 0.06 2.4 4000 8000");
    ASSERT_EQ(high.size(), 2u);
    // Comparing two decay times from one capture checks the ratio without depending on the
    // absolute time.
    EXPECT_NEAR(high[0] / broad[0], 0.5, 0.15);
}

TEST_F(HostDsoundReverbTest, ReflectionsArriveAfterTheirDelay)
{
    SetSource(Source(-10000));
    HostEax3Listener e = Listener(1.0f);
    // Reflections are opened and the late reverb is closed, so the first sound in the capture can
    // only be a reflection. The delay is raised from 0.007 to 0.05 s to stand well clear of the
    // start.
    e.reflections = 0;
    e.reflectionsDelay = 0.05f;
    e.reverb = -10000;
    SetListener(e);
    TempWav wav(Burst(300));
    const std::vector<double> first = WavCheck(wav.path() + " onset 30");
    ASSERT_EQ(first.size(), 2u);
    // The onset is a frame number; dividing by the output rate gives seconds since Play.
    EXPECT_NEAR(first[0] / kOutRate, 0.050, 0.002);
}

TEST_F(HostDsoundReverbTest, OcclusionAndObstructionFilterTheDirectPath)
{
    HostEax3Listener e = Listener(1.0f);
    e.room = -10000;   // dry only
    SetListener(e);
    // 4410 samples replace the burst and its silence, so noise runs for the full 100 ms and covers
    // the measured windows.
    std::vector<int16_t> noise = Noise(8820 / 2, 11, 20000);
    Fill(voice_, noise);
    // The unfiltered voice is the reference; the rows are judged by their difference from it,
    // which cancels the spectrum of the noise.
    SetSource(Source(0));
    TempWav open(Burst(120));
    const std::vector<double> hi0 = WavCheck(open.path() + " bandrms 0.01 0.08 5000 20000");
    const std::vector<double> lo0 = WavCheck(open.path() + " bandrms 0.01 0.08 20 500");
    ASSERT_EQ(hi0.size(), 2u);
    ASSERT_EQ(lo0.size(), 2u);
    // The high loss is the sum of both levels and the low loss is each level times its ratio.
    // Occlusion: -2000 gives -20 dB high, -2000 * 0.25 = -500 gives -5 dB low. Both: -1000 - 1000
    // gives -20 dB high, -500 - 500 gives -10 dB low. Obstruction with ratio 0 leaves the low band
    // alone.
    struct Row {
        const char* what;
        int32_t occlusion;
        float occlusionLF;
        int32_t obstruction;
        float obstructionLF;
        double high, low;   // dB above 5 kHz and below 500 Hz
    } rows[] = {
        {"occlusion", -2000, 0.25f, 0, 0.0f, -20.0, -5.0},
        {"obstruction", 0, 0.25f, -2000, 0.0f, -20.0, 0.0},
        {"both", -1000, 0.5f, -1000, 0.5f, -20.0, -10.0},
    };
    for (const Row& r : rows) {
        // Starts from a fresh record, so one row's levels do not carry over to the next.
        HostEax3Buffer b = Source(0);
        b.occlusion = r.occlusion;
        b.occlusionLFRatio = r.occlusionLF;
        b.obstruction = r.obstruction;
        b.obstructionLFRatio = r.obstructionLF;
        SetSource(b);
        TempWav shut(Burst(120));
        const std::vector<double> hi1 = WavCheck(shut.path() + " bandrms 0.01 0.08 5000 20000");
        const std::vector<double> lo1 = WavCheck(shut.path() + " bandrms 0.01 0.08 20 500");
        ASSERT_EQ(hi1.size(), 2u) << r.what;
        ASSERT_EQ(lo1.size(), 2u) << r.what;
        EXPECT_NEAR(hi1[0] - hi0[0], r.high, 3.0) << r.what;
        EXPECT_NEAR(lo1[0] - lo0[0], r.low, 2.0) << r.what;
    }
}

TEST_F(AudioOutputTest, DsoundLoaderServesTheBuiltInModuleAndEnumeration)
{
    // Registered before the load below, which asks for the module by its name.
    HostDsoundRegisterModule(nullptr);
    HHostLibrary lib = HostLibraryLoad("DSOUND.DLL");
    ASSERT_NE(lib, nullptr);
    auto create = reinterpret_cast<HostDirectSoundCreate8Fn>(HostLibraryGetSymbol(lib, "DirectSoundCreate8"));
    auto enumerate = reinterpret_cast<HostDirectSoundEnumerateAFn>(HostLibraryGetSymbol(lib, "DirectSoundEnumerateA"));
    auto getId = reinterpret_cast<HostGetDeviceIdFn>(HostLibraryGetSymbol(lib, "GetDeviceID"));
    ASSERT_TRUE(create && enumerate && getId);
    std::vector<std::string> seen;
    std::vector<bool> isDefault;
    // The callback is a plain function pointer and cannot capture, so what it needs travels
    // through the context pointer.
    struct Ctx {
        std::vector<std::string>* seen;
        std::vector<bool>* isDefault;
        HostGetDeviceIdFn getId;
    } ctx {&seen, &isDefault, getId};
    enumerate(
        [](HostDsGuid* guid, const char* description, const char* module, void* c) -> int32_t {
            auto* x = static_cast<Ctx*>(c);
            x->seen->push_back(std::string(description) + "|" + module);
            HostDsGuid playback {}, id {};
            // A null GUID asks for the default playback device, whose id the listed entries are
            // compared with.
            x->getId(nullptr, &playback);
            // The first entry has a null GUID and stops at the first test, giving false; the
            // second resolves to the default device's id and gives true.
            x->isDefault->push_back(guid && x->getId(guid, &id) == HOST_DS_OK && id == playback);
            // A non-zero return asks for the next entry.
            return 1;
        },
        &ctx);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "Primary Sound Driver|");
    // The device description varies with the machine, so only the part from the separator on is
    // compared.
    EXPECT_EQ(seen[1].substr(seen[1].find('|')), "|libopenal.so.1");
    EXPECT_EQ(isDefault, (std::vector<bool> {false, true}));
    // The file-version service answers for the output's module from OpenAL's version.
    uint16_t version[4] {}, language = 0, codePage = 0;
    char company[64] {};
    ASSERT_GT(HostGetFileVersionInfoSize("libopenal.so.1"), 0u);
    ASSERT_TRUE(HostGetFileVersion("libopenal.so.1", version));
    // Tied to the version of the OpenAL library in use: another release changes these numbers.
    EXPECT_EQ(std::vector<uint16_t>(version, version + 4), (std::vector<uint16_t> {1, 19, 1, 0}));
    ASSERT_TRUE(HostGetFileVersionTranslation("libopenal.so.1", &language, &codePage));
    // Language 1033 is US English and code page 1200 is UTF-16. The company lookup takes this
    // pair, and below it fails for language 1031, which is not listed.
    EXPECT_EQ(language, 1033);
    EXPECT_EQ(codePage, 1200);
    ASSERT_TRUE(HostGetFileVersionCompany("libopenal.so.1", 1033, 1200, company, sizeof company));
    EXPECT_STREQ(company, "OpenAL Soft");
    EXPECT_FALSE(HostGetFileVersionCompany("libopenal.so.1", 1031, 1200, company, sizeof company));
    EXPECT_TRUE(HostLibraryFree(lib));
}

} // namespace


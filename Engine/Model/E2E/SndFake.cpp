// The recording sound calls of the model end-to-end tests (SndFake.h).
#include "Engine/Model/E2E/SndFake.h"

#include "Base/rtl/Handle.h"

// Appends a record to g_sndCalls for each start, move and value call, so that a test can read back
// what a model asked of its sounds and in what order.
std::vector<SndFakeCall> g_sndCalls;
int g_sndLive = 0;
bool g_sndVoicesLive = true;

namespace {

constexpr uint32_t kSoundKey = HandleKey("snd ");
// Not reset between tests, so a sound's number depends on how many were started before it in the
// same run.
uint32_t g_started = 0;

struct FakeSound : CRefCounted {
    uint32_t number = 0;
    // Runs when the last reference goes, so g_sndLive, raised in SndPlay3d, counts the sounds that
    // are still held.
    ~FakeSound() override { --g_sndLive; }
};

uint32_t NumberOf(HSound sound) { return HandleGetAs<FakeSound>(sound, kSoundKey)->number; }

}  // namespace

HSound SndPlay3d(const char16_t* reference, uint32_t flags, const Vec3* position, float range) {
    auto* s = new FakeSound();
    s->number = ++g_started;
    ++g_sndLive;
    SndFakeCall call;
    call.what = "play3d";
    call.name = reference;
    call.flags = flags;
    call.position[0] = position->x;
    call.position[1] = position->y;
    call.position[2] = position->z;
    call.value = range;
    call.sound = s->number;
    g_sndCalls.push_back(call);
    return HandleCreate(s, u"HSound", kSoundKey, nullptr, nullptr);
}

bool SndSetPosition(HSound sound, const Vec3* position) {
    SndFakeCall call;
    call.what = "position";
    call.sound = NumberOf(sound);
    call.position[0] = position->x;
    call.position[1] = position->y;
    call.position[2] = position->z;
    g_sndCalls.push_back(call);
    return g_sndVoicesLive;
}

void SndSetScriptValue(HSound sound, uint32_t key, uint32_t value) {
    SndFakeCall call;
    call.what = "value";
    call.sound = NumberOf(sound);
    call.key = key;
    call.keyValue = value;
    g_sndCalls.push_back(call);
}

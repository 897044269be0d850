// The forwarders' end to end's recording seam on the avatar interface: the
// program wraps the interface's character, gadget and mannequin entries (see
// CMakeLists.txt); each wrap records the call with its arguments while
// recording is on and passes it on to the entry.
#include "Engine/Agent/StateE2E/AvStateE2E.h"

#include <cstdio>

#include "Engine/Agent/AvApi.h"

// One string per recorded call, in call order, with repeats kept: the kinds 45 and 57 row expects
// the same AvQueueCharAction22 line twice. Nothing here empties the list, so a test clears it
// before it switches recording on.
std::vector<std::string> g_avE2EEntries;
// This flag and the list have no lock of their own. The tests switch, clear and copy them inside
// servers_->Inside, and a new test should do the same rather than touch them directly from the
// test body. Turning the flag off leaves the recorded lines in place to be copied.
bool g_avE2ERecording = false;

namespace {

// Words are written in unsigned decimal, so a value the tests write in hex is compared in decimal:
// 0x20000002 is recorded as 536870914. A float carried as a raw word also shows its bits, not its
// number.
std::string U(uint32_t v)
{
    return std::to_string(v);
}

std::string F(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// The first count words of a group, comma-separated.
std::string Words(const uint32_t* words, uint32_t count)
{
    // A count of 2 over {11, 12} gives "[11,12]", and a count of 0 gives "[]" without reading the
    // pointer. The text has no spaces, so a group stays one part of the recorded line.
    std::string out = "[";
    for (uint32_t i = 0; i < count; ++i) out += (i ? "," : "") + U(words[i]);
    return out + "]";
}

// Records "name arg arg ..." while recording is on.
template <typename... Parts>
void Rec(const char* name, const Parts&... parts)
{
    // The test comes after the arguments have been formatted, since the wraps build the strings at
    // the call. With recording off the strings are still made and dropped, and Words still reads
    // its arrays.
    if (!g_avE2ERecording) return;
    // The fold below runs over the comma operator, so the parts are appended from left to right,
    // each after one space: "AvSetCharMarker", "20" and "3" become "AvSetCharMarker 20 3". Each
    // part must already be a string, which is why the wraps convert with U, F or Words.
    std::string call = name;
    ((call += " " + parts), ...);
    // The wraps record before they forward, so if a real entry calls another wrapped entry, the
    // inner call's line comes after the outer one.
    g_avE2EEntries.push_back(call);
}

} // namespace

extern "C" {
// The linker's wrap option sends calls of a symbol to __wrap_ plus its name and resolves __real_
// plus its name to the original definition. The names here are the mangled C++ ones, so
// _Z11AvMorphCharjj is AvMorphChar(unsigned, unsigned), and extern "C" keeps them from being
// mangled again. A changed parameter type changes the symbol, so both names here and the wrap
// option must follow it.
void __real__Z11AvMorphCharjj(uint32_t a0, uint32_t a1);
void __wrap__Z11AvMorphCharjj(uint32_t a0, uint32_t a1)
{
    // Message 162 with value 2 arrives here as 536870914, which is 0x20000002; with value 0 it
    // reaches AvUnmorphChar instead.
    Rec("AvMorphChar", U(a0), U(a1));
    __real__Z11AvMorphCharjj(a0, a1);
}

void __real__Z12AvDamageCharjjfjj(uint32_t a0, uint32_t a1, float a2, uint32_t a3, uint32_t a4);
// The last two words tell the damage kinds apart: after kind 10 sent 321, kind 17 is recorded as
// "20 10 -0.125 321 1", and the kind 18 that follows as "20 10 -0.125 0 2", because the 321 was
// used up by the first.
void __wrap__Z12AvDamageCharjjfjj(uint32_t a0, uint32_t a1, float a2, uint32_t a3, uint32_t a4)
{
    Rec("AvDamageChar", U(a0), U(a1), F(a2), U(a3), U(a4));
    __real__Z12AvDamageCharjjfjj(a0, a1, a2, a3, a4);
}

// The mangled name holds the parameter types but not the return type. The linker therefore cannot
// notice a wrong one here, and it must be kept equal to the entry's declaration by hand.
uint32_t __real__Z13AvSetCharGlowjj(uint32_t a0, uint32_t a1);
uint32_t __wrap__Z13AvSetCharGlowjj(uint32_t a0, uint32_t a1)
{
    Rec("AvSetCharGlow", U(a0), U(a1));
    // The result has to go back to the caller, which would otherwise get no valid value from the
    // wrapped call.
    return __real__Z13AvSetCharGlowjj(a0, a1);
}

void __real__Z13AvSetCharPosejj(uint32_t a0, uint32_t a1);
void __wrap__Z13AvSetCharPosejj(uint32_t a0, uint32_t a1)
{
    Rec("AvSetCharPose", U(a0), U(a1));
    __real__Z13AvSetCharPosejj(a0, a1);
}

void __real__Z13AvUnmorphCharj(uint32_t a0);
void __wrap__Z13AvUnmorphCharj(uint32_t a0)
{
    Rec("AvUnmorphChar", U(a0));
    __real__Z13AvUnmorphCharj(a0);
}

void __real__Z14AvSetCharGuildjj(uint32_t a0, uint32_t a1);
void __wrap__Z14AvSetCharGuildjj(uint32_t a0, uint32_t a1)
{
    Rec("AvSetCharGuild", U(a0), U(a1));
    __real__Z14AvSetCharGuildjj(a0, a1);
}

void __real__Z14AvSetCharLeveljj(uint32_t a0, uint32_t a1);
void __wrap__Z14AvSetCharLeveljj(uint32_t a0, uint32_t a1)
{
    Rec("AvSetCharLevel", U(a0), U(a1));
    __real__Z14AvSetCharLeveljj(a0, a1);
}

void __real__Z15AvChangeCharBarjjjfjj(uint32_t a0, uint32_t a1, uint32_t a2, float a3, uint32_t a4, uint32_t a5);
// The words are agent, target, bar, amount and two more: kind 52 gives "20 10 1 -0.25 0 0". Bar 1
// is the health bar, so kinds 55 and 56 differ from 52 and 53 in showing bar 0.
void __wrap__Z15AvChangeCharBarjjjfjj(uint32_t a0, uint32_t a1, uint32_t a2, float a3, uint32_t a4, uint32_t a5)
{
    Rec("AvChangeCharBar", U(a0), U(a1), U(a2), F(a3), U(a4), U(a5));
    __real__Z15AvChangeCharBarjjjfjj(a0, a1, a2, a3, a4, a5);
}

uint32_t __real__Z15AvPlayCharLayerjjj(uint32_t a0, uint32_t a1, uint32_t a2);
// Kind 22 ends here only when the pending word came from kind 25; with other pending words it goes
// to action 5, 7 or 8. The entry's name in the record is what shows which way was chosen.
uint32_t __wrap__Z15AvPlayCharLayerjjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvPlayCharLayer", U(a0), U(a1), U(a2));
    return __real__Z15AvPlayCharLayerjjj(a0, a1, a2);
}

void __real__Z15AvSetCharBarMaxjjj(uint32_t a0, uint32_t a1, uint32_t a2);
void __wrap__Z15AvSetCharBarMaxjjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvSetCharBarMax", U(a0), U(a1), U(a2));
    __real__Z15AvSetCharBarMaxjjj(a0, a1, a2);
}

void __real__Z15AvSetCharMarkerjj(uint32_t a0, uint32_t a1);
void __wrap__Z15AvSetCharMarkerjj(uint32_t a0, uint32_t a1)
{
    Rec("AvSetCharMarker", U(a0), U(a1));
    __real__Z15AvSetCharMarkerjj(a0, a1);
}

void __real__Z15AvSetCharStatusjj(uint32_t a0, uint32_t a1);
// Forwarding matters here beyond the record: the tests later read the status back from the real
// avatars, such as flags 16 for agent 30, which has no avatar.
void __wrap__Z15AvSetCharStatusjj(uint32_t a0, uint32_t a1)
{
    Rec("AvSetCharStatus", U(a0), U(a1));
    __real__Z15AvSetCharStatusjj(a0, a1);
}

// In the mangled name S0_ stands for the repeated type const uint32_t*, so the three pointers
// appear as PKjS0_S0_.
void __real__Z16AvDressMannequinjjjPKjS0_S0_(uint32_t a0, uint32_t a1, uint32_t a2, const uint32_t* a3, const uint32_t* a4, const uint32_t* a5);
void __wrap__Z16AvDressMannequinjjjPKjS0_S0_(uint32_t a0, uint32_t a1, uint32_t a2, const uint32_t* a3, const uint32_t* a4, const uint32_t* a5)
{
    // The count a2 applies to all three groups, and each array must hold at least that many words.
    // Message 123 carries five per group; with a count of 2 only the first two are recorded, as in
    // "[11,12] [21,22] [31,32]".
    Rec("AvDressMannequin", U(a0), U(a1), U(a2), Words(a3, a2), Words(a4, a2), Words(a5, a2));
    __real__Z16AvDressMannequinjjjPKjS0_S0_(a0, a1, a2, a3, a4, a5);
}

void __real__Z16AvGadgetQueueHitjjj(uint32_t a0, uint32_t a1, uint32_t a2);
// No test expects this call, yet recording it is useful: a gadget command sent for a character
// must leave the list empty, and a stray hit would show up there.
void __wrap__Z16AvGadgetQueueHitjjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvGadgetQueueHit", U(a0), U(a1), U(a2));
    __real__Z16AvGadgetQueueHitjjj(a0, a1, a2);
}

void __real__Z16AvPlaceMannequinjRK4Vec3RK4Vec2(uint32_t a0, const Vec3& a1, const Vec2& a2);
void __wrap__Z16AvPlaceMannequinjRK4Vec3RK4Vec2(uint32_t a0, const Vec3& a1, const Vec2& a2)
{
    // Both vectors are flattened into single numbers, so position (1, 2, 3) and direction (0, 1)
    // for mannequin 3 read "3 1 2 3 0 1".
    Rec("AvPlaceMannequin", U(a0), F(a1.x), F(a1.y), F(a1.z), F(a2.x), F(a2.y));
    __real__Z16AvPlaceMannequinjRK4Vec3RK4Vec2(a0, a1, a2);
}

void __real__Z16AvSetCharBarRatejjf(uint32_t a0, uint32_t a1, float a2);
void __wrap__Z16AvSetCharBarRatejjf(uint32_t a0, uint32_t a1, float a2)
{
    Rec("AvSetCharBarRate", U(a0), U(a1), F(a2));
    __real__Z16AvSetCharBarRatejjf(a0, a1, a2);
}

void __real__Z16AvShowCharColorsjj(uint32_t a0, uint32_t a1);
void __wrap__Z16AvShowCharColorsjj(uint32_t a0, uint32_t a1)
{
    Rec("AvShowCharColors", U(a0), U(a1));
    __real__Z16AvShowCharColorsjj(a0, a1);
}

void __real__Z17AvEndCharCineAnimj(uint32_t a0);
void __wrap__Z17AvEndCharCineAnimj(uint32_t a0)
{
    Rec("AvEndCharCineAnim", U(a0));
    __real__Z17AvEndCharCineAnimj(a0);
}

void __real__Z17AvGadgetQueueShotjRK4Vec3fjj(uint32_t a0, const Vec3& a1, float a2, uint32_t a3, uint32_t a4);
void __wrap__Z17AvGadgetQueueShotjRK4Vec3fjj(uint32_t a0, const Vec3& a1, float a2, uint32_t a3, uint32_t a4)
{
    Rec("AvGadgetQueueShot", U(a0), F(a1.x), F(a1.y), F(a1.z), F(a2), U(a3), U(a4));
    __real__Z17AvGadgetQueueShotjRK4Vec3fjj(a0, a1, a2, a3, a4);
}

void __real__Z17AvSetCharBarValuejjf(uint32_t a0, uint32_t a1, float a2);
// Kind 32 sets the rate to 0 first and then this value to 1, so its row depends on the order of
// the two recorded lines.
void __wrap__Z17AvSetCharBarValuejjf(uint32_t a0, uint32_t a1, float a2)
{
    Rec("AvSetCharBarValue", U(a0), U(a1), F(a2));
    __real__Z17AvSetCharBarValuejjf(a0, a1, a2);
}

void __real__Z17AvSetCharGuildNowjj(uint32_t a0, uint32_t a1);
void __wrap__Z17AvSetCharGuildNowjj(uint32_t a0, uint32_t a1)
{
    Rec("AvSetCharGuildNow", U(a0), U(a1));
    __real__Z17AvSetCharGuildNowjj(a0, a1);
}

void __real__Z18AvChangeCharEnergyjjf(uint32_t a0, uint32_t a1, float a2);
void __wrap__Z18AvChangeCharEnergyjjf(uint32_t a0, uint32_t a1, float a2)
{
    Rec("AvChangeCharEnergy", U(a0), U(a1), F(a2));
    __real__Z18AvChangeCharEnergyjjf(a0, a1, a2);
}

void __real__Z18AvChangeCharStatusjj(uint32_t a0, uint32_t a1);
void __wrap__Z18AvChangeCharStatusjj(uint32_t a0, uint32_t a1)
{
    Rec("AvChangeCharStatus", U(a0), U(a1));
    __real__Z18AvChangeCharStatusjj(a0, a1);
}

uint32_t __real__Z18AvQueueCharAction0j(uint32_t a0);
uint32_t __wrap__Z18AvQueueCharAction0j(uint32_t a0)
{
    Rec("AvQueueCharAction0", U(a0));
    return __real__Z18AvQueueCharAction0j(a0);
}

uint32_t __real__Z18AvQueueCharAction1j(uint32_t a0);
uint32_t __wrap__Z18AvQueueCharAction1j(uint32_t a0)
{
    Rec("AvQueueCharAction1", U(a0));
    return __real__Z18AvQueueCharAction1j(a0);
}

void __real__Z18AvQueueCharAction2j(uint32_t a0);
void __wrap__Z18AvQueueCharAction2j(uint32_t a0)
{
    Rec("AvQueueCharAction2", U(a0));
    __real__Z18AvQueueCharAction2j(a0);
}

void __real__Z18AvQueueCharAction3jjj(uint32_t a0, uint32_t a1, uint32_t a2);
void __wrap__Z18AvQueueCharAction3jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharAction3", U(a0), U(a1), U(a2));
    __real__Z18AvQueueCharAction3jjj(a0, a1, a2);
}

void __real__Z18AvQueueCharAction5jjjj(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
// For kind 22 the words are its own value and then those of kinds 23 and 24: 99, 3 and 7 give "20
// 99 3 7". A word that was not sent is recorded as 0.
void __wrap__Z18AvQueueCharAction5jjjj(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3)
{
    Rec("AvQueueCharAction5", U(a0), U(a1), U(a2), U(a3));
    __real__Z18AvQueueCharAction5jjjj(a0, a1, a2, a3);
}

void __real__Z18AvQueueCharAction6jjj(uint32_t a0, uint32_t a1, uint32_t a2);
void __wrap__Z18AvQueueCharAction6jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharAction6", U(a0), U(a1), U(a2));
    __real__Z18AvQueueCharAction6jjj(a0, a1, a2);
}

void __real__Z18AvQueueCharAction7jjj(uint32_t a0, uint32_t a1, uint32_t a2);
// A pending word from kind 26 takes precedence over one from kind 23: with 6 and 3 pending, kind
// 22 with 98 is recorded here as "20 98 6" and the 3 does not appear.
void __wrap__Z18AvQueueCharAction7jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharAction7", U(a0), U(a1), U(a2));
    __real__Z18AvQueueCharAction7jjj(a0, a1, a2);
}

void __real__Z18AvQueueCharAction8jjj(uint32_t a0, uint32_t a1, uint32_t a2);
void __wrap__Z18AvQueueCharAction8jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharAction8", U(a0), U(a1), U(a2));
    __real__Z18AvQueueCharAction8jjj(a0, a1, a2);
}

void __real__Z18AvQueueCharAction9jjj(uint32_t a0, uint32_t a1, uint32_t a2);
void __wrap__Z18AvQueueCharAction9jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharAction9", U(a0), U(a1), U(a2));
    __real__Z18AvQueueCharAction9jjj(a0, a1, a2);
}

void __real__Z18AvQueueCharEffect0jjj(uint32_t a0, uint32_t a1, uint32_t a2);
// Kinds 6 and 7 share this entry and differ only in the last word, 1 for kind 6 and 0 for kind 7.
void __wrap__Z18AvQueueCharEffect0jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharEffect0", U(a0), U(a1), U(a2));
    __real__Z18AvQueueCharEffect0jjj(a0, a1, a2);
}

void __real__Z18AvQueueCharEffect1j(uint32_t a0);
void __wrap__Z18AvQueueCharEffect1j(uint32_t a0)
{
    Rec("AvQueueCharEffect1", U(a0));
    __real__Z18AvQueueCharEffect1j(a0);
}

void __real__Z18AvQueueCharEffect4jj(uint32_t a0, uint32_t a1);
void __wrap__Z18AvQueueCharEffect4jj(uint32_t a0, uint32_t a1)
{
    Rec("AvQueueCharEffect4", U(a0), U(a1));
    __real__Z18AvQueueCharEffect4jj(a0, a1);
}

void __real__Z18AvQueueCharEffect5jjj(uint32_t a0, uint32_t a1, uint32_t a2);
void __wrap__Z18AvQueueCharEffect5jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharEffect5", U(a0), U(a1), U(a2));
    __real__Z18AvQueueCharEffect5jjj(a0, a1, a2);
}

void __real__Z18AvQueueCharEffect7jjj(uint32_t a0, uint32_t a1, uint32_t a2);
void __wrap__Z18AvQueueCharEffect7jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharEffect7", U(a0), U(a1), U(a2));
    __real__Z18AvQueueCharEffect7jjj(a0, a1, a2);
}

void __real__Z18AvQueueCharEffect8jj(uint32_t a0, uint32_t a1);
void __wrap__Z18AvQueueCharEffect8jj(uint32_t a0, uint32_t a1)
{
    Rec("AvQueueCharEffect8", U(a0), U(a1));
    __real__Z18AvQueueCharEffect8jj(a0, a1);
}

void __real__Z18AvQueueCharEffect9jjj(uint32_t a0, uint32_t a1, uint32_t a2);
// The record holds what the forwarder passes, not the raw message: kind 21 with no target gives
// "20 20 9", with the agent itself in the second place.
void __wrap__Z18AvQueueCharEffect9jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharEffect9", U(a0), U(a1), U(a2));
    __real__Z18AvQueueCharEffect9jjj(a0, a1, a2);
}

void __real__Z18AvRebuildCharModelj(uint32_t a0);
void __wrap__Z18AvRebuildCharModelj(uint32_t a0)
{
    Rec("AvRebuildCharModel", U(a0));
    __real__Z18AvRebuildCharModelj(a0);
}

void __real__Z18AvSetCharBarTargetjjff(uint32_t a0, uint32_t a1, float a2, float a3);
void __wrap__Z18AvSetCharBarTargetjjff(uint32_t a0, uint32_t a1, float a2, float a3)
{
    Rec("AvSetCharBarTarget", U(a0), U(a1), F(a2), F(a3));
    __real__Z18AvSetCharBarTargetjjff(a0, a1, a2, a3);
}

void __real__Z18AvSetCharTeamColorjj(uint32_t a0, uint32_t a1);
void __wrap__Z18AvSetCharTeamColorjj(uint32_t a0, uint32_t a1)
{
    Rec("AvSetCharTeamColor", U(a0), U(a1));
    __real__Z18AvSetCharTeamColorjj(a0, a1);
}

void __real__Z18AvUndressMannequinj(uint32_t a0);
void __wrap__Z18AvUndressMannequinj(uint32_t a0)
{
    Rec("AvUndressMannequin", U(a0));
    __real__Z18AvUndressMannequinj(a0);
}

void __real__Z19AvQueueCharAction11jRK7AgPointjfj(uint32_t a0, const AgPoint& a1, uint32_t a2, float a3, uint32_t a4);
void __wrap__Z19AvQueueCharAction11jRK7AgPointjfj(uint32_t a0, const AgPoint& a1, uint32_t a2, float a3, uint32_t a4)
{
    // The point is spread into x, y and plane, so message 152 gives "20 300 400 2 7 0.5 11". The
    // message's last value, 0, is not among the arguments.
    Rec("AvQueueCharAction11", U(a0), F(a1.x), F(a1.y), U(a1.plane), U(a2), F(a3), U(a4));
    __real__Z19AvQueueCharAction11jRK7AgPointjfj(a0, a1, a2, a3, a4);
}

void __real__Z19AvQueueCharAction12jjj(uint32_t a0, uint32_t a1, uint32_t a2);
void __wrap__Z19AvQueueCharAction12jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharAction12", U(a0), U(a1), U(a2));
    __real__Z19AvQueueCharAction12jjj(a0, a1, a2);
}

void __real__Z19AvQueueCharAction13j(uint32_t a0);
void __wrap__Z19AvQueueCharAction13j(uint32_t a0)
{
    Rec("AvQueueCharAction13", U(a0));
    __real__Z19AvQueueCharAction13j(a0);
}

void __real__Z19AvQueueCharAction15jj(uint32_t a0, uint32_t a1);
void __wrap__Z19AvQueueCharAction15jj(uint32_t a0, uint32_t a1)
{
    Rec("AvQueueCharAction15", U(a0), U(a1));
    __real__Z19AvQueueCharAction15jj(a0, a1);
}

uint32_t __real__Z19AvQueueCharAction17j(uint32_t a0);
uint32_t __wrap__Z19AvQueueCharAction17j(uint32_t a0)
{
    Rec("AvQueueCharAction17", U(a0));
    return __real__Z19AvQueueCharAction17j(a0);
}

uint32_t __real__Z19AvQueueCharAction18j(uint32_t a0);
uint32_t __wrap__Z19AvQueueCharAction18j(uint32_t a0)
{
    Rec("AvQueueCharAction18", U(a0));
    return __real__Z19AvQueueCharAction18j(a0);
}

void __real__Z19AvQueueCharAction19j(uint32_t a0);
void __wrap__Z19AvQueueCharAction19j(uint32_t a0)
{
    Rec("AvQueueCharAction19", U(a0));
    __real__Z19AvQueueCharAction19j(a0);
}

void __real__Z19AvQueueCharAction21jjj(uint32_t a0, uint32_t a1, uint32_t a2);
void __wrap__Z19AvQueueCharAction21jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharAction21", U(a0), U(a1), U(a2));
    __real__Z19AvQueueCharAction21jjj(a0, a1, a2);
}

uint32_t __real__Z19AvQueueCharAction22j(uint32_t a0);
uint32_t __wrap__Z19AvQueueCharAction22j(uint32_t a0)
{
    Rec("AvQueueCharAction22", U(a0));
    return __real__Z19AvQueueCharAction22j(a0);
}

void __real__Z19AvQueueCharAction23j(uint32_t a0);
void __wrap__Z19AvQueueCharAction23j(uint32_t a0)
{
    Rec("AvQueueCharAction23", U(a0));
    __real__Z19AvQueueCharAction23j(a0);
}

void __real__Z19AvQueueCharAction24jf(uint32_t a0, float a1);
void __wrap__Z19AvQueueCharAction24jf(uint32_t a0, float a1)
{
    // This entry takes a real float, so F writes 1.5 as "1.5".
    Rec("AvQueueCharAction24", U(a0), F(a1));
    __real__Z19AvQueueCharAction24jf(a0, a1);
}

void __real__Z19AvQueueCharAction25jjj(uint32_t a0, uint32_t a1, uint32_t a2);
void __wrap__Z19AvQueueCharAction25jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharAction25", U(a0), U(a1), U(a2));
    __real__Z19AvQueueCharAction25jjj(a0, a1, a2);
}

void __real__Z19AvQueueCharAction27jj(uint32_t a0, uint32_t a1);
void __wrap__Z19AvQueueCharAction27jj(uint32_t a0, uint32_t a1)
{
    Rec("AvQueueCharAction27", U(a0), U(a1));
    __real__Z19AvQueueCharAction27jj(a0, a1);
}

void __real__Z19AvQueueCharEffect10RK7AgPointjjjj(const AgPoint& a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
void __wrap__Z19AvQueueCharEffect10RK7AgPointjjjj(const AgPoint& a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4)
{
    // The point comes first and the agent only after it, so the line reads "50 60 1 20 5 3 4" with
    // agent 20 in fourth place. The table therefore spells this row out instead of using its Npc
    // helper.
    Rec("AvQueueCharEffect10", F(a0.x), F(a0.y), U(a0.plane), U(a1), U(a2), U(a3), U(a4));
    __real__Z19AvQueueCharEffect10RK7AgPointjjjj(a0, a1, a2, a3, a4);
}

void __real__Z19AvQueueCharEffect13jjj(uint32_t a0, uint32_t a1, uint32_t a2);
void __wrap__Z19AvQueueCharEffect13jjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvQueueCharEffect13", U(a0), U(a1), U(a2));
    __real__Z19AvQueueCharEffect13jjj(a0, a1, a2);
}

void __real__Z19AvQueueCharEffect19jj(uint32_t a0, uint32_t a1);
void __wrap__Z19AvQueueCharEffect19jj(uint32_t a0, uint32_t a1)
{
    // The second argument is a float's bits held in a word, so it is written with U: 2.0 is
    // recorded as 1073741824, not "2".
    Rec("AvQueueCharEffect19", U(a0), U(a1));
    __real__Z19AvQueueCharEffect19jj(a0, a1);
}

void* __real__Z19AvSetCharDelayedHitj(uint32_t a0);
void* __wrap__Z19AvSetCharDelayedHitj(uint32_t a0)
{
    Rec("AvSetCharDelayedHit", U(a0));
    // The returned pointer goes to the caller unchanged and is left out of the record, since an
    // address would differ from run to run.
    return __real__Z19AvSetCharDelayedHitj(a0);
}

void __real__Z19AvSetCharLevelLaterjj(uint32_t a0, uint32_t a1);
void __wrap__Z19AvSetCharLevelLaterjj(uint32_t a0, uint32_t a1)
{
    Rec("AvSetCharLevelLater", U(a0), U(a1));
    __real__Z19AvSetCharLevelLaterjj(a0, a1);
}

void __real__Z20AvSetCharProfessionsjjj(uint32_t a0, uint32_t a1, uint32_t a2);
// No agent check belongs in a wrap: agent 30 has no avatar, yet its call must be recorded and
// forwarded, because the test expects "30 3 5" here.
void __wrap__Z20AvSetCharProfessionsjjj(uint32_t a0, uint32_t a1, uint32_t a2)
{
    Rec("AvSetCharProfessions", U(a0), U(a1), U(a2));
    __real__Z20AvSetCharProfessionsjjj(a0, a1, a2);
}

void __real__Z21AvSetCharAttackTimingjff(uint32_t a0, float a1, float a2);
void __wrap__Z21AvSetCharAttackTimingjff(uint32_t a0, float a1, float a2)
{
    Rec("AvSetCharAttackTiming", U(a0), F(a1), F(a2));
    __real__Z21AvSetCharAttackTimingjff(a0, a1, a2);
}

uint32_t __real__Z21AvShowCharExclamationjj(uint32_t a0, uint32_t a1);
uint32_t __wrap__Z21AvShowCharExclamationjj(uint32_t a0, uint32_t a1)
{
    // Message 80 carries 10, 20 and 2, but only the agent 20 and the value 2 reach this entry.
    Rec("AvShowCharExclamation", U(a0), U(a1));
    return __real__Z21AvShowCharExclamationjj(a0, a1);
}

void __real__Z23AvClearCharExclamationsj(uint32_t a0);
void __wrap__Z23AvClearCharExclamationsj(uint32_t a0)
{
    Rec("AvClearCharExclamations", U(a0));
    __real__Z23AvClearCharExclamationsj(a0);
}
}

// Fakes of the cut-scene player's neighbours for the programs that run the
// game library's message groups over the other fakes of the state test kit
// (the end-to-end tests, the stream benchmark, which fake other functions of
// the sound's and the avatars' units): the sound levels, values and
// callback, and the avatars' cut-scene calls. They record the calls in
// CiKitCalls() (CiCliKitDnFake.cpp). The script commands' calls on the
// character avatars and the sound volume are here too, so that the
// avatars' and the sound's units stay out of those programs.
#include "Engine/Agent/AvApi.h"
#include "Engine/Sound/Snd.h"

#include <string>
#include <vector>

std::vector<std::string>& CiKitCalls();

void SndSetValue(uint32_t key, uint32_t value)
{
    CiKitCalls().push_back("SndSetValue(" + std::to_string(key) + "," + std::to_string(value) + ")");
}
float SndGetLevel(uint32_t) { return 1.0f; }
void SndSetLevel(uint32_t channel, float) { CiKitCalls().push_back("SndSetLevel(" + std::to_string(channel) + ")"); }
void SndFadeLevel(uint32_t channel, uint32_t ms, float)
{
    CiKitCalls().push_back("SndFadeLevel(" + std::to_string(channel) + "," + std::to_string(ms) + ")");
}
void SndRegisterCallback(SndCallbackProc, uint32_t key, uint32_t)
{
    CiKitCalls().push_back("SndRegisterCallback(" + std::to_string(key) + ")");
}
void SndUnregisterCallback(uint32_t key) { CiKitCalls().push_back("SndUnregisterCallback(" + std::to_string(key) + ")"); }
void AvCinematicBegin() { CiKitCalls().push_back("AvCinematicBegin"); }
void AvCinematicEnd() { CiKitCalls().push_back("AvCinematicEnd"); }
uint32_t AvSetCharFade(uint32_t agent, uint32_t, float)
{
    CiKitCalls().push_back("AvSetCharFade(" + std::to_string(agent) + ")");
    return 1;
}
void AvStopCharVoice(uint32_t agent) { CiKitCalls().push_back("AvStopCharVoice(" + std::to_string(agent) + ")"); }
// The script commands' calls on the character avatars and sounds.
void AvAttachCharVoice(uint32_t agent, HSound) { CiKitCalls().push_back("AvAttachCharVoice(" + std::to_string(agent) + ")"); }
uint32_t AvPlayCharCineAnim(uint32_t agent, uint32_t key, uint32_t looping, uint32_t variant)
{
    CiKitCalls().push_back("AvPlayCharCineAnim(" + std::to_string(agent) + "," + std::to_string(key) + "," +
                           std::to_string(looping) + "," + std::to_string(variant) + ")");
    return 1;
}
void AvEndCharCineAnim(uint32_t agent) { CiKitCalls().push_back("AvEndCharCineAnim(" + std::to_string(agent) + ")"); }
uint32_t AvPlayCharLayer(uint32_t agent, uint32_t key, uint32_t looping)
{
    CiKitCalls().push_back("AvPlayCharLayer(" + std::to_string(agent) + "," + std::to_string(key) + "," +
                           std::to_string(looping) + ")");
    return 1;
}
void AvStopCharLayer(uint32_t agent, uint32_t key)
{
    CiKitCalls().push_back("AvStopCharLayer(" + std::to_string(agent) + "," + std::to_string(key) + ")");
}
uint32_t AvSetCharLayerWeight(uint32_t agent, uint32_t key, float)
{
    CiKitCalls().push_back("AvSetCharLayerWeight(" + std::to_string(agent) + "," + std::to_string(key) + ")");
    return 1;
}
void AvRefreshCharHeld(uint32_t agent, uint32_t clear)
{
    CiKitCalls().push_back("AvRefreshCharHeld(" + std::to_string(agent) + "," + std::to_string(clear) + ")");
}
void SndSetVolume(HSound, float) { CiKitCalls().push_back("SndSetVolume"); }

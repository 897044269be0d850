// The animation tests' recording fake of the agent music's action calls (a
// unit of its own, so that the look tests link the real music beside the
// other animation fakes).
#include <string>

#include "Engine/Agent/AnimTests/AvAnimFakes.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"

void AvMusicOnAction(uint32_t agent, const Vec3&, uint32_t key)
{
    g_anim.calls.push_back("AvMusicOnAction " + std::to_string(agent) + " " + std::to_string(key));
}

void AvMusicForget(uint32_t agent)
{
    g_anim.calls.push_back("AvMusicForget " + std::to_string(agent));
}

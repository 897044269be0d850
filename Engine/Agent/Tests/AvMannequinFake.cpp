// The avatar tests' stand-in of the mannequins' draw pass: the calls are
// counted in g_av.mannequins. Its own unit, so that a test program of the
// real mannequins links the avatar fakes without it.
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/Tests/AvFakes.h"

void AvMannequinCollect(const Vec3&, TArray<HHandle>*)
{
    ++g_av.mannequins;
}

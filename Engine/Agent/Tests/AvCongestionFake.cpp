// The scripted congestion of the character action queue (a unit of its
// own: the queue tests link the real one beside the other fakes of
// AvFakes.cpp).
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/Tests/AvFakes.h"

uint32_t AvCharQueueCongested()
{
    return g_av.congested ? 1 : 0;
}

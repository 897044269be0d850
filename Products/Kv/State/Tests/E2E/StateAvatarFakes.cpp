// A recording fake of the avatar layer's music state (AgMusic.h) for the
// programs that link the real game library with the test kit's fakes of the
// model and sound layers (the kit's StateTestKitChar.cpp fakes the other
// avatar calls): the real avatar interface would pull those layers in
// beside the fakes.
#include "Engine/Agent/AgMusic.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

void AvSetMusicState(uint32_t n)
{
    g_stateKit.calls.push_back(StateKitCall("AvSetMusicState", {n}));
}

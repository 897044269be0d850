// The game view's eye for the avatars: the camera of the avatar interface
// (every distance-to-camera test measures from the eye).
#include "Engine/Agent/AvView.h"

#include "Base/rtl/Math.h"
#include "Engine/Agent/AvSeq.h"

void AvSetEye(const Vec3* eye, const Vec3* target)
{
    AvSetCamera(*eye, *target);
}

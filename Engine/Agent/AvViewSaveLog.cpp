// The game view's save of the avatars' log: the avatars keep no log file,
// so the name is not used; the save is reported as the interface does.
#include "Engine/Agent/AvView.h"

#include "Engine/Agent/AvApi.h"

void AvSaveLog(const char16_t*)
{
    AvLogSaved();
}

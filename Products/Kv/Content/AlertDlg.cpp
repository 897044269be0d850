// The alert windows' commands and their modal loop.
//
// The loop ends when the alert's own window is gone (closed by its buttons
// or from outside) rather than when no toolkit window is left, so an alert
// shown over another pre-game window still returns when it is closed.
#include "Products/Kv/Content/AlertDlg.h"

#include "Base/platform/OsUrl.h"
#include "Engine/Gr/GrDev.h"

void AlertDialog::OnCommand(uint32_t id)
{
    switch (id) {
    case ALERT_ID_LINK:
        if (GrDeviceExists())
            OsWindowMinimize(GrDeviceGetWindow(nullptr));
        OsUrlOpen(linkKind);
        break;
    case ALERT_ID_YES:
        OsWindowClose(this);
        finished = true;
        answer = 1;
        break;
    case ALERT_ID_NO:
        OsWindowClose(this);
        finished = true;
        answer = 0;
        break;
    default:
        break;
    }
}

void AlertRun(AlertDialog* alert)
{
    while (!alert->finished && alert->windowMade && OsWindowGetHandle(alert) != nullptr)
        OsWindowPump(true);
    DnDialogDestroy(alert);
}

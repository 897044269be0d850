// AlertDlg: the alert windows' dialog: a 600 x 200 download-window dialog
// without a close box that reacts to input as every download window does,
// except that it ignores device arrivals, and whose commands open the help
// page (1), answer yes or OK (2) and answer no (3).
#pragma once

#include "Products/Kv/Content/DnDlg.h"

#include <cstdint>

// Command ids of the alert windows' controls.
enum : uint32_t {
    ALERT_ID_LINK = 1,
    ALERT_ID_YES = 2,   // also OK
    ALERT_ID_NO = 3,
};

constexpr DnSize ALERT_SIZE {600, 200};

class AlertDialog : public DnDialog {
public:
    bool finished = false;
    uint32_t linkKind = 0;
    uint32_t answer = 0;

    void OnDeviceArrival() override {}
    // The link minimises the game window (when a graphics device exists) and
    // opens the help page, leaving the alert open; yes (or OK) and no close
    // the window and set the answer.
    void OnCommand(uint32_t id) override;
};

// Pumps (waiting for each message) while the alert's window exists and it is
// not finished, then destroys it.
void AlertRun(AlertDialog* alert);

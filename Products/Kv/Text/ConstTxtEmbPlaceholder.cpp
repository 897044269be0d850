// Placeholder of the built-in texts until the text tables exist: the
// English (default) texts only, whatever the user's language; the first
// call logs that the translations are missing. English is in code page 1252.
#include "Products/Kv/Text/ConstTxtEmb.h"

#include <atomic>

#include "Base/platform/OsUrl.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

namespace {

// The position in this list is the text's id, so entries must keep their order. Adjacent literals
// join into one text: a comma lost between two entries would merge them and move every later id
// down by one. The same joining needs OS_URL_DEFAULT_GAME_SITE to be a string literal. Texts with
// %u or %S are printf formats, and their callers must pass arguments of the same number, order and
// type; the megabyte progress text, for example, takes three numbers. The escape \x92 is the
// apostrophe of code page 1252, and it ends there because the "s" after it is no hex digit.
constexpr const char* kEnglish[CONST_TXT_EMB_COUNT] = {
    "Kavrenth is currently installed at this location:",
    "What would you like to do?",
    "Internet Cafe Setup",
    "> Run Kavrenth from its current location",
    "> Reinstall Kavrenth to its current location",
    "> Uninstall Kavrenth",
    "> Patch Kavrenth",
    "Repairing data archive...",
    "Unable To Connect\n\nKavrenth is unable to connect to the Veyranth network. Please verify that your Internet "
    "connection is working, or try again in a few minutes.",
    "Unable To Install\n\nThe installer could not write Kavrenth to the specified directory. Please check that you "
    "have administrative access, that you have permission to install programs in the specified directory, and that "
    "there is sufficient space available on the drive.",
    "Unable To Open Archive File\n\nKavrenth is unable to access its archive file %S. Please verify that this file "
    "is accessible and writeable, and that no other program is currently using it.",
    "Already Running\n\nKavrenth is unable to start because another copy is already running on this computer, or "
    "because the application has insufficient rights to successfully detect whether another copy is already "
    "running on this computer.",
    "Change...",
    "OK",
    "Connecting to Veyranth",
    "Connecting to Veyranth...",
    "Downloading...",
    "Downloading %u.%uMB (%uKB/sec)",
    "Downloading %uKB (%uKB/sec)",
    "Decompressing",
    "Loading",
    "Download failed!",
    "%u file remaining",
    "%u files remaining",
    "Installing data archive...",
    "Please insert disc %u.",
    "Disable virus scanner if you experience installation issues.",
    "Kavrenth",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "C:\\Program Files",
    "Kavrenth Web Site",
    "Kavrenth Support Web Site",
    OS_URL_DEFAULT_GAME_SITE "/",
    OS_URL_DEFAULT_GAME_SITE "/support/support.html",
    "The location you've chosen to install Kavrenth is on a disk that doesn't have enough free space.\n"
    "    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional disk "
    "space to proceed with installation.",
    "Uninstall Successful",
    "&Send report to Veyranth",
    "Don't send",
    "A serious error has occurred that prevents the program from continuing to run; however, your help can help "
    "prevent this error from occurring in the future by reporting the error to Veyranth. Please press the send "
    "button to report this error.",
    "Your assistance in tracking this error is greatly appreciated, and your email address will not be used for "
    "any purpose other than in relation to this error report.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Veyranth. Your help is appreciated!",
    "An error prevented your email from being sent to Veyranth!",
    "Cancel send:%u",
    "Sho&w details >>",
    "Kavrenth",
    "Yes",
    "No",
    "OK",
    "Do you want to continue?",
    "Kavrenth has detected that your System\x92s Video Card is an unsupported hardware device. Please be certain "
    "that your Video Card meets the minimum system requirements to play Kavrenth as intended.",
    "Kavrenth has encountered an unrecoverable graphics driver error and must terminate.\n\nClicking on the URL "
    "below will open a web page with more information.",
    "Unable to initialize 3D output. Please verify that you have installed DirectX 8 and an updated video "
    "driver.\n\nClick the URL below to open a web page with more information.",
    "Unable to revert to previous video settings. Please verify that you have installed DirectX 8 and an updated "
    "video driver.\n\nClick the URL below to open a web page with more information.",
};

// Shared by all threads that ask for a text. It is initialised with a constant, so it is ready
// even for a call made while other static objects are still being constructed.
std::atomic<bool> g_logged{false};

}  // namespace

// Defines the same function as ConstTxtEmb.cpp, so a program can link just one of the two. This
// one consults neither the system's code page nor the user's language, and returns a pointer to
// constant data that the caller must not free or change.
const char* ConstGetTxtEmb(uint32_t id) {
    ED_ASSERT(id < CONST_TXT_EMB_COUNT);
    // The exchange sets the flag and returns its old value in one step, so when several threads
    // make the first call together, one of them sees false and logs. A separate test and store
    // could let two of them through.
    if (!g_logged.exchange(true)) LogMsg(1, "ConstGetTxtEmb: placeholder, built-in texts in English only");
    return kEnglish[id];
}

// In: installation and uninstallation, and what the client asks about its
// installation (install path, the user's files folder, territory, disc path
// and chapters, access), plus the install-folder dialog.
//
// Installing copies the client into the chosen folder, registers "Path" and
// "Src" under the product key ("Software\Veyranth\Kavrenth") of the machine
// scope (or of the user's when the machine scope refuses writes), adds the
// uninstall entry and the shortcuts (desktop entries here), and hands over
// to the installed copy. Everything runs on the start-up thread.
#pragma once

#include "Host/HostDialog.h"
#include "Host/HostWindow.h"

#include <cstdint>

// Number of install texts.
constexpr uint32_t IN_TEXT_COUNT = 15;

// The install texts by index.
enum : uint32_t {
    IN_TEXT_TITLE = 0,           // the product title
    IN_TEXT_LOCATION = 1,        // "&Location"
    IN_TEXT_FOLDERS = 2,         // "&Folders"
    IN_TEXT_SELECT_FOLDER = 3,   // "Select installation folder"
    IN_TEXT_INVALID_FOLDER = 4,  // "Invalid folder name"
    IN_TEXT_CREATE_FAILED = 5,   // "Error: unable to create folder."
    IN_TEXT_OK = 6,
    IN_TEXT_CANCEL = 7,
    IN_TEXT_PROGRAM_FILES = 8,
    IN_TEXT_WEB_SITE = 9,        // the web site shortcut's name
    IN_TEXT_SUPPORT_SITE = 10,   // the support page shortcut's name
    IN_TEXT_WEB_ADDRESS = 11,
    IN_TEXT_SUPPORT_ADDRESS = 12,
    IN_TEXT_NO_SPACE = 13,       // format with the MB required and available
    IN_TEXT_UNINSTALLED = 14,    // "Uninstall Successful"
};

// Scopes where a registry value was found.
enum : uint32_t {
    IN_SCOPE_ALL_USERS = 1,
    IN_SCOPE_CURRENT_USER = 2,
};

// Once, before anything else of the module (asserted): the 15 install texts
// (8-bit, copied) and the game's 16-byte registration identifier.
void InInit(const char* const* texts, const uint8_t* guid);

// Installs the client: data (size bytes) is the executable signed for
// OS_SIGNED_PROGRAM (see OsPatch.h; anything else is refused, logged, with
// 0 and nothing written), written whole to
// target (or to target with ".tmp" when target is the running executable),
// then registered; on success the installed copy is started (image: with
// "-image") and 1 returned: the caller ends the process. 0 when a required
// step failed and everything done was undone.
uint32_t InInstallClient(const void* data, uint32_t size, const char16_t* target, bool image);
// Undoes the installation's registrations, deletes its files and tells the
// user; nothing when no install path is registered.
void InUninstall();

// The registered install path ("Path", made absolute) into out of n
// characters, empty when there is none.
void InGetInstallPath(uint32_t n, char16_t* out);
// The same; scope (may be null) gets IN_SCOPE_CURRENT_USER or
// IN_SCOPE_ALL_USERS where it was found (the user's first), 0 when absent.
void InReadInstallPath(uint32_t n, char16_t* out, uint32_t* scope);
// The folder for the user's own files into out of n characters: the
// executable's folder before Vista, else the documents folder with the
// title appended; empty when it cannot be had.
void InGetUserDir(char16_t* out, uint32_t n);
// The registered territory, -1 when absent.
int32_t InGetTerritory();
// Writes the territory into every scope where the install path was found.
void InSetTerritory(int32_t value);
// The disc's content folder ("CD", the user's scope first) into out of n
// characters; empty when absent.
void InGetDiscPath(char16_t* out, uint32_t n);
// Records that chapter's disc content was imported, in every scope where
// the install path was found.
void InSetChapter(uint32_t chapter);
// 1 when the user may run the game (parental controls of the Game
// Explorer; 1 where there is none).
uint32_t InVerifyGameAccess();

// Install text index (asserted below IN_TEXT_COUNT), 8-bit.
const char* InGetText(uint32_t index);
// Install text index as wide text into out of n characters.
void InGetTextW(uint32_t index, uint32_t n, char16_t* out);
// The product title as wide text.
const char16_t* InGetTitle();
// Sets count dialog items' texts (item 0: the caption) to install texts.
void InSetDialogTexts(HHostDialog dialog, uint32_t count, const uint32_t* items, const uint32_t* texts);
// The built-in tile image (JPEG) of the Media Center entry; *size its bytes.
const uint8_t* InGetTileImage(uint32_t* size);

// ---- The install-folder dialog -----------------------------------------------------------

// The folder to propose into out of n characters: the installed
// executable's folder, else the running executable's.
void InGetDefaultInstallFolder(uint32_t n, char16_t* out);
// Lets the user choose the install folder in the modal dialog, starting
// from path (n characters, in and out): 1 with the accepted absolute folder
// in path, 0 when cancelled. A dialog that cannot be shown is an assertion.
uint32_t InBrowseInstallFolder(uint32_t n, char16_t* path);
// 1 when the folder in path can be installed to (path then holds its
// absolute form); else 0 after a message box (owner, or the most recent
// window when null) that says why.
uint32_t InCheckInstallFolder(HHostWnd owner, uint32_t n, char16_t* path);
// Tests the folder: 0 (path made absolute, also in absolute) or the
// system's error code. The folder is created on the way; absolute (n
// characters) is empty when no absolute path was made.
uint32_t InTestInstallFolder(uint32_t n, char16_t* path, char16_t* absolute);

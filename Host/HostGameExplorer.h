// The Windows Game Explorer and Media Center. Stand for CoCreateInstance of
// the Game Explorer object (IGameExplorer: AddGame, RemoveGame,
// VerifyAccess) and for GetSystemMetrics(SM_MEDIACENTER).
//
// Neither exists on this platform: creating the Game Explorer fails with
// "class not registered" and the system is no Media Center edition, so
// callers take their path for a system without them. Tests can switch in a
// stand-in Game Explorer that keeps the games added (by GUID) in memory, with
// scripted results, and make the system a Media Center edition.
#pragma once

#include "Host/HostCom.h"
#include "Host/HostTypes.h"

struct HostGameExplorer;
typedef HostGameExplorer* HHostGameExplorer;

// Results are HRESULT values (HostCom.h): HOST_REGDB_E_CLASSNOTREG when the
// Game Explorer is not installed.

// Install scopes of AddGame (GAME_INSTALL_SCOPE).
enum : uint32_t {
    HOST_GIS_CURRENT_USER = 2,
    HOST_GIS_ALL_USERS = 3,
};

// CoCreateInstance(CLSID_GameExplorer): the object, or null with *result
// (may be null) set to the failure (HOST_REGDB_E_CLASSNOTREG here).
HHostGameExplorer HostGameExplorerCreate(uint32_t* result);
// Release: frees the object (null is ignored).
void HostGameExplorerRelease(HHostGameExplorer explorer);
// IGameExplorer::AddGame: registers the game's GUID (16 bytes) with its
// executable, folder and scope; returns the HRESULT.
uint32_t HostGameExplorerAddGame(HHostGameExplorer explorer, const char16_t* executable, const char16_t* folder,
                                 uint32_t scope, const uint8_t* guid);
// IGameExplorer::RemoveGame: forgets the game; returns the HRESULT.
uint32_t HostGameExplorerRemoveGame(HHostGameExplorer explorer, const uint8_t* guid);
// IGameExplorer::VerifyAccess: whether parental controls let the user run
// the executable (*access); returns the HRESULT.
uint32_t HostGameExplorerVerifyAccess(HHostGameExplorer explorer, const char16_t* executable, bool* access);

// GetSystemMetrics(SM_MEDIACENTER): whether the system is a Media Center edition.
bool HostIsMediaCenter();

// Tests: switches the stand-in Game Explorer in (present) or out, forgetting
// its games and restoring its results to success and its access to allowed.
void HostGameExplorerSetPresent(bool present);
// Tests: the HRESULT that AddGame, RemoveGame and VerifyAccess return from
// now on (a failure changes nothing), and the access VerifyAccess reports.
void HostGameExplorerSetResult(uint32_t result, bool access);
// Tests: whether a game is registered, and its scope (may be null).
bool HostGameExplorerHasGame(const uint8_t* guid, uint32_t* scope);
// Tests: makes the system a Media Center edition or not.
void HostSetMediaCenter(bool present);

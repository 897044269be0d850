// In: installation and uninstallation, and what the client asks about its
// installation (install path, the user's files folder, territory, access).
#pragma once

#include <cstdint>

// Number of install texts.
constexpr uint32_t IN_TEXT_COUNT = 15;

// Once, before anything else of the module: the 15 install texts and the
// game's 16-byte registration identifier.
void InInit(const char* const* texts, const uint8_t* guid);
// The registered install path ("Path", made absolute) into out of n
// characters, empty when there is none; scope (may be null) gets 2 for the
// current user, 1 for all users.
void InReadInstallPath(uint32_t n, char16_t* out, uint32_t* scope);
// 1 when the user may run the game (parental controls).
uint32_t InVerifyGameAccess();
// Undoes the installation's registrations and deletes its files.
void InUninstall();
// The folder for the user's own files into out of n characters; empty when
// it cannot be had.
void InGetUserDir(char16_t* out, uint32_t n);
// The registered territory, -1 when absent.
int32_t InGetTerritory();
// Writes the territory into every scope where the install path was found.
void InSetTerritory(int32_t value);

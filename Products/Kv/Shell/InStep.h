// The installer's step list, for the module and its tests: building the
// list for an executable path, running it forward with roll-back, and
// undoing it for an uninstallation.
#pragma once

#include "Base/rtl/List.h"

#include <cstdint>

// Step flags.
enum : uint32_t {
    IN_STEP_ALL_USERS = 1,       // belongs to the all-users scope
    IN_STEP_CURRENT_USER = 2,    // belongs to the current user's scope
    IN_STEP_OPTIONAL = 4,        // a failure does not stop the installation
    IN_STEP_NOTIFY = 8,          // shortcuts: tell the shell that the folder changed
};

// One step: it knows how to do and undo itself; held in a list in
// creation order.
class CInStep {
public:
    ListNode link;
    uint32_t flags;

    explicit CInStep(uint32_t stepFlags);
    virtual ~CInStep() = default;
    CInStep(const CInStep&) = delete;
    CInStep& operator=(const CInStep&) = delete;
    // Does the step; true on success. A failed step forgets its target, so
    // its undo does nothing.
    virtual bool Do() = 0;
    // Undoes the step.
    virtual void Undo() = 0;
};

// Appends the steps for the executable path to list (an empty list made by
// ListInit, or one that already holds steps): with data, those of an installation
// writing data to file (the executable's path, or its ".tmp" copy); without
// data (null), those of an uninstallation, which also delete the client's
// other files.
void InBuildSteps(List* list, const char16_t* path, const char16_t* file, const void* data, uint32_t size);
// Runs the list forward (see the skip and scope rules in In.cpp); on a
// required failure undoes what ran. Destroys every step. True on success.
bool InRunSteps(List* list);
// Undoes every step from the last to the first for scope (IN_SCOPE_*),
// then destroys them.
void InUndoSteps(List* list, uint32_t scope);
// Destroys every step of the list without undoing it.
void InDestroySteps(List* list);

// The Media Center application description for title and shortcut path, as
// the bytes of its file (8-bit, CR LF) into out of n bytes; its length.
uint32_t InFormatMediaCenterDescription(char* out, uint32_t n, const char16_t* title, const char16_t* shortcut);
// The product key ("Software\Veyranth\Kavrenth").
const char16_t* InGetProductKey();
// The game's identifier in braced text form.
const char16_t* InGetGuidText();

// Tests: the free bytes the folder check reads (a negative value: the
// volume's real free space).
void InTestSetFreeBytes(int64_t bytes);

// The module's calls that the client's start-up makes (In.h), under the
// names the installer's own tests use: the start-up's tests link recording
// fakes of the public names in their place.
void InCoreInit(const char* const* texts, const uint8_t* guid);
void InCoreReadInstallPath(uint32_t n, char16_t* out, uint32_t* scope);
uint32_t InCoreVerifyGameAccess();
void InCoreUninstall();
void InCoreGetUserDir(char16_t* out, uint32_t n);
int32_t InCoreGetTerritory();
void InCoreSetTerritory(int32_t value);

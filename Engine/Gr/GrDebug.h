// GrDebug: the debug display object of a device's debug modes 2..5. It
// carries replacement materials of solid colours (two, or six in mode 5),
// a force-clear flag (modes 2 and 3: every clear also clears the colour, to
// 0x00000080) and, by being attached, makes every part eligible for light.
// Mode 1 has no object: it shows the back end's performance display.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"

class CGrMaterial;

// One replacement: the material and its render values.
struct GrDebugEntry {
    CGrMaterial* material;
    uint32_t collageId;
    uint32_t definitionId;
    uint32_t definitionFlags;
    uint32_t materialFlags;
};

class GrDebugDisplay : public CRefCounted {
public:
    ~GrDebugDisplay() override;

    // Replaces the part's four material values with the chosen entry's.
    virtual void ChooseReplacement(uint32_t* definitionId, uint32_t* definitionFlags, uint32_t* collageId,
                                   uint32_t* materialFlags) const;

    uint32_t forceClear = 0;
    uint32_t entryCount = 0;
    GrDebugEntry entries[6] = {};
};

// The object of a mode 2..5 with all its materials built (one reference
// for the caller); null for modes 0 and 1.
GrDebugDisplay* GrDebugDisplayCreate(uint32_t mode);
// The clear override: with the force-clear flag, colour joins the flags and
// the colour becomes 0x00000080.
void GrDebugDisplayOverrideClear(const GrDebugDisplay* display, uint32_t* flags, uint32_t* colour);

// CpsInit: start-up, reset and shutdown of the composites (Model.h,
// ModelCompositeApi.h).
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Composite/CpsPlayer.h"
#include "Products/Kv/Text/ConstItemColor.h"

// Loads the composite data at start-up and, on reset, drops the caches and the local player.
// Shutdown runs the same reset; after an earlier reset it finds no local player and releases
// nothing.
void CompositeInitialize() { CompositeDataLoad(COMPOSITE_DATA_FILE_ID); }

void CompositeReset() {
    CompositeReleaseCaches();
    // The exchange empties the local slot before the release, so nothing can find the composite
    // there once its reference is gone.
    CICompositePlayer* local = CompositeExchangeLocalPlayer(nullptr);
    if (local != nullptr)
        local->RefRelease();
}

void CompositeShutdown() { CompositeReset(); }

// CpsLocal: the local player composite (CpsPlayer.h).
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

namespace {
// The one local player composite, null until one is exchanged in. It is a plain pointer: no
// function here takes or drops a reference.
CICompositePlayer* g_cpsLocal = nullptr;
}  // namespace

CICompositePlayer* CompositeLocalPlayer() { return g_cpsLocal; }

CICompositePlayer* CompositePlayerOrLocal(HHandle handle) {
    if (handle == nullptr)
        return g_cpsLocal;
    // A handle to another kind of composite gives null here, so callers have to test the result.
    return dynamic_cast<CICompositePlayer*>(CompositeFromHandle(handle));
}

// The caller takes over the previous pointer and has to release it, as CompositeReset does.
CICompositePlayer* CompositeExchangeLocalPlayer(CICompositePlayer* next) {
    CICompositePlayer* previous = g_cpsLocal;
    g_cpsLocal = next;
    return previous;
}

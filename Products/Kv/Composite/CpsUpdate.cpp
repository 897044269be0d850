// CpsUpdate: the pending pass over the changed composites (CpsBase.h).
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/ModelCompositeSlot.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Composite/CpsBase.h"
#include "Products/Kv/Composite/CpsData.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"

// Hands straight over to CompositeRunPending; the pixel tests call it after setters such as
// CompositeSetPart and CompositeSetItem, before they fetch a slot's model or expect
// CompositePendingCount to be 0.
void CompositeUpdate() { CompositeRunPending(); }

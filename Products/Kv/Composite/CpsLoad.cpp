// CpsLoad: the shell's start-up call of the composite data load (its own
// unit, so programs with a fake of the start-up call link the tables alone).
#include "Engine/Model/Model.h"
#include "Products/Kv/Composite/CpsData.h"

void CpsLoadData(uint32_t fileId) { CompositeDataLoad(fileId); }

// CpsGeometryFile: the geometry file of a composite item for the item
// image control (ModelComposite.h): the local player's geometry of it.
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeApi.h"

uint32_t CompositeGetGeometryFile(uint32_t compositeId) { return CompositeGetItemGeometry(compositeId); }

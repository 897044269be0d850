// The map's development commands that need no map data.
#include "Engine/Map/MapDebug.h"

#include "Base/rtl/Log.h"

void MapShowOcclusionPlanes()
{
    LogMsg(0, "Occlusion plane rendering is only enabled for Dev. build versions.");
}

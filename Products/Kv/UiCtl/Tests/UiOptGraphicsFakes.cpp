// The graphics options page's neighbours, for the options window's tests:
// the page (tab 1) is built with the window, but these tests look at the
// window and the sound page; the map's detail settings, the avatars' shadow
// setting and post-processing keep the values they are given, and the
// adapter lists no modes (the page offers the windowed entry only).
#include <cstdint>

#include "Engine/Gr/GrTypes.h"

namespace {
uint32_t g_optGrDetail[3] = {0, 1, 2};
uint32_t g_optGrShadow = 1;
uint32_t g_optGrPostProc = 0;
} // namespace

uint32_t MapGetDetailSetting(uint32_t kind) { return kind < 3 ? g_optGrDetail[kind] : 0; }
void MapSetDetailSetting(uint32_t kind, uint32_t value)
{
    if (kind < 3) g_optGrDetail[kind] = value;
}
void MapApplyTerrainDetail() {}
void AvSetShadowSetting(uint32_t value) { g_optGrShadow = value; }
uint32_t AvGetShadowSetting() { return g_optGrShadow; }
void PostProcInit() { g_optGrPostProc = 1; }
void PostProcShutdown() { g_optGrPostProc = 0; }
uint32_t PostProcIsInitialized() { return g_optGrPostProc; }
uint32_t GrDeviceGetBackEnd(HGrDevice) { return 3; }
uint32_t GrDeviceGetStateSet(HGrDevice) { return 2; }
bool GrDeviceGetAdapterInfo(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return false; }

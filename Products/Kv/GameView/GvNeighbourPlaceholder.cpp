// Placeholders of the game view's neighbours until they are built. The
// window contexts the in-game UI context resets and destroys keep nothing,
// so there is nothing to reset or free. The windows and panels the game view
// creates are empty frames. The queries answer their empty case: no
// start-menu entry is available, the map's kind is its record's word 3.
#include "Products/Kv/GameView/GvNeighbour.h"

#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Controls/Fr.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "GameView: the window contexts are not built yet; %s does nothing", name);
}

} // namespace

// The tournament window's context is the competition windows'
// (Windows/Compete), which the program links whole; these stand in where it
// is not linked.
__attribute__((weak)) void AtnContextReset() { LogOnce("AtnContextReset"); }
__attribute__((weak)) void AtnContextDestroy() { LogOnce("AtnContextDestroy"); }
// The guild window's context is the guild window's (Windows/Guild), which
// the program links whole; these stand in where it is not linked.
__attribute__((weak)) void GuildContextReset() { LogOnce("GuildContextReset"); }
__attribute__((weak)) void GuildContextDestroy() { LogOnce("GuildContextDestroy"); }
// The observer context is the observer windows' (Windows/Compete), which the
// program links whole; these stand in where it is not linked.
__attribute__((weak)) void ObContextReset() { LogOnce("ObContextReset"); }
__attribute__((weak)) void ObContextDestroy() { LogOnce("ObContextDestroy"); }
// The skill list's context is the window controls' (GmCtlSkListContext.cpp);
// these stand in where a program links the game view without them.
__attribute__((weak)) void GmCtlSkListContextClear() { LogOnce("GmCtlSkListContextClear"); }
__attribute__((weak)) void GmCtlSkListContextOnAttribute(uint32_t, uint32_t) { LogOnce("GmCtlSkListContextOnAttribute"); }
__attribute__((weak)) void GmCtlSkListContextRefreshParty(const PyCliHero*) { LogOnce("GmCtlSkListContextRefreshParty"); }
__attribute__((weak)) void GmCtlSkListContextRefreshAll() { LogOnce("GmCtlSkListContextRefreshAll"); }

namespace {

std::atomic<bool> g_procLogged{false};

uint32_t EmptyFrame(const char* name, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_procLogged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "GameView: the windows and panels are not built yet; %s makes an empty frame", name);
    return FrCallBaseProc(record, arg, out);
}


} // namespace

#define GV_DEFINE_WEAK_PROC(name) \
    __attribute__((weak)) uint32_t name(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyFrame(#name, r, a, o); }
GV_DEFINE_WEAK_PROC(AttributesWindowProc)
GV_DEFINE_WEAK_PROC(FeatBoardWindowProc)
GV_DEFINE_WEAK_PROC(InventoryWindowProc)
GV_DEFINE_WEAK_PROC(InvAccountWindowProc)
GV_DEFINE_WEAK_PROC(InvAggregateWindowProc)
GV_DEFINE_WEAK_PROC(InvAuxiliaryWindowProc)
GV_DEFINE_WEAK_PROC(InvEquipSetWindowProc)
GV_DEFINE_WEAK_PROC(SalvageWindowProc)
GV_DEFINE_WEAK_PROC(InvUpgradeWindowProc)
GV_DEFINE_WEAK_PROC(MarpConfirmRemovalProc)
GV_DEFINE_WEAK_PROC(VendorWindowProc)
GV_DEFINE_WEAK_PROC(GuildWindowProc)
GV_DEFINE_WEAK_PROC(QuestWindowProc)
GV_DEFINE_WEAK_PROC(CreditsRollProc)
GV_DEFINE_WEAK_PROC(PvpItemCreateWindowProc)
GV_DEFINE_WEAK_PROC(PartySearchWindowProc)
GV_DEFINE_WEAK_PROC(AutoTournWindowProc)
GV_DEFINE_WEAK_PROC(ObserveSelectWindowProc)
GV_DEFINE_WEAK_PROC(ObAutoPanelProc)
GV_DEFINE_WEAK_PROC(PtObservedPartiesHudProc)
GV_DEFINE_WEAK_PROC(TempltCodeWindowProc)
GV_DEFINE_WEAK_PROC(TempltLoadWindowProc)
GV_DEFINE_WEAK_PROC(TempltManageWindowProc)
GV_DEFINE_WEAK_PROC(TempltSaveWindowProc)
GV_DEFINE_WEAK_PROC(MapWindowProc)
GV_DEFINE_WEAK_PROC(GmMapWorldProc)
GV_DEFINE_WEAK_PROC(CompassProc)
GV_DEFINE_WEAK_PROC(PtFrameProc)
GV_DEFINE_WEAK_PROC(PartyMinionsWindowProc)
GV_DEFINE_WEAK_PROC(PartyBattleWindowProc)
GV_DEFINE_WEAK_PROC(ScoreChartWindowProc)
GV_DEFINE_WEAK_PROC(ScoreSummaryProc)
GV_DEFINE_WEAK_PROC(ScoreBoxAreaProc)
#undef GV_DEFINE_WEAK_PROC




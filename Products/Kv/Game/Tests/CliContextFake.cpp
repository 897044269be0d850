// The recording fake of the game-state modules' context functions (it
// replaces their placeholders in this folder's tests). Create records
// "<Module>Create" and returns the module's own tag object; destroy records
// "<Module>Destroy" with "ok" when given that module's tag, else "wrong".
#include "Products/Kv/Game/Tests/CliFakeLog.h"
#include "Products/Kv/State/CliContext.h"

#include "Products/Kv/Game/Tests/CliContextFake.h"

#include <initializer_list>
#include <string>

namespace {

// Replaces the context functions of nine modules by static tag objects. A tag's own address serves
// as the module's context, so creating allocates nothing and destroying frees nothing. Both steps
// write to the shared call log, where a test reads their order, and CliFakeContextOf gives the
// pointer to expect in a slot.
CliFakeContext g_acct{"AcctCli"}, g_ch{"ChCli"}, g_ci{"CiCli"}, g_gd{"GdCli"}, g_gu{"GuCli"}, g_it{"ItCli"}, g_ms{"MsCli"}, g_py{"PyCli"},
    g_trd{"TrdCli"};

void* Create(CliFakeContext* tag)
{
    CliFakeRecord(std::string(tag->module) + "Create");
    return tag;
}

// Only compares addresses and never reads through context, so a null or foreign pointer is logged
// and not followed: the ChCli tag given to AcctCliContextDestroy logs "AcctCliDestroy wrong".
void Destroy(CliFakeContext* tag, void* context)
{
    CliFakeRecord(std::string(tag->module) + "Destroy " + (context == tag ? "ok" : "wrong"));
}

} // namespace

const CliFakeContext* CliFakeContextOf(const char* module)
{
    // A new module needs its tag in this list too, or the lookup returns null although its Create
    // works.
    for (const CliFakeContext* tag : {&g_acct, &g_ch, &g_ci, &g_gd, &g_gu, &g_it, &g_ms, &g_py, &g_trd}) {
        if (std::string(tag->module) == module)
            return tag;
    }
    return nullptr;
}

// Both functions of a pair must name the same tag, or a correct context would be logged as
// "wrong".
void* AcctCliContextCreate() { return Create(&g_acct); }
void AcctCliContextDestroy(void* context) { Destroy(&g_acct, context); }
void* ChCliContextCreate() { return Create(&g_ch); }
void ChCliContextDestroy(void* context) { Destroy(&g_ch, context); }
void* CiCliContextCreate() { return Create(&g_ci); }
void CiCliContextDestroy(void* context) { Destroy(&g_ci, context); }
void* GdCliContextCreate() { return Create(&g_gd); }
void GdCliContextDestroy(void* context) { Destroy(&g_gd, context); }
void* GuCliContextCreate() { return Create(&g_gu); }
void GuCliContextDestroy(void* context) { Destroy(&g_gu, context); }
void* ItCliContextCreate() { return Create(&g_it); }
void ItCliContextDestroy(void* context) { Destroy(&g_it, context); }
void* MsCliContextCreate() { return Create(&g_ms); }
void MsCliContextDestroy(void* context) { Destroy(&g_ms, context); }
void* PyCliContextCreate() { return Create(&g_py); }
void PyCliContextDestroy(void* context) { Destroy(&g_py, context); }
void* TrdCliContextCreate() { return Create(&g_trd); }
void TrdCliContextDestroy(void* context) { Destroy(&g_trd, context); }

// CiCliRunning: whether a cut-scene is loaded. Its own unit, reading the
// context record only, so that programs asking it link nothing else of the
// player.
#include "Base/rtl/Prop.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/CiCliInt.h"
#include "Products/Kv/State/CliContext.h"

uint32_t CiCliIsRunning()
{
    const auto* ctx = static_cast<const CiCliContext*>(PropGetSlot(CLI_SLOT_CINEMATIC));
    return ctx != nullptr && ctx->player != nullptr ? 1 : 0;
}

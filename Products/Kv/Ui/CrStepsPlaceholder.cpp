// Placeholders of the creation steps' frames (chapter, profession, sex,
// appearance, body height, item colours, name) until they are built: each
// logs once and is an empty frame. The name step answers its text query
// with an empty name, so nothing can be created through it.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/Ui/CharCreate.h"

namespace {

std::atomic<uint32_t> g_stepsLogged{0};

uint32_t EmptyStep(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t bit, const char* name)
{
    if (record->message == FR_MSG_ATTACH && (g_stepsLogged.fetch_or(bit) & bit) == 0)
        LogMsg(1, "%s: not available yet", name);
    return FrCallBaseProc(record, arg, out);
}

} // namespace

uint32_t CrAppearanceGroupProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyStep(r, a, o, 0x1, "CrAppearanceGroup"); }
uint32_t CrBodyScaleProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyStep(r, a, o, 0x2, "CrBodyScale"); }
uint32_t CrChapterProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyStep(r, a, o, 0x4, "CrChapter"); }
uint32_t CrItemColorGroupProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyStep(r, a, o, 0x8, "CrItemColorGroup"); }
uint32_t CrProfessionProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyStep(r, a, o, 0x10, "CrProfession"); }
uint32_t CrSexProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyStep(r, a, o, 0x20, "CrSex"); }

uint32_t CrNameProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    if (r->message == 64) {
        // {character count, buffer}: an empty name.
        if (a != 0 && o != nullptr) static_cast<char16_t*>(o)[0] = 0;
        return 0;
    }
    return EmptyStep(r, a, o, 0x40, "CrName");
}

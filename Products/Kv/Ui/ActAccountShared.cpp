// What the account screens share: the bottom bar, labels, state icons and
// the reading of posted results and edits.
#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/ActAccount.h"
#include "Products/Kv/Ui/ActAccountInt.h"
#include "Products/Kv/UiCtl/UiArt.h"

namespace {

// Supplies the small pieces the account screens are assembled from. Frame helpers create a bar, a
// label or a state icon and hand back 0 when the new frame did not survive its creation. An icon
// begins hidden and shows once ActAccountSetIcon gives it a verdict. The text and event readers
// bound each copy by the capacity or size they are given, so short or unterminated input ends as a
// shorter string or a failure code.
class BottomBar : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] { FrSetMouseFlags(frame, 0, 0xFFFFFFFFu); });
    }
    void OnBuildContent(uintptr_t arg) override
    {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (build == nullptr || (build->layers & 2) == 0) return;   // the bar is content layer 1
        const float size[2] = {build->width, build->height};
        UiArtBuildLoadingBar(frame, size, 0);
    }
};

} // namespace

uint32_t ActAccountBottomBarProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<BottomBar>::Proc(record, arg, out);
}

HFrame ActAccountLabel(HFrame parent, uint32_t style, int32_t id, uint32_t textId, const char16_t* name,
                       int32_t font)
{
    const HFrame text =
        FrCreate(parent, style, id, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(textId)), name);
    if (FrIsValid(text) == 0) return 0;
    if (font >= 0) FrSetFont(text, font);
    return text;
}

HFrame ActAccountIcon(HFrame parent, int32_t id, HFrameImageList list, const char16_t* name)
{
    // The cell is a local whose address goes in as the creation argument; without a list the icon
    // gets no argument at all.
    const CtlImageListCell cell{list, ACT_CR_ICON_FAILED};
    const HFrame icon = FrCreate(parent, 0, id, CtlImageListProc, list != 0 ? reinterpret_cast<uintptr_t>(&cell) : 0,
                                 name);
    if (FrIsValid(icon) == 0) return 0;
    FrShow(icon, 0);
    return icon;
}

void ActAccountSetIcon(HFrame parent, int32_t id, HFrameImageList list, bool held)
{
    const HFrame icon = FrGetChildById(parent, id);
    if (icon == 0) return;
    const CtlImageListCell cell{list, held ? ACT_CR_ICON_PASSED : ACT_CR_ICON_FAILED};
    if (list != 0) FrSendMsg(icon, CTL_IMAGELIST_MSG_SET, reinterpret_cast<uintptr_t>(&cell), nullptr);
    FrShow(icon, 1);
}

uint32_t ActAccountEventCode(const FrOsEventMsg* event, uint32_t need, const char* who)
{
    // Null data counts as size 0, so it takes the failure path below whatever size the event
    // states.
    const uint32_t size = event->data != nullptr ? event->words[2] : 0;
    // The second test keeps the four-byte copy within the data even if need is under 4. With need
    // 184, a result of 180 bytes gives 0xFFFFFFFF.
    if (size < need || size < 4) {
        LogMsg(LOG_LEVEL_WARNING, "%s: result event %u of %u bytes (expected %u) counts as failed", who, event->words[0], size, need);
        return 0xFFFFFFFFu;
    }
    uint32_t code = 0;
    std::memcpy(&code, event->data, 4);
    return code;
}

void ActAccountField(char16_t* out, const char16_t* field, uint32_t capacity)
{
    uint32_t i = 0;
    // The capacity test comes first, so field[capacity] is not read. A full field of 28 characters
    // puts its terminator in out[28], hence the extra element.
    for (; i < capacity && field[i] != 0; ++i) out[i] = field[i];
    out[i] = 0;
}

void ActAccountEditText(HFrame parent, int32_t id, char16_t* out, uint32_t capacity)
{
    // A missing edit thus reads as empty text. Capacity must be at least 1, as the last element is
    // written too.
    out[0] = 0;
    if (const HFrame edit = FrGetChildById(parent, id)) CtlEditGetText(edit, capacity, out);
    out[capacity - 1] = 0;
}

void ActAccountWipe(void* buffer, uint32_t bytes)
{
    // Through a volatile pointer, so the store is not dropped as dead.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(buffer);
    for (uint32_t i = 0; i < bytes; ++i) p[i] = 0;
}

bool ActAccountEmailValid(const char16_t* email, uint32_t flags)
{
    // One element more than the 64 copied, all zero, so a full-length address is still terminated.
    char16_t lower[65] = {};
    for (uint32_t i = 0; i < 64 && email[i] != 0; ++i)
        lower[i] = email[i] >= u'A' && email[i] <= u'Z' ? char16_t(email[i] + 32) : email[i];
    // The check needs somewhere to write its text; only its result code is used here.
    char16_t checked[64] = {};
    return GmNameCheckEmail(checked, lower, 64, flags) == GM_RESULT_OK;
}

bool ActAccountAnswerStep(int32_t current, void* out, uint32_t* result)
{
    if (out != nullptr) *static_cast<int32_t*>(out) = current;
    *result = 0;
    return true;
}

void ActAccountFocusChild(HFrame child)
{
    // Focus already on the child or inside it stays put, so a repeated call does not pull the
    // player out of the edit being typed in.
    const HFrame focus = FrGetFocus();
    if (focus == 0 || (focus != child && FrIsDescendant(child, focus) == 0)) FrSetFocus(child);
}

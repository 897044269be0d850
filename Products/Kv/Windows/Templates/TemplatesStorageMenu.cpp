// TemplatesStorageMenu: see the header. The menu keeps no copy of the
// windows' state: each opening asks the windows again (TEMPLATES_MSG_IS_OPEN),
// and any request that may change what the entries should say closes an
// open menu, so its entries are never stale.
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

// The storage menu's instance: its frame, the character and the kind.
// The menu's state; CStorageMenuCtl binds it to its frame (CtlInstanceOps::frame).
struct CTemplatesStorageMenu : CtlInstanceOps {
    uint32_t agent = 0;
    uint32_t kind = TEMPLATE_KIND_NONE;
};

constexpr uint32_t kMenuButtonStyle = 0x280;
constexpr uint32_t kButtonSize = 23;
constexpr uint32_t kInstanceTypeNoLoad = 1;

constexpr uint32_t kRequestMessages[] = {TEMPLATES_MSG_CLOSE, TEMPLATES_MSG_LOAD, TEMPLATES_MSG_MANAGE,
                                         TEMPLATES_MSG_SAVE, TEMPLATES_MSG_CODE};

// The button art, shared by every storage menu button: five icons (the
// button's own and the four entries') in two states.
UiCtlDropArt s_templatesArt = {265577, 265579, 10, {}};

// The entry a window kind offers.
TemplatesMenuEntry TemplatesEntryFor(uint32_t window)
{
    switch (window) {
    case TEMPLATES_WINDOW_CODE_EQUIP:
    case TEMPLATES_WINDOW_CODE_SKILL:
        return {TEMPLATES_ENTRY_CODE, 4, 59953, false};
    case TEMPLATES_WINDOW_LOAD_EQUIP:
    case TEMPLATES_WINDOW_LOAD_SKILL:
        return {TEMPLATES_ENTRY_LOAD, 1, 54455, false};
    case TEMPLATES_WINDOW_MANAGE:
        return {TEMPLATES_ENTRY_MANAGE, 3, 54456, false};
    default:
        return {TEMPLATES_ENTRY_SAVE, 2, 54457, false};
    }
}

bool TemplatesWindowIsOpen(uint32_t window)
{
    // The window kind travels as the argument's value, as the game view's
    // key actions ask it.
    uint32_t open = 0;
    FrUiBroadcast<TEMPLATES_MSG_IS_OPEN>(window, &open);
    return open != 0;
}

// Whether a template window belongs to a kind (the manage window to all).
bool TemplatesWindowOfKind(uint32_t window, uint32_t kind)
{
    if (window == TEMPLATES_WINDOW_MANAGE)
        return true;
    if (kind == TEMPLATE_KIND_SKILL)
        return window == TEMPLATES_WINDOW_CODE_SKILL || window == TEMPLATES_WINDOW_LOAD_SKILL ||
               window == TEMPLATES_WINDOW_SAVE_SKILL;
    if (kind == TEMPLATE_KIND_EQUIP)
        return window == TEMPLATES_WINDOW_CODE_EQUIP || window == TEMPLATES_WINDOW_LOAD_EQUIP ||
               window == TEMPLATES_WINDOW_SAVE_EQUIP;
    return false;
}

void TemplatesCloseMenu(HFrame frame)
{
    if (const HFrame menu = FrGetChildById(frame, 0))
        FrSendMsg(menu, UI_CTL_DROP_MSG_REFILL, 0, nullptr);
}

void TemplatesFillMenu(HFrame frame, const CTemplatesStorageMenu* menu)
{
    const HFrame drop = FrGetChildById(frame, 0);
    if (drop == 0)
        return;
    if (menu->kind != TEMPLATE_KIND_NONE)
        AcctCliLoadTemplates(menu->kind);
    TemplatesMenuEntry entries[4];
    const uint32_t count = TemplatesStorageMenuEntries(menu->kind, menu->agent, entries);
    for (uint32_t i = 0; i < count; ++i) {
        UiCtlMenuEntry entry{entries[i].id,
                             {nullptr, TemplatesStorageButtonProc, entries[i].icon, TextEncodeId(entries[i].text)}};
        FrSendMsg(drop, entries[i].disabled ? UI_CTL_DROP_MSG_ADD_DISABLED : UI_CTL_DROP_MSG_ADD,
                  reinterpret_cast<uintptr_t>(&entry), nullptr);
    }
}

}  // namespace

uint32_t TemplatesStorageMenuEntries(uint32_t kind, uint32_t agent, TemplatesMenuEntry* out)
{
    ED_ASSERT(kind <= TEMPLATE_KIND_NONE && out != nullptr);
    uint32_t windows[4];
    uint32_t n = 0;
    if (kind == TEMPLATE_KIND_NONE) {
        windows[n++] = TEMPLATES_WINDOW_MANAGE;
    } else {
        const bool skills = kind == TEMPLATE_KIND_SKILL;
        if (agent != 0) {
            windows[n++] = skills ? TEMPLATES_WINDOW_LOAD_SKILL : TEMPLATES_WINDOW_LOAD_EQUIP;
            windows[n++] = skills ? TEMPLATES_WINDOW_SAVE_SKILL : TEMPLATES_WINDOW_SAVE_EQUIP;
        }
        windows[n++] = TEMPLATES_WINDOW_MANAGE;
        windows[n++] = skills ? TEMPLATES_WINDOW_CODE_SKILL : TEMPLATES_WINDOW_CODE_EQUIP;
    }
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = TemplatesEntryFor(windows[i]);
        out[i].disabled = TemplatesWindowIsOpen(windows[i]) ||
                          (out[i].id == TEMPLATES_ENTRY_LOAD && MsCliGetInstanceType() == kInstanceTypeNoLoad);
    }
    return n;
}

void TemplatesStorageMenuChoose(uint32_t kind, uint32_t agent, uint32_t entry)
{
    switch (entry) {
    case TEMPLATES_ENTRY_CODE: {
        TemplatesCodeRequest request{agent, kind, TArray<char16_t>(128), u""};
        FrUiBroadcast<TEMPLATES_MSG_CODE>(request);
        return;  // the code text is released here, after the message
    }
    case TEMPLATES_ENTRY_LOAD: {
        TemplatesLoadRequest request{kind, agent};
        FrUiBroadcast<TEMPLATES_MSG_LOAD>(request);
        return;
    }
    case TEMPLATES_ENTRY_MANAGE:
        FrUiBroadcast<TEMPLATES_MSG_MANAGE>({kind});
        return;
    case TEMPLATES_ENTRY_SAVE: {
        TemplatesSaveRequest request{};
        request.kind = kind;
        request.agent = agent;
        FrUiBroadcast<TEMPLATES_MSG_SAVE>(request);
        return;
    }
    default:
        ED_FAIL("TemplatesStorageMenuChoose: unknown entry");
    }
}

bool TemplatesStorageMenuClosesOn(uint32_t kind, uint32_t message, uintptr_t arg)
{
    switch (message) {
    case TEMPLATES_MSG_CLOSE:
        return TemplatesWindowOfKind(FrUiArg<TEMPLATES_MSG_CLOSE>(arg), kind);
    case TEMPLATES_MSG_LOAD:
        return arg != 0 && FrUiArg<TEMPLATES_MSG_LOAD>(arg)->kind == kind;
    case TEMPLATES_MSG_SAVE:
        return arg != 0 && FrUiArg<TEMPLATES_MSG_SAVE>(arg)->kind == kind;
    case TEMPLATES_MSG_MANAGE:
        return true;
    case TEMPLATES_MSG_CODE:
        return arg != 0 && FrUiArg<TEMPLATES_MSG_CODE>(arg)->kind == kind;
    default:
        return false;
    }
}

namespace {

// The menu bound to its frame: its drop menu made at message 9; the
// messages it answers end there, the others go on to the base.
class CStorageMenuCtl final : public CTemplatesStorageMenu {
public:
    void OnAttach(const uintptr_t*) override
    {
        const UiCtlDropMenuCreate create{TemplatesStorageButtonProc, 0};
        FrCreate(frame, kMenuButtonStyle, 0, UiCtlDropMenuProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        for (const uint32_t id : kRequestMessages)
            FrRegisterMsg(frame, id);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CHILD_NOTIFY: {
            const auto* note = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (note == nullptr || note->childId != 0)
                return false;
            if (note->code == UI_CTL_DROP_FILL) {
                TemplatesFillMenu(frame, this);
                return true;
            }
            if (note->code == UI_CTL_DROP_CHOSEN) {
                TemplatesStorageMenuChoose(kind, agent, static_cast<uint32_t>(note->arg));
                return true;
            }
            return false;
        }
        case FR_MSG_MEASURE: {
            const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
            if (const HFrame drop = FrGetChildById(frame, 0)) {
                const float available[2] = {msg->width, msg->height};
                FrMeasure(drop, available, msg->size);
            }
            return true;
        }
        case TEMPLATES_MENU_MSG_AGENT:
        case TEMPLATES_MENU_MSG_KIND: {
            const auto value = static_cast<uint32_t>(arg);
            uint32_t& slot = record->message == TEMPLATES_MENU_MSG_AGENT ? agent : kind;
            if (record->message == TEMPLATES_MENU_MSG_KIND)
                ED_ASSERT_MSG(value <= TEMPLATE_KIND_NONE, "TemplatesStorageMenu: kind out of range");
            if (value != slot) {
                slot = value;
                TemplatesCloseMenu(frame);
            }
            return true;
        }
        default:
            if (record->message < FR_MSG_UI)
                return false;
            if (TemplatesStorageMenuClosesOn(kind, record->message, arg))
                TemplatesCloseMenu(frame);
            return true;
        }
    }
};

}  // namespace

uint32_t TemplatesStorageMenuProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CStorageMenuCtl>::Proc(record, arg, out);
}

uint32_t TemplatesStorageButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        // The toggle box: it asks this class for the parts above, and a click
        // turns it on (the drop menu opens) or off.
        reinterpret_cast<FrClassInfo*>(arg)->base = UiCtlToggleProc;
        return 0;
    case FR_MSG_CLASS_STARTUP:
        UiCtlDropArtCreate(&s_templatesArt);
        return 0;
    case FR_MSG_CLASS_SHUTDOWN:
        UiCtlDropArtClose(&s_templatesArt);
        return 0;
    case FR_MSG_ELEMENT:
    {
        // The icon variant: 0 the button's own, 1-4 an entry's icon number.
        const auto* element = reinterpret_cast<const FrElementRecord*>(arg);
        UiCtlDropArtDraw(&s_templatesArt, record->frame, element, element != nullptr ? int32_t(element->state) : -1);
    }
        return 0;
    case FR_MSG_MEASURE: {
        auto* msg = reinterpret_cast<FrMeasureMsg*>(arg);
        msg->size[0] = kButtonSize;
        msg->size[1] = kButtonSize;
        return 0;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t TemplatesStorageMenuSetTip(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    (void)record;
    (void)out;
    reinterpret_cast<FrClassInfo*>(arg)->base = UiCtlToggleProc;
    return 0;
}

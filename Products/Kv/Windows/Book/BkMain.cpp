// BkMain: the book window and the opening of a book.
#include "Products/Kv/Windows/Book/BkMain.h"

#include <bit>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Book/BkArt.h"
#include "Products/Kv/Windows/Book/BkBook.h"
#include "Products/Kv/Windows/Book/BkContext.h"

namespace {

constexpr uint32_t kSoundFlags = 4;
constexpr uint32_t kLayoutCount = 4;
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
constexpr int32_t kNoBag = -1;

const FrProc kLayoutProcs[kLayoutCount] = {BkSpreadProc, BkCoverProc, BkSlotsProc, BkPlateProc};

const uint32_t kWindowMessages[] = {UI_MSG_ITEM_IN_SLOT, UI_MSG_ITEM_LEFT_SLOT, UI_MSG_ITEM_300, UI_MSG_ITEM_CHANGED,
                                    PREF_MSG_FLAG};

void PlaySound(uint32_t sound)
{
    if (sound == 0) return;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(sound, name);
    AvPlayCharSound(CharCliGetPlayerAgentId(), name, kSoundFlags);
}

bool BookOpen() { return BkContextExists() && BkContextGet()->kind != CONST_BOOK_KIND_NONE; }

// A page number a layout frame gave with a request: 1 to count - 1.
bool RequestPage(uintptr_t arg, const char* what)
{
    const BookContext* const book = BkContextGet();
    if (arg >= 1 && arg < book->pageCount) return true;
    LogMsg(LOG_LEVEL_WARNING, "Book: %s for page %u of a book of %u pages ignored", what, uint32_t(arg),
           book->pageCount);
    return false;
}

class CBookWindow : public CtlInstanceOps {
public:
    HFrame Layout() const { return FrGetChildById(frame, BK_CHILD_LAYOUT); }

    void OnAttach(const uintptr_t*) override
    {
        BkContextCreate();
        for (const uint32_t id : kWindowMessages) FrRegisterMsg(frame, id);
        UpdateCloseKey();
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    }

    void OnDetach() override
    {
        BkArtRelease();
        BkContextDestroy();
    }

    void UpdateCloseKey() const { UiCtlDlgUpdateCloseKey(frame, 1, 1); }

    void OnKeyDown(uintptr_t arg) override
    {
        const auto* const key = reinterpret_cast<const FrKeyRecord*>(arg);
        if (key != nullptr && key->code == UI_CTL_DLG_CLOSE_KEY) FrClose(frame);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != BK_CHILD_LAYOUT || !BookOpen()) return;
        const BookContext* const book = BkContextGet();
        switch (note->code) {
        case BK_NOTIFY_CLOSE:
            FrClose(frame);
            break;
        case BK_NOTIFY_ACTION:
            ItCliSendRequest94(book->item);
            break;
        case BK_NOTIFY_TAKE_OUT:
            if (RequestPage(note->arg, "taking out"))
                ItCliSendRequest96(book->item, uint32_t(note->arg - 1), kNoBag, kNoSlot);
            break;
        case BK_NOTIFY_INSERT:
            if (RequestPage(note->arg, "putting in")) {
                const uint32_t item = BkUtilFindPageItem(uint32_t(note->arg));
                if (item != 0) ItCliSendRequest95(book->item, item, uint32_t(note->arg - 1));
            }
            break;
        default:
            break;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        const HFrame layout = Layout();
        if (size == nullptr || layout == 0) return;
        const float pos[2] = {0, 0}, whole[2] = {size->width, size->height};
        FrSetPos(layout, pos, whole);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        const HFrame layout = Layout();
        if (m == nullptr || m->size == nullptr || layout == 0) return;
        const float available[2] = {m->width, m->height};
        FrMeasure(layout, available, m->size);
    }

    void OnUi(uint32_t id, uintptr_t arg)
    {
        switch (id) {
        case UI_MSG_ITEM_IN_SLOT:
            SendLayout(BK_MSG_CONTENTS);
            break;
        case UI_MSG_ITEM_LEFT_SLOT:
            if (const auto* const left = FrUiArg<UI_MSG_ITEM_LEFT_SLOT>(arg); left != nullptr) {
                if (BookOpen() && left->w[1] == BkContextGet()->item) FrClose(frame);
                else SendLayout(BK_MSG_CONTENTS);
            }
            break;
        case UI_MSG_ITEM_300:
            if (const auto* const close = FrUiArg<UI_MSG_ITEM_300>(arg); close != nullptr) {
                PlaySound(close->w[0]);
                FrClose(frame);
            }
            break;
        case UI_MSG_ITEM_CHANGED:
            if (const auto* const changed = FrUiArg<UI_MSG_ITEM_CHANGED>(arg);
                changed != nullptr && BookOpen() && changed->w[0] == BkContextGet()->item)
                BkMainOpenBook(frame, changed->w[0], BK_OPEN_REFRESH, 0);
            break;
        case PREF_MSG_FLAG:
            if (const auto* const pref = FrUiArg<PREF_MSG_FLAG>(arg);
                pref != nullptr && pref->index == UI_CTL_DLG_PREF_NO_CLOSE_KEY)
                UpdateCloseKey();
            break;
        default:
            break;
        }
    }

    void SendLayout(uint32_t message) const
    {
        if (const HFrame layout = Layout()) FrSendMsg(layout, message, 0, nullptr);
    }
};

} // namespace

void BkMainOpenBook(HFrame window, uint32_t item, BkOpenMode mode, uint32_t sound)
{
    BookContext* const book = BkContextGet();
    // The kind and the mask are the server's: a kind without a record, or
    // with a layout the window has no frame for, opens nothing.
    const uint32_t kind = ItCliGetItemBookIndex(item);
    const ConstItemInfoB* const record = kind < CONST_ITEM_INFO_B_COUNT ? ConstGetItemInfoB(kind) : nullptr;
    if (record == nullptr || record->id != kind || record->layout >= kLayoutCount) {
        LogMsg(LOG_LEVEL_WARNING, "Book: item %u is no book that can be shown (kind %u)", item, kind);
        if (!BookOpen()) FrClose(window);
        return;
    }
    if (mode == BK_OPEN && BookOpen() && book->item == item) {
        FrClose(window);
        return;
    }
    PlaySound(sound);
    uint32_t mask = ItCliGetItemModifier648(item);
    const uint32_t pages = record->pageCount >= 32 ? 0xFFFFFFFFu : (1u << record->pageCount) - 1;
    if ((mask & ~pages) != 0) {
        LogMsg(LOG_LEVEL_WARNING, "Book: item %u marks pages the book of kind %u has not (%#x)", item, kind, mask);
        mask &= pages;
    }
    book->item = item;
    book->kind = kind;
    book->flags = record->flags;
    book->cover = record->cover;
    book->title = record->name;
    book->layout = record->layout;
    book->pageCount = record->pageCount + 1;
    book->pageMask = mask;
    ED_ASSERT(uint32_t(std::popcount(mask)) <= book->pageCount);

    const FrProc proc = kLayoutProcs[record->layout];
    const uint32_t message = mode == BK_OPEN ? BK_MSG_OPEN : BK_MSG_REFRESH;
    HFrame layout = FrGetChildById(window, BK_CHILD_LAYOUT);
    if (layout == 0 || FrHasProc(layout, proc) == 0) {
        if (layout != 0) FrDestroy(layout);
        layout = FrCreate(window, BK_LAYOUT_STYLE, BK_CHILD_LAYOUT, proc, 0, nullptr);
    }
    if (layout != 0 && FrIsValid(layout) != 0) FrSendMsg(layout, message, 0, nullptr);
    if (FrIsValid(window) != 0) FrRequestLayout(window);
}

uint32_t BookWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case BK_MSG_OPEN:
        if (const auto* const open = reinterpret_cast<const BkOpenArg*>(arg);
            open != nullptr && record->param != nullptr && *record->param != 0)
            BkMainOpenBook(record->frame, open->item, BK_OPEN, open->sound);
        return 0;
    case UI_MSG_ITEM_IN_SLOT:
    case UI_MSG_ITEM_LEFT_SLOT:
    case UI_MSG_ITEM_300:
    case UI_MSG_ITEM_CHANGED:
    case PREF_MSG_FLAG:
        if (record->param != nullptr && *record->param != 0)
            UiCtlInstance<CBookWindow>::Get(record)->OnUi(record->message, arg);
        return 0;
    default:
        return UiCtlInstance<CBookWindow>::Proc(record, arg, out);
    }
}

// BkMain: the book window and the opening of a book.
#include "Products/Kv/Windows/Book/BkMain.h"

#include <bit>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Book/BkArt.h"
#include "Products/Kv/Windows/Book/BkBook.h"
#include "Products/Kv/Windows/Book/BkButton.h"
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

// The plate (layout 3) -------------------------------------------------------------------------

namespace {

constexpr int32_t kPlateClose = 0, kPlatePage = 1, kPlateText = 1;
constexpr uint32_t kPlateTextStyle = 0x8100;
constexpr uint32_t kPlatePageShown = 1;
constexpr float kPlateWidth = 400, kPlateHeight = 500;

class CBkPlate : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*)
    {
        BkArtLoad(3);
        const HFrame close = FrCreate(frame, BK_BUTTON_FIRST_LOOK, kPlateClose, BkButtonProc, 0, nullptr);
        if (close != 0) FrSetOrder(close, 0);
        const HFrame page = FrCreate(frame, 0, kPlatePage, BkPlatePageProc, 0, nullptr);
        if (page != 0) FrSetOrder(page, 1);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_MSG_OPEN:
        case BK_MSG_REFRESH:
            if (const HFrame page = FrGetChildById(frame, kPlatePage))
                FrSendMsg(page, BK_PLATE_MSG_PAGE, kPlatePageShown, nullptr);
            return true;
        case FR_MSG_CHILD_NOTIFY: {
            const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (note != nullptr && note->childId == kPlateClose && note->code == 6)
                FrNotifyParent(frame, BK_NOTIFY_CLOSE, 0, 0);
            return false;
        }
        case FR_MSG_CLIENT_SIZE: {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            if (size == nullptr) return false;
            const float origin[2] = {0, 0}, whole[2] = {size->width, size->height}, closeAt[2] = {391, 450};
            if (const HFrame page = FrGetChildById(frame, kPlatePage)) FrSetPos(page, origin, whole);
            if (const HFrame close = FrGetChildById(frame, kPlateClose)) FrMove(close, closeAt);
            return false;
        }
        case FR_MSG_MEASURE: {
            const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
            if (m != nullptr && m->size != nullptr) {
                m->size[0] = kPlateWidth;
                m->size[1] = kPlateHeight;
            }
            return true;
        }
        default:
            return false;
        }
    }
};

class CBkPlatePage : public CtlInstanceOps {
public:
    int32_t page = -1;

    void OnAttach(const uintptr_t*)
    {
        const CtlViewFrameDesc content = {0, BkMarkupProc, 0};
        FrCreate(frame, kPlateTextStyle, kPlateText, BkArtViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
    }

    void ShowPage(uint32_t shown)
    {
        page = int32_t(shown);
        BookPageTexts texts;
        BkUtilGetPageTexts(shown, &texts);
        const HFrame view = FrGetChildById(frame, kPlateText);
        if (view == 0) return;
        const HFrame text = CtlViewGetContent(view);
        if (texts.text != nullptr && text != 0) CtlTextMlSetText(text, texts.text);
        FrShow(view, texts.text != nullptr ? 1 : 0);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_PLATE_MSG_PAGE:
            ShowPage(uint32_t(arg));
            return true;
        case FR_MSG_BUILD: {
            const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
            if (build != nullptr && (build->layers & 1) != 0) {
                const HGrMaterial plate = BkArtGet(BK_ART_PLATE);
                const float extent[2] = {kPlateWidth / 512, kPlateHeight / 512}, origin[2] = {0, 0};
                FrAddImage(frame, build->frame, plate, extent, origin, 0, nullptr);
                HandleClose(plate);
            }
            return false;
        }
        case FR_MSG_CLIENT_SIZE: {
            float r[4];
            if (!MarginsClientRect(arg, r)) return false;
            MarginsInset(MARGINS_BOTTOM, r, 80);
            MarginsInset(MARGINS_LEFT | MARGINS_RIGHT, r, 30);
            MarginsInset(MARGINS_TOP, r, 80);
            if (const HFrame view = FrGetChildById(frame, kPlateText))
                MarginsPlace(view, MARGINS_TOP | MARGINS_FILL_WIDTH, r, nullptr);
            return false;
        }
        default:
            return false;
        }
    }
};

} // namespace

uint32_t BkPlateProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkPlate>::Proc(r, a, o); }
uint32_t BkPlatePageProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkPlatePage>::Proc(r, a, o); }

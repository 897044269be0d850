// BkMain: the book window and the opening of a book.
#include "Products/Kv/Windows/Book/BkMain.h"

#include <bit>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Book/BkArt.h"
#include "Products/Kv/Windows/Book/BkBook.h"
#include "Products/Kv/Windows/Book/BkButton.h"
#include "Products/Kv/Windows/Book/BkCover.h"
#include "Products/Kv/Windows/Book/BkContext.h"
#include "Products/Kv/Windows/Book/BkDrag.h"

namespace {

// Opens a book item in a window, passes the requests made in it to the item client calls, and
// implements two of the four layouts: a plate with one page of text and a grid of page slots.
// BkMainOpenBook checks the item's kind, fills the shared BookContext, picks the layout frame by
// the record's layout number and sends it a message without data, so the layout must find the
// context already filled. Requests travel the other way, as notifications from the layout that
// CBookWindow turns into calls. The context lives from the window's attach to its detach. Pages
// count from 1 here but from 0 in the requests.
constexpr uint32_t kSoundFlags = 4;
constexpr uint32_t kLayoutCount = 4;
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
constexpr int32_t kNoBag = -1;
constexpr uint32_t kNameFlagsForTip = 247;

// Indexed by the record's layout number, so the order is fixed by the data. BkMainOpenBook refuses
// a layout of kLayoutCount or more before it indexes this table.
const FrProc kLayoutProcs[kLayoutCount] = {BkSpreadProc, BkCoverProc, BkSlotsProc, BkPlateProc};

// A message added here also needs a case in BookWindowProc, which routes it, and one in OnUi,
// which acts on it.
const uint32_t kWindowMessages[] = {UI_MSG_ITEM_IN_SLOT, UI_MSG_ITEM_LEFT_SLOT, UI_MSG_ITEM_300, UI_MSG_ITEM_CHANGED,
                                    PREF_MSG_FLAG};

// Sound 0 means silence, which is what a refresh passes. The sound is played on the player's own
// agent.
void PlaySound(uint32_t sound)
{
    if (sound == 0) return;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(sound, name);
    AvPlayCharSound(CharCliGetPlayerAgentId(), name, kSoundFlags);
}

// The existence test comes first, so the context is not fetched when there is none. A context
// whose kind is still CONST_BOOK_KIND_NONE counts as no open book.
bool BookOpen() { return BkContextExists() && BkContextGet()->kind != CONST_BOOK_KIND_NONE; }

// A page number a layout frame gave with a request: 1 to count - 1.
bool RequestPage(uintptr_t arg, const char* what)
{
    const BookContext* const book = BkContextGet();
    // pageCount is one more than the record's number of pages, so a book of 5 pages has 6 here and
    // 1 to 5 pass. The full-width arg is compared before any cast to 32 bits, so a large value
    // cannot wrap into a valid page.
    if (arg >= 1 && arg < book->pageCount) return true;
    LogMsg(LOG_LEVEL_WARNING, "Book: %s for page %u of a book of %u pages ignored", what, uint32_t(arg),
           book->pageCount);
    return false;
}

class CBookWindow : public CtlInstanceOps {
public:
    // Returns 0 until the first successful BkMainOpenBook has created the layout, so callers test
    // the result.
    HFrame Layout() const { return FrGetChildById(frame, BK_CHILD_LAYOUT); }

    void OnAttach(const uintptr_t*) override
    {
        // BkMainOpenBook writes into this context, so it has to exist before the first open
        // message is handled.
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

    // The layout asks by notification code, and the window adds the book's item from the context.
    // Notes from other children, or from before a book is open, are dropped.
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
            // The request counts pages from 0, so page 3 goes out as 2. RequestPage has already
            // ruled out page 0, which would wrap to 0xFFFFFFFF.
            if (RequestPage(note->arg, "taking out"))
                ItCliSendRequest96(book->item, uint32_t(note->arg - 1), kNoBag, kNoSlot);
            break;
        case BK_NOTIFY_INSERT:
            if (RequestPage(note->arg, "putting in")) {
                // The notification carries only a page, so the item to put in is looked up again
                // here. When the lookup gives 0, no request is sent.
                const uint32_t item = BkUtilFindPageItem(uint32_t(note->arg));
                if (item != 0) ItCliSendRequest95(book->item, item, uint32_t(note->arg - 1));
            }
            break;
        default:
            break;
        }
    }

    // The layout gets the whole client area. A size message that comes before any book is shown
    // has no layout to place.
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        const HFrame layout = Layout();
        if (size == nullptr || layout == 0) return;
        const float pos[2] = {0, 0}, whole[2] = {size->width, size->height};
        FrSetPos(layout, pos, whole);
    }

    // The window has no size of its own: it hands the space on offer to the layout and reports the
    // layout's answer. Without a layout the size is left as the caller set it.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        const HFrame layout = Layout();
        if (m == nullptr || m->size == nullptr || layout == 0) return;
        const float available[2] = {m->width, m->height};
        FrMeasure(layout, available, m->size);
    }

    // Called from BookWindowProc for the messages listed in kWindowMessages. FrUiArg yields a
    // typed payload that is tested for null before use.
    void OnUi(uint32_t id, uintptr_t arg)
    {
        switch (id) {
        case UI_MSG_ITEM_IN_SLOT:
            SendLayout(BK_MSG_CONTENTS);
            break;
        case UI_MSG_ITEM_LEFT_SLOT:
            if (const auto* const left = FrUiArg<UI_MSG_ITEM_LEFT_SLOT>(arg); left != nullptr) {
                // w[1] is compared with the open book's item: if the book itself left its slot the
                // window closes, while for another item the layout only refreshes its contents.
                if (BookOpen() && left->w[1] == BkContextGet()->item) FrClose(frame);
                else SendLayout(BK_MSG_CONTENTS);
            }
            break;
        case UI_MSG_ITEM_300:
            if (const auto* const close = FrUiArg<UI_MSG_ITEM_300>(arg); close != nullptr) {
                // The sound is started before the window closes. A w[0] of 0 closes it silently.
                PlaySound(close->w[0]);
                FrClose(frame);
            }
            break;
        case UI_MSG_ITEM_CHANGED:
            // Only a change to the open book matters. It is opened again in refresh mode, which
            // reads the kind and page mask anew, skips the toggle that would close the window, and
            // plays nothing as the sound is 0.
            if (const auto* const changed = FrUiArg<UI_MSG_ITEM_CHANGED>(arg);
                changed != nullptr && BookOpen() && changed->w[0] == BkContextGet()->item)
                BkMainOpenBook(frame, changed->w[0], BK_OPEN_REFRESH, 0);
            break;
        case PREF_MSG_FLAG:
            // Other preference flags arrive under the same message, so the index is checked before
            // the close key is updated.
            if (const auto* const pref = FrUiArg<PREF_MSG_FLAG>(arg);
                pref != nullptr && pref->index == UI_CTL_DLG_PREF_NO_CLOSE_KEY)
                UpdateCloseKey();
            break;
        default:
            break;
        }
    }

    // The message carries no data, since the layouts read what they need from the book context.
    void SendLayout(uint32_t message) const
    {
        if (const HFrame layout = Layout()) FrSendMsg(layout, message, 0, nullptr);
    }
};

} // namespace

// Shows the item's book, or closes the window when a plain open names the book already shown. The
// work runs in a fixed order: check the record, handle the toggle, fill the context, make the
// layout frame fit, then message it.
void BkMainOpenBook(HFrame window, uint32_t item, BkOpenMode mode, uint32_t sound)
{
    BookContext* const book = BkContextGet();
    // The kind and the mask are the server's: a kind without a record, or
    // with a layout the window has no frame for, opens nothing.
    const uint32_t kind = ItCliGetItemBookIndex(item);
    // The kind is range-checked before the table is read, and an unknown kind becomes a null
    // record, which the next test refuses along with a mismatched id.
    const ConstItemInfoB* const record = kind < CONST_ITEM_INFO_B_COUNT ? ConstGetItemInfoB(kind) : nullptr;
    if (record == nullptr || record->id != kind || record->layout >= kLayoutCount) {
        LogMsg(LOG_LEVEL_WARNING, "Book: item %u is no book that can be shown (kind %u)", item, kind);
        // A refused item leaves a book that is already open as it was. A window with nothing to
        // show is closed.
        if (!BookOpen()) FrClose(window);
        return;
    }
    // This comparison must come before the context is overwritten, because afterwards book->item
    // would equal item on each call and the window would close at once. A refresh names the same
    // item on purpose and is exempt.
    if (mode == BK_OPEN && BookOpen() && book->item == item) {
        FrClose(window);
        return;
    }
    // Placed after the refusal and the toggle, so neither of them plays the opening sound.
    PlaySound(sound);
    uint32_t mask = ItCliGetItemModifier648(item);
    // One bit for each page the record has: 5 pages give (1 << 5) - 1 = 0x1F. Shifting a 32-bit
    // value by 32 is undefined, so 32 or more pages take the full mask instead.
    const uint32_t pages = record->pageCount >= 32 ? 0xFFFFFFFFu : (1u << record->pageCount) - 1;
    // Bits beyond the record's pages are logged and dropped. With 5 pages a mask of 0x23 has the
    // stray bit 0x20 and is cut to 0x03.
    if ((mask & ~pages) != 0) {
        LogMsg(LOG_LEVEL_WARNING, "Book: item %u marks pages the book of kind %u has not (%#x)", item, kind, mask);
        mask &= pages;
    }
    // From here the old book's state is gone. The whole context is written before a layout frame
    // is created or messaged, as the slot list, for one, takes its page count from it.
    book->item = item;
    book->kind = kind;
    book->flags = record->flags;
    book->cover = record->cover;
    book->title = record->name;
    book->layout = record->layout;
    // One more than the record's count, so that valid page numbers run from 1 to pageCount - 1.
    book->pageCount = record->pageCount + 1;
    book->pageMask = mask;
    ED_ASSERT(uint32_t(std::popcount(mask)) <= book->pageCount);

    const FrProc proc = kLayoutProcs[record->layout];
    // An open and a refresh can differ in a layout: the slot grid sets its title only on open.
    const uint32_t message = mode == BK_OPEN ? BK_MSG_OPEN : BK_MSG_REFRESH;
    HFrame layout = FrGetChildById(window, BK_CHILD_LAYOUT);
    // A layout frame that already runs the wanted proc is kept, together with its state. Otherwise
    // it is destroyed first, because the new frame takes the same child id.
    if (layout == 0 || FrHasProc(layout, proc) == 0) {
        if (layout != 0) FrDestroy(layout);
        layout = FrCreate(window, BK_LAYOUT_STYLE, BK_CHILD_LAYOUT, proc, 0, nullptr);
    }
    if (layout != 0 && FrIsValid(layout) != 0) FrSendMsg(layout, message, 0, nullptr);
    // The window is tested again after the message, so that no layout is asked of a frame
    // destroyed while it was handled. The request is needed because another layout may measure
    // differently.
    if (FrIsValid(window) != 0) FrRequestLayout(window);
}

// Open and the registered messages are handled here and end with 0. Everything else goes to the
// instance's Proc, which leads to the On methods of CBookWindow.
uint32_t BookWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case BK_MSG_OPEN:
        // The param word must be non-zero, the same test that the cases below make before they
        // fetch the instance. BkMainOpenBook relies on the context that OnAttach creates.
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

// kPlatePage and kPlateText can share the id 1 because they have different parents: the page is a
// child of the plate, the text a child of the page.
constexpr int32_t kPlateClose = 0, kPlatePage = 1, kPlateText = 1;
constexpr uint32_t kPlateTextStyle = 0x8100;
constexpr uint32_t kPlatePageShown = 1;
constexpr float kPlateWidth = 400, kPlateHeight = 500;

// Layout 3: a frame of fixed size with a close button and one page frame that fills it. An open
// and a refresh both show the same single page.
class CBkPlate : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*)
    {
        // The number matches the plate's place in kLayoutProcs. The art is released when the book
        // window detaches.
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
            // Passed up as BK_NOTIFY_CLOSE, because closing is the window's job and not the
            // layout's.
            if (note != nullptr && note->childId == kPlateClose && note->code == 6)
                FrNotifyParent(frame, BK_NOTIFY_CLOSE, 0, 0);
            return false;
        }
        case FR_MSG_CLIENT_SIZE: {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            if (size == nullptr) return false;
            // The button has a fixed place and does not follow the size. It suits the 400 by 500
            // frame: y grows upwards, so 450 lies 50 below the top edge.
            const float origin[2] = {0, 0}, whole[2] = {size->width, size->height}, closeAt[2] = {391, 450};
            if (const HFrame page = FrGetChildById(frame, kPlatePage)) FrSetPos(page, origin, whole);
            if (const HFrame close = FrGetChildById(frame, kPlateClose)) FrMove(close, closeAt);
            return false;
        }
        case FR_MSG_MEASURE:
            CtlOnMeasure(arg, [](const FrMeasureMsg* m) { m->size[0] = kPlateWidth; m->size[1] = kPlateHeight; });
            return true;
        default:
            return false;
        }
    }
};

// Draws the plate picture in its own build message and shows the page's text over it in a child
// view.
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
        // The text belongs to the markup frame inside the view, not to the view, so the content is
        // fetched first.
        const HFrame text = CtlViewGetContent(view);
        if (texts.text != nullptr && text != 0) CtlTextMlSetText(text, texts.text);
        // A page without text hides the view. Its former text stays set but is not seen.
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
                // The picture uses only part of the texture: 400 / 512 = 0.78125 of its width and
                // 500 / 512 = 0.9765625 of its height.
                const float extent[2] = {kPlateWidth / 512, kPlateHeight / 512}, origin[2] = {0, 0};
                FrAddImage(frame, build->frame, plate, extent, origin, 0, nullptr);
                // BkArtGet's handle is given back after each build, otherwise every redraw would
                // leave one open.
                HandleClose(plate);
            }
            return false;
        }
        case FR_MSG_CLIENT_SIZE: {
            float r[4];
            if (!MarginsClientRect(arg, r)) return false;
            // At 400 by 500 the insets take 80 off the bottom, 30 off each side and 80 off the
            // top, which leaves the text a square of 340.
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

// The slot grid (layout 2) ---------------------------------------------------------------------

namespace {

// Ids repeat between parents: kSlotsBack and kSlotsList belong to the grid, kSlotImage and
// kSlotPicture to a single slot.
constexpr int32_t kSlotsBack = 0, kSlotsList = 1, kSlotImage = 0, kSlotPicture = 3;
constexpr uint32_t kSlotsStyle = 0x300, kSlotStyle = 0x300;
constexpr uint32_t kSlotsDialogFlags = 65;
constexpr uint32_t kDropTargetFlag = 8;
constexpr uint32_t kSlotsBackFile = 332773, kSlotBackFile = 332775;
constexpr uint32_t kSlotTextureOp = 7, kSlotLayerFlags = 18, kSlotMaterialFlags = 992;
constexpr uint32_t kDragItem = 5;
constexpr uint32_t kAccept = 3;
constexpr uint32_t kTipStyle = 0;
constexpr float kSlotSide = 64;

// A material of a texture file with the slot grid's values; null when the
// texture cannot be loaded.
HGrMaterial SlotMaterial(uint32_t file)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(file, name);
    HGrTexture texture = GrTextureLoad(name, BK_ART_TEXTURE_FLAGS);
    if (texture == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "Book: the slot texture %u cannot be loaded", file);
        return nullptr;
    }
    const uint32_t op = kSlotTextureOp, layerFlags = kSlotLayerFlags;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kSlotMaterialFlags, 0);
    // Only the handle from the load is closed here. The material goes to the caller, who has to
    // close it.
    HandleClose(texture);
    return material;
}

// Makes an image control from a texture file. The v argument is the share of the texture's height
// to show: the grid's background passes 0.5, a slot's background 1.
HFrame ImageOf(HFrame parent, uint32_t style, int32_t id, uint32_t file, float width, float height, float v)
{
    CtlImgImage image = {};
    image.image = SlotMaterial(file);
    image.uvSize[0] = 1;
    image.uvSize[1] = v;
    image.size[0] = width;
    image.size[1] = height;
    const HFrame control = FrCreate(parent, style, id, CtlImgProc, reinterpret_cast<uintptr_t>(&image), nullptr);
    // The material may be null when its texture failed to load. The control is created all the
    // same.
    HandleCloseSafe(image.image);
    return control;
}

// The page a dragged item fits that is not present yet, 0 for none.
uint32_t FreePageFor(uint32_t item)
{
    const int32_t page = BkUtilFindPageForItem(item);
    // The lookup gives a signed page, and zero or less means the item fits none. A page that is
    // already present also yields 0, so the drag is refused.
    return page > 0 && BkUtilIsPagePresent(uint32_t(page)) == 0 ? uint32_t(page) : 0;
}

// The slots in rows of three from the top.
void PlaceSlots(const HFrame* entries, uint32_t count, const FrClientSizeMsg* size)
{
    // An empty list has no entries[0] to measure.
    if (count == 0 || size == nullptr) return;
    float slot[2];
    const float any[2] = {0, 0};
    // One measurement serves all entries, since each slot reports the same fixed size.
    FrMeasure(entries[0], any, slot);
    float x = 0, y = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (i % 3 == 0) {
            x = 0;
            // y grows upwards, so the first row sits highest. With a height of 192 and slots of
            // 64, entry 0 lands at y 128, entry 3 at 64 and entry 6 at 0; entry 4 is second in its
            // row at x 64.
            y = size->height - float(i / 3 + 1) * slot[1];
        }
        const float pos[2] = {x, y};
        FrSetPos(entries[i], pos, slot);
        x += slot[0];
    }
}

void MeasureSlots(const HFrame* entries, uint32_t count, const FrMeasureMsg* measure)
{
    if (count == 0 || measure == nullptr || measure->size == nullptr) return;
    float slot[2];
    const float any[2] = {0, 0};
    FrMeasure(entries[0], any, slot);
    measure->size[0] = 3 * slot[0];
    // Rows are rounded up and the width is three slots even for a single entry. Seven slots of 64
    // need ceil(2.33) = 3 rows, or 192; six give exactly 2, as the product rounds back to a whole
    // number.
    measure->size[1] = slot[1] * MathCeil(float(count) * 0.33333334f);
}

// Layout 2: a dialog with a background and a centred list of page slots. It accepts item drags
// that fit a free page, and passes drops and its own close to the book window as notifications.
class CBkSlots : public CtlInstanceOps {
public:
    HFrame List() const { return FrGetChildById(frame, kSlotsList); }

    void OnAttach(const uintptr_t*)
    {
        BkArtLoad(2);
        FrCreate(frame, kSlotsStyle, kSlotsList, BkSlotListProc, 0, nullptr);
        ImageOf(frame, kSlotsStyle, kSlotsBack, kSlotsBackFile, 256, 512, 0.5f);
        FrAddProc(frame, UiCtlDlgProc, kSlotsDialogFlags);
        FrSetMouseFlags(frame, kDropTargetFlag, 0);
    }

    // The slots are rebuilt from the context each time, so open, refresh and contents messages can
    // share this one path.
    void Fill() const
    {
        if (const HFrame list = List()) {
            FrEnable(list, 1);
            FrSendMsg(list, BK_SLOTS_MSG_FILL, 0, nullptr);
        }
    }

    // Returns the item id at the start of the drag's data, or 0 when the drag is of another type
    // or has no data. Callers treat 0 as no item.
    static uint32_t DraggedItem(const FrDragRecord* drag)
    {
        if (drag == nullptr || drag->value != kDragItem || drag->data == nullptr) return 0;
        return *static_cast<const uint32_t*>(drag->data);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_MSG_OPEN:
            FrSetTitle(frame, BkUtilGetBookName());
            Fill();
            return true;
        case BK_MSG_REFRESH:
        case BK_MSG_CONTENTS:
            Fill();
            return true;
        case FR_MSG_CLOSE_QUERY:
            // The dialog's close closes the book window instead.
            if (out != nullptr) *static_cast<uint32_t*>(out) = 1;
            FrNotifyParent(frame, BK_NOTIFY_CLOSE, 0, 0);
            return true;
        case FR_MSG_DRAG_OVER: {
            const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
            const uint32_t item = DraggedItem(drag);
            if (drag != nullptr && drag->acceptance != 0)
                *reinterpret_cast<uint32_t*>(drag->acceptance) = item != 0 && FreePageFor(item) != 0 ? kAccept : 0;
            return true;
        }
        case FR_MSG_DROP: {
            const uint32_t item = DraggedItem(reinterpret_cast<const FrDragRecord*>(arg));
            const int32_t page = item != 0 ? BkUtilFindPageForItem(item) : -1;
            // Only the page is sent up. The window finds the matching item itself before it sends
            // the request.
            if (page > 0) FrNotifyParent(frame, BK_NOTIFY_INSERT, uint32_t(page), 0);
            return true;
        }
        case FR_MSG_CLIENT_SIZE: {
            float r[4];
            if (!MarginsClientRect(arg, r)) return false;
            // The background is stretched over the whole client area. The list keeps its measured
            // size in the middle: three slots of 64 make 192, which leaves 32 on either side of a
            // 256 wide frame.
            if (const HFrame back = FrGetChildById(frame, kSlotsBack))
                MarginsPlace(back, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
            if (const HFrame list = List()) MarginsPlace(list, MARGINS_CENTRE, r, nullptr);
            return false;
        }
        case FR_MSG_MEASURE:
            CtlOnMeasure(arg, [](const FrMeasureMsg* m) { m->size[0] = 256; m->size[1] = 256; });
            return true;
        default:
            return false;
        }
    }
};

// Wraps a frame list and gives it PlaceSlots and MeasureSlots, so the list arranges its entries
// three to a row.
class CBkSlotList : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*)
    {
        const HFrame list = FrCreate(frame, kSlotsStyle, 0, CtlFrameListProc, 0, nullptr);
        if (list == 0) return;
        // The typed locals let the compiler check both signatures before the casts to an integer
        // would hide a mismatch.
        const CtlFrameListLayoutFn layout = PlaceSlots;
        const CtlFrameListMeasureFn measure = MeasureSlots;
        FrSendMsg(list, CTL_FRAMELIST_MSG_LAYOUT_FN, reinterpret_cast<uintptr_t>(layout), nullptr);
        FrSendMsg(list, CTL_FRAMELIST_MSG_MEASURE_FN, reinterpret_cast<uintptr_t>(measure), nullptr);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        const HFrame list = FrGetChildById(frame, 0);
        switch (record->message) {
        case BK_SLOTS_MSG_FILL:
            if (list == 0) return true;
            // Old slots go first, otherwise a second fill would add the same page ids again.
            FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
            // Page 0 gets no slot. A record of 9 pages has a pageCount of 10, which makes slots 1
            // to 9 in three rows.
            for (uint32_t page = 1; page < BkContextGet()->pageCount; ++page) {
                const HFrame slot = CtlFrameListAddFrame(list, kSlotStyle, int32_t(page), BkSlotProc, 0);
                if (slot != 0) FrSendMsg(slot, BK_SLOT_MSG_PAGE, page, nullptr);
            }
            return true;
        case FR_MSG_CLIENT_SIZE:
            if (const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg); size != nullptr && list != 0) {
                const float pos[2] = {0, 0}, whole[2] = {size->width, size->height};
                FrSetPos(list, pos, whole);
            }
            return false;
        case FR_MSG_MEASURE:
            if (const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
                m != nullptr && m->size != nullptr && list != 0) {
                const float available[2] = {m->width, m->height};
                FrMeasure(list, available, m->size);
            }
            return true;
        default:
            return false;
        }
    }
};

// One page of the grid: a background, the page's picture, and a tip. A present page that is an
// item can be dragged out; a missing one is shown faded.
class CBkSlot : public CtlInstanceOps {
public:
    BkDragPress press;
    // Stays -1 until BK_SLOT_MSG_PAGE arrives, and Draggable refuses it until then.
    int32_t page = -1;

    void OnAttach(const uintptr_t*)
    {
        const HFrame image = ImageOf(frame, 0, kSlotImage, kSlotBackFile, kSlotSide, kSlotSide, 1);
        if (image != 0) {
            FrSetOrder(image, 0);
            FrSetMouseFlags(image, 0, 0xFFFFFFFFu);
        }
        const HFrame picture = FrCreate(frame, 0, kSlotPicture, BkPictureProc, 0, nullptr);
        if (picture != 0) {
            FrSetOrder(picture, 1);
            FrSetMouseFlags(picture, 0, 0xFFFFFFFFu);
        }
    }

    // Reads info.entry without a test, so callers must check it first, as ShowPage and Drag do.
    // The first and last fields are flags: the entry lacks the model bit, and the page is not
    // present.
    BkPictureRequest Picture(const BookPageInfo& info) const
    {
        return {(info.entry->bits & CONST_BOOK_PAGE_MODEL) == 0 ? 1u : 0u, info.entry->picture, 0,
                info.present == 0 ? 1u : 0u};
    }

    bool Draggable() const
    {
        // The page < 1 test comes first because the initial -1 would turn into a huge page number
        // in the cast.
        if (page < 1 || BkUtilIsPagePresent(uint32_t(page)) == 0) return false;
        return (BkUtilGetPageEntry(uint32_t(page))->bits & CONST_BOOK_PAGE_ITEM) != 0;
    }

    void ShowPage(uint32_t shown)
    {
        page = int32_t(shown);
        BookPageInfo info;
        BkUtilGetPageInfo(shown, &info);
        const HFrame picture = FrGetChildById(frame, kSlotPicture);
        // Kinds without pictures (kind 2) leave the slot empty.
        const bool hasPicture = info.entry != nullptr && info.entry->picture != 0;
        if (picture != 0 && hasPicture) {
            const BkPictureRequest request = Picture(info);
            FrSendMsg(picture, BK_PICTURE_MSG_SHOW, reinterpret_cast<uintptr_t>(&request), nullptr);
            FrSetAlpha(picture, info.present != 0 ? 1.0f : 0.5f);
        }
        if (picture != 0) FrShow(picture, hasPicture ? 1 : 0);
        // The tip is chosen in order: the title of a present page, the name of an owned item for a
        // missing one, the item's own tip if that text is null, and no tip when nothing is owned.
        EncodedText tip = nullptr;
        if (info.present != 0) {
            tip = info.texts.title;
        } else if (info.owned != 0) {
            ItCliGetItemName(info.owned, kNameFlagsForTip, 0, 0, &tip, nullptr);
        }
        if (tip != nullptr) {
            // The size is in bytes and includes the terminator, so a text of 3 units passes (3 +
            // 1) * 2 = 8.
            FrSetTip(frame, kTipStyle, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
        } else if (info.owned != 0) {
            const uint32_t data[2] = {info.owned, 255};
            FrSetTip(frame, kTipStyle, GmTipItemProc, data, sizeof data);
        } else {
            FrClearTip(frame);
        }
    }

    void Drag()
    {
        // Cleared before the drag begins, so the next mouse move cannot start a second one from
        // the same press.
        press.pressed = false;
        // The hot spot is the middle of the 64 by 64 image, at 32, 32.
        const float size[2] = {kSlotSide, kSlotSide}, hot[2] = {kSlotSide / 2, kSlotSide / 2};
        const HFrame image = FrCreateDragImage(0, BkPictureProc, 0, size, hot);
        BookPageInfo info;
        BkUtilGetPageInfo(uint32_t(page), &info);
        if (image != 0 && info.entry != nullptr && info.entry->picture != 0) {
            const BkPictureRequest request = Picture(info);
            FrSendMsg(image, BK_PICTURE_MSG_SHOW, reinterpret_cast<uintptr_t>(&request), nullptr);
        }
        // The drag carries the book's item and the page counted from 0, as the window's requests
        // do: page 3 travels as 2.
        const uint32_t data[2] = {BkContextGet()->item, uint32_t(page - 1)};
        FrBeginDrag(frame, 0, 0, BK_DRAG_BOOK_PAGE, data, sizeof data);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, [[maybe_unused]] void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case BK_SLOT_MSG_PAGE:
            ShowPage(uint32_t(arg));
            return true;
        case FR_MSG_MOUSE_DOWN:
            press.Down(arg, [this] { return Draggable(); });
            return false;
        case FR_MSG_MOUSE_UP:
            press.Up(arg);
            return false;
        case FR_MSG_MOUSE_MOVE:
            // Draggable is asked again on each move, because the page may have been taken out
            // since the button went down.
            if (press.Moved(arg, [this] { return Draggable(); })) Drag();
            return false;
        case FR_MSG_DRAG_END:
            // Ends the life of the drag image that Drag created.
            FrDestroyDragImage();
            return false;
        case FR_MSG_DRAG_MOVE: {
            const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
            if (drag == nullptr || drag->value != BK_DRAG_BOOK_PAGE) return false;
            // Here acceptance is read as a plain yes or no, unlike in the grid's drag-over
            // message, where it is an address to write to.
            BkDragCursor(frame, drag->acceptance != 0);
            return false;
        }
        case FR_MSG_CLIENT_SIZE: {
            float r[4];
            if (!MarginsClientRect(arg, r)) return false;
            if (const HFrame image = FrGetChildById(frame, kSlotImage))
                MarginsPlace(image, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
            // A hidden picture has nothing to place, so only a shown one is centred.
            if (const HFrame picture = FrGetChildById(frame, kSlotPicture); picture != 0 && FrIsShown(picture) != 0)
                MarginsPlace(picture, MARGINS_CENTRE, r, nullptr);
            return false;
        }
        case FR_MSG_MEASURE:
            // PlaceSlots and MeasureSlots take this size from the first slot and use it for the
            // whole grid, so the slots must not differ in size.
            CtlOnMeasure(arg, [](const FrMeasureMsg* m) { m->size[0] = kSlotSide; m->size[1] = kSlotSide; });
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t BkSlotsProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkSlots>::Proc(r, a, o); }
uint32_t BkSlotListProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkSlotList>::Proc(r, a, o); }
uint32_t BkSlotProc(const FrMsgRecord* r, uintptr_t a, void* o) { return CtlInstance<CBkSlot>::Proc(r, a, o); }

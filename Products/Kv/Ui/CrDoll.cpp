// CrDoll: the creation doll driver, its download indicator and the file
// readiness table (CharCreate.h).
//
// The creation model itself lives in the pre-game scene; the doll keeps it
// in step with the creation context: the appearance word (pre-game message
// 68) and the preview character's equipment kind by kind (69), each item
// only once every file its model needs is in the local archive. A kind
// whose item still downloads is "waiting": its icon stands in the download
// indicator and every frame tick checks the files again.
//
// The readiness table is one for the program: a record per file id asked
// about, holding the open handle while the file is incomplete. The doll
// class's tear-down closes the handles and frees the records.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/CharCreate.h"
#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/Ui/UiPregame.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"

namespace {

constexpr uint32_t kDownloadPriority = 0x10;
constexpr uint32_t kCompositeItem = 0x4;

// File readiness -------------------------------------------------------------------------

struct FileRecord {
    uint32_t file;   // first word: the hash's key
    // 0 while the file is not open. An open handle is kept between checks until the file is
    // complete, so later ticks need not open it again.
    HFile handle;
    bool ready;
    // The hash links records through this member, whose offset is given to HashInit; a record
    // therefore has to leave the hash before it is deleted.
    HashEntry entry;
};

Hash& Files()
{
    // Built on first use and kept for the rest of the program. CrFileRecordsRelease empties it
    // without deleting it, so it can be filled again.
    static Hash* hash = [] {
        auto* h = new Hash();
        HashInit(h, int32_t(offsetof(FileRecord, entry)), 8);
        return h;
    }();
    return *hash;
}

bool WaitingForPlay()
{
    // Listeners answer by writing through the pointer; when nobody does, the value stays 0 and the
    // doll goes on.
    uint32_t waiting = 0;
    FrUiBroadcast<UI_MSG_CHAR_CREATE_STAYS>(&waiting);
    return waiting != 0;
}

// Works in stages kept in the record: requested, opened, available. A call resumes where the last
// one stopped, which makes it cheap to repeat every frame.
bool FileReady(uint32_t file, bool close)
{
    if (file == 0) return true;
    Hash& files = Files();
    auto* record = static_cast<FileRecord*>(HashFind(&files, file));
    if (record == nullptr) {
        // The download is requested once, when the file is first asked about; later calls find the
        // record and just check progress.
        DnRequestFiles(1, &file, kDownloadPriority);
        record = new FileRecord{file, 0, false, {}};
        HashEntryInit(&files, record);
        HashAdd(&files, record, HashKey32(file));
    }
    // Once set, ready is not taken back, so the file is not touched again even though its handle
    // may be closed.
    if (record->ready) return true;
    if (record->handle == 0) {
        // Without a local archive nothing is present yet.
        if (ArchiveGetDefaultNative() == nullptr) return false;
        uint32_t error = 0;
        record->handle = FileOpenId(file, FILE_OPEN_READ, &error);
        // A failed open is not remembered as an error; the handle stays 0 and the next call tries
        // again.
        if (record->handle == 0) return false;
    }
    if (!FileIsAvailable(record->handle)) return false;
    record->ready = true;
    if (close) {
        HandleClose(record->handle);
        record->handle = 0;
    }
    return true;
}

// The doll ------------------------------------------------------------------------------

// Icon cell of the indicator's image list by slot kind 0-8 (-1: none).
constexpr int32_t kKindCells[9] = {-1, -1, 2, 3, 4, 5, 6, 2, 2};
constexpr uint32_t kIndicatorArt = 122641;
constexpr uint32_t kIndicatorText = 684;
constexpr float kFade = 0.5f;
constexpr float kIconSize = 24;
// One image list shared by the indicators, filled and closed by CrDownload's class start-up and
// shut-down. Waiting copes with 0 by showing an icon frame without an image.
HFrameImageList g_indicatorImages = 0;

class CrDoll : public CtlInstanceOps {
public:
    static void ClassShutdown() { CrFileRecordsRelease(); }

    void OnAttach(const uintptr_t* param)
    {
        // The creation parameter points to a word that holds the context's address. Without it
        // context stays null and OnMessage leaves every message unhandled.
        if (param != nullptr) context = reinterpret_cast<CrContext*>(*param);
    }

    // Turns the texture load limit back on, the counterpart of switching it off in Create.
    void OnDetach() { GrTextureSetThrottle(1); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        if (context == nullptr) return false;
        switch (record->message) {
        // Frame messages are acted on but reported as unhandled, while the creation notices below
        // set a result of 0 and return true.
        case FR_MSG_CREATED: Create(); return false;
        case FR_MSG_SHOW: {
            const uint32_t shown = arg != 0 ? 1 : 0;
            if (HFrame pregame = Pregame()) FrSendMsg(pregame, UI_PREGAME_MSG_NEW_SHOW, shown, nullptr);
            return false;
        }
        case FR_MSG_FRAME_TIME: Tick(arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f); return false;
        case CR_MSG_APPEARANCE_CHANGED:
        case CR_MSG_SEX_CHANGED: UpdateModel(); break;
        case CR_MSG_SLOT_ITEM_CHANGED:
            if (const uint32_t slot = FrUiArg<CR_MSG_SLOT_ITEM_CHANGED>(arg); slot < CR_SLOT_COUNT) Equip(slot);
            break;
        case CR_MSG_OPTIONS_CHANGED: ApplyShowHead(); break;
        // The step decides which kinds Put hides, so a step change puts every slot on again.
        case CR_MSG_STEP_CHANGED: EquipAll(); break;
        default: return false;
        }
        *result = 0;
        return true;
    }

private:
    HFrame Pregame() const
    {
        // The context stores a plain frame handle, so its validity is tested on each use; the
        // senders drop their message when the scene is gone.
        return context->pregame != 0 && FrIsValid(context->pregame) != 0 ? context->pregame : 0;
    }

    void SendAppearance()
    {
        if (HFrame pregame = Pregame())
            FrSendMsg(pregame, UI_PREGAME_MSG_NEW_APPEARANCE, CrContextGetAppearance(context), nullptr);
    }

    void SendItem(uint32_t item, uint32_t kind)
    {
        // The pair lives on the stack and is passed by address, so the receiver has to read it
        // during FrSendMsg.
        const uint32_t words[2] = {item, kind};
        if (HFrame pregame = Pregame())
            FrSendMsg(pregame, UI_PREGAME_MSG_NEW_ITEM, reinterpret_cast<uintptr_t>(words), nullptr);
    }

    void Indicator(uint32_t message, uint32_t kind)
    {
        if (const HFrame download = FrGetChildById(frame, 0)) FrSendMsg(download, message, kind, nullptr);
    }

    void Create()
    {
        // No per-frame texture load limit while the doll exists.
        GrTextureSetThrottle(0);
        FrCreate(frame, 0, 0, CrDownloadProc, 0, u"Download");
        // Creating a child runs its procedure, so the doll's own frame is checked again before it
        // registers for messages.
        if (FrIsValid(frame) == 0) return;
        static const uint32_t kMessages[] = {FR_MSG_FRAME_TIME,         CR_MSG_APPEARANCE_CHANGED, CR_MSG_SEX_CHANGED,
                                             CR_MSG_SLOT_ITEM_CHANGED, CR_MSG_OPTIONS_CHANGED,    CR_MSG_STEP_CHANGED};
        for (const uint32_t id : kMessages) FrRegisterMsg(frame, id);
        // The appearance goes before the equipment, the order UpdateModel keeps as well.
        SendAppearance();
        ApplyShowHead();
        EquipAll();
        FrApplyForm(frame, u"CharCreate-Doll");
    }

    void UpdateModel()
    {
        const uint32_t sex = CrContextGetSex(context), profession = CrContextGetProfession(context),
                       chapter = CrContextGetChapterIndex(context);
        // With the same sex, profession and chapter just the look has changed, so the new word is
        // enough and the equipment stays on.
        if (sex == lastSex && profession == lastProfession && chapter == lastChapter) {
            SendAppearance();
            return;
        }
        lastSex = sex;
        lastProfession = profession;
        lastChapter = chapter;
        // Takes the nine kinds off before the new body arrives, so no item of the previous
        // combination stays on it. EquipAll then puts on what is ready.
        for (uint32_t kind = 0; kind < 9; ++kind) SendItem(0, kind);
        SendAppearance();
        EquipAll();
    }

    void EquipAll()
    {
        for (uint32_t slot = 0; slot < CR_SLOT_COUNT; ++slot) Equip(slot);
    }

    void ApplyShowHead()
    {
        const bool on = CrContextTestOptions(context, CR_OPTION_SHOW_HEAD);
        if (on == showHead) return;
        showHead = on;
        // Slot 0 is the one with kind 4, the kind whose display depends on this option.
        Equip(0);
    }

    void Equip(uint32_t slot)
    {
        // The item in a busy slot is about to be replaced. The notice sent when the new one
        // arrives leads back here with the slot free.
        if (CrContextIsSlotBusy(context, slot)) return;
        const uint32_t kind = CrContextGetSlotKind(slot);
        if (kind == CR_SLOT_KIND_NONE) return;
        const uint32_t item = CrContextGetSlotItem(context, slot);
        if (item != 0 && !CrFilesReady(item)) {
            // Nothing is sent to the scene yet, so the model keeps what it shows for this kind
            // until Tick finds the files complete.
            waiting |= 1u << kind;
            Indicator(CR_DOWNLOAD_MSG_WAITING, kind);
            return;
        }
        Put(item, kind);
    }

    void Put(uint32_t item, uint32_t kind)
    {
        if (item != 0) {
            waiting &= ~(1u << kind);
            Indicator(CR_DOWNLOAD_MSG_DONE, kind);
        }
        const uint32_t step = CrContextGetStep(context);
        // Hiding swaps the item for 0 but still sends it, which clears what the model wore. Slot 5
        // has kind 0, so in step 2 its item 77 is sent as item 0, kind 0.
        if ((kind == 0 || kind == 1) && step != 4) {
            item = 0;
        } else if (kind == 4 && (step != 4 || !showHead)) {
            item = 0;
        } else if (item != 0 && !ItCliIsItemKnown(item)) {
            LogMsg(LOG_LEVEL_ERROR, "Invalid item id %u set on slot %u", item, kind);
            item = 0;
        }
        SendItem(item, kind);
    }

    void Tick(float seconds)
    {
        if (WaitingForPlay()) return;
        // The waiting bits are numbered by kind, while items are looked up by slot, so the loop
        // goes through the slots and translates. It stops as soon as no bit is left.
        for (uint32_t slot = 0; slot < CR_SLOT_COUNT && waiting != 0; ++slot) {
            const uint32_t kind = CrContextGetSlotKind(slot);
            if (kind == CR_SLOT_KIND_NONE || (waiting & (1u << kind)) == 0) continue;
            const uint32_t item = CrContextGetSlotItem(context, slot);
            if (item == 0 || CrFilesReady(item)) Put(item, kind);
        }
        CompositeUpdate();
        ModelUpdateTime(seconds);
    }

    CrContext* context = nullptr;
    uint32_t lastProfession = 0;
    // Chapter 3 and sex 2 below are outside the valid ranges, so the first UpdateModel counts as a
    // change and rebuilds everything.
    uint32_t lastChapter = 3;
    uint32_t lastSex = 2;
    uint32_t waiting = 0;
    bool showHead = false;
};

// The download indicator -----------------------------------------------------------------

struct WaitEntry {
    uint32_t kind;
    // An icon slides from start to target, both x positions, while progress goes from 0 to 1.
    float start;
    float target;
    float progress;
};

class CrDownload : public CtlInstanceOps {
public:
    static void ClassStartup()
    {
        UiCtlArtMakeList(&g_indicatorImages, kIndicatorArt, 32, 32, 128, 64, 8, "CrDownload: images made twice");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_indicatorImages); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED: {
            // The text takes child id 0, which is why the icons use their kind plus 1.
            const HFrame text = FrCreate(frame, 0x8800, 0, CtlTextProc,
                                         reinterpret_cast<uintptr_t>(TextEncodeId(kIndicatorText)), nullptr);
            // The text exists from the start but stays invisible until the first waiting kind
            // fades it in.
            if (FrIsValid(text) != 0) FrSetAlpha(text, 0);
            FrRegisterMsg(frame, FR_MSG_FRAME_TIME);
            return false;
        }
        case FR_MSG_CLIENT_SIZE: {
            const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
            const HFrame text = FrGetChildById(frame, 0);
            if (msg == nullptr || text == 0) return false;
            const float size[2] = {TextWidth(), msg->height}, pos[2] = {0, 0};
            FrSetPos(text, pos, size);
            return false;
        }
        case FR_MSG_FRAME_TIME: Tick(arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f); return false;
        case CR_DOWNLOAD_MSG_WAITING: Waiting(uint32_t(arg)); break;
        case CR_DOWNLOAD_MSG_DONE: Done(uint32_t(arg)); break;
        default: return false;
        }
        *result = 0;
        return true;
    }

private:
    float TextWidth() const
    {
        float size[2] = {};
        const float unbounded[2] = {0, 0};
        if (const HFrame text = FrGetChildById(frame, 0)) FrMeasure(text, unbounded, size);
        return size[0];
    }

    WaitEntry* Find(uint32_t kind)
    {
        for (WaitEntry& e : entries)
            if (e.kind == kind) return &e;
        return nullptr;
    }

    void Waiting(uint32_t kind)
    {
        // Kinds 0 and 1 have cell -1 and get no icon. A kind already listed is ignored, so
        // repeated waiting messages from the doll do not restart its icon.
        if (kind >= 9 || kKindCells[kind] < 0 || Find(kind) != nullptr) return;
        // Tested before the new entry is added, so the text fades in for the first waiting kind
        // and not again for later ones.
        if (entries.empty())
            if (const HFrame text = FrGetChildById(frame, 0)) FrFadeAlpha(text, 0, 0, 1, kFade);
        entries.push_back({kind, 0, 0, 1});
        // An icon that Done is still fading out may hold this id; it is removed at once so the new
        // one can take it.
        FrDestroy(FrGetChildById(frame, int32_t(kind) + 1));
        const HFrame icon = FrCreate(frame, 0, int32_t(kind) + 1, CtlImgProc, 0, nullptr);
        if (FrIsValid(frame) == 0) return;
        if (FrIsValid(icon) != 0) {
            if (g_indicatorImages != 0) {
                float uvSize[2] = {}, uvOrigin[2] = {};
                if (const HGrMaterial cell = FrImageListGetCell(g_indicatorImages, uint32_t(kKindCells[kind]), uvSize,
                                                                uvOrigin)) {
                    const float size[2] = {kIconSize, kIconSize};
                    CtlImgSetImage(icon, cell, uvOrigin, uvSize, size);
                    // FrImageListGetCell hands out a handle that is closed here once the icon has
                    // been given the image.
                    HandleClose(cell);
                }
            }
            FrFadeAlpha(icon, FR_FADE_FROM_START, 0, 1, kFade);
        }
        Retarget();
        // The new icon starts where it belongs.
        WaitEntry& added = *Find(kind);
        // Retarget makes the entry slide in from x 0; starting it at its target with progress 1
        // puts it straight in place while the others move.
        added.start = added.target;
        added.progress = 1;
        Place(added);
    }

    void Done(uint32_t kind)
    {
        if (kind >= 9) return;
        // The fade destroys the icon frame when it ends. The entry is dropped at once, so the
        // remaining icons close the gap meanwhile.
        if (const HFrame icon = FrGetChildById(frame, int32_t(kind) + 1)) FrFadeAlpha(icon, FR_FADE_DESTROY, 1, 0, kFade);
        const auto it = std::find_if(entries.begin(), entries.end(), [kind](const WaitEntry& e) { return e.kind == kind; });
        if (it == entries.end()) return;
        entries.erase(it);
        Retarget();
        if (entries.empty())
            if (const HFrame text = FrGetChildById(frame, 0)) FrFadeAlpha(text, 0, 1, 0, kFade);
    }

    void Retarget()
    {
        float x = TextWidth() + 4;
        for (WaitEntry& e : entries) {
            // Freezes the icon where it is now before giving it a new goal, otherwise it would
            // jump. With start 100, target 60 and progress 0.5 it continues from 80.
            e.start = e.start + (e.target - e.start) * e.progress;
            e.progress = 0;
            e.target = x;
            x += CR_DOWNLOAD_ICON_SPACING;
        }
    }

    void Place(const WaitEntry& e)
    {
        const HFrame icon = FrGetChildById(frame, int32_t(e.kind) + 1);
        if (icon == 0) return;
        const float pos[2] = {e.start + (e.target - e.start) * e.progress, 0};
        const float size[2] = {kIconSize, kIconSize};
        FrSetPos(icon, pos, size);
    }

    void Tick(float seconds)
    {
        for (WaitEntry& e : entries) {
            // Progress grows by the elapsed seconds, so a slide takes one second. The cap keeps a
            // long frame, say 1.7 s, from carrying the icon past its target.
            e.progress = std::min(1.0f, e.progress + seconds);
            Place(e);
        }
    }

    // Kept in order of arrival, which is also the icons' order from left to right.
    std::vector<WaitEntry> entries;
};

} // namespace

bool CrFilesReady(uint32_t item)
{
    // Comes before any lookup, so no file is requested or opened while a listener reports that
    // play is being waited for.
    if (WaitingForPlay()) return false;
    ItCliItemModel model{};
    // An item the item client does not know names no files: the doll logs it
    // when it would be put on.
    if (item == 0 || !ItCliGetItemModel(item, &model)) return true;
    std::vector<uint32_t> files;
    // A composite item is made of several files that have to be collected; for other items the
    // model value is itself the file id.
    if ((model.flags & kCompositeItem) != 0)
        CompositeCollectItemFiles(1, &model.model, &files);
    else
        files.push_back(model.model);
    for (const uint32_t file : files)
        if (!FileReady(file, true)) return false;
    return true;
}

uint32_t CrFileRecordCount() { return HashCount(&Files()); }

void CrFileRecordsRelease()
{
    Hash& files = Files();
    while (void* element = HashFirst(&files)) {
        auto* record = static_cast<FileRecord*>(element);
        // Taken out of the hash before the delete, because the link is part of the record.
        // Removing it also makes HashFirst return the next record, so the loop ends when none is
        // left.
        HashRemove(&files, record);
        if (record->handle != 0) HandleClose(record->handle);
        delete record;
    }
}

uint32_t CrAppearanceDollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CrDoll>::Proc(record, arg, out);
}

uint32_t CrDownloadProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CrDownload>::Proc(record, arg, out);
}

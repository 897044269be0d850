// CrStepCards: the chapter, profession and sex steps (a row of cards each,
// the front end's card selector as child 0) and the name step (the name
// entry). A card chosen writes the choice into the creation context; a
// double click also moves to the next step (notification 6 to the creation
// frame).
//
// The sex cards show the two sexes' character models, dressed as the
// creation context's appearance of each sex, drawn every frame into two
// render targets that every sex step shares (remade after a device reset;
// released with the last sex step). Without render-to-texture the cards
// show fixed pictures.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/CharCreate.h"
#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/Ui/CrSteps.h"
#include "Products/Kv/Ui/UiCardSelect.h"
#include "Products/Kv/Ui/UiCharModel.h"
#include "Products/Kv/Ui/UiChModel.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiNameCreator.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiArtFrame.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"

namespace {

// The chapter tables are indexed by chapter minus 1, which is also the card index: chapter 3 uses
// entry 2. The art and label tables must keep the same order and length, or a card shows another
// chapter's caption.
constexpr uint32_t kChapterArt[3] = {164429, 164431, 205456};
constexpr uint32_t kChapterLabel[3] = {41845, 41846, 41847};
// The three profession tables are indexed by profession minus 1 for professions 1 to 10, and entry
// i of each must describe the same profession. They are not indexed by card, because the cards
// list only the allowed professions.
constexpr uint32_t kProfessionArt[10] = {164455, 164451, 164447, 164449, 164445,
                                         164443, 164441, 164453, 205464, 205462};
constexpr uint32_t kProfessionLabel[10] = {2059, 2060, 2061, 2062, 2063, 2064, 2065, 2066, 31556, 34524};
constexpr uint32_t kProfessionText[10] = {425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547};
// Indexed by the sex value itself, 0 or 1, which doubles as the card index in the sex step.
constexpr uint32_t kSexArt[2] = {164467, 164465};
constexpr uint32_t kSexLabel[2] = {421, 420};
constexpr uint32_t kTypingSound = 175334;
constexpr uint32_t kNameLabel = 359;
constexpr uint32_t kLabelColour = 0xFFFFEAB8u;
constexpr uint32_t kLanguageChanged = FR_MSG_TEXT_SET;

// A card material over a loaded texture; adjusted (greyed) when asked.
HGrMaterial CardMaterial(uint32_t art, uint32_t textureFlags, uint32_t materialFlags, bool greyed)
{
    // A texture that fails to load gives a null material. AddCard accepts null, so the card is
    // still added and the indices of the cards after it do not shift.
    const HGrTexture texture = GrTextureLoad(UiCtlArtName(art).text, textureFlags);
    if (texture == nullptr) return nullptr;
    if (greyed) GrTextureAdjust(texture, 0, 1.0f, 0, 0.3f, 0.8f);
    const uint32_t op = 0, stageFlags = 0x180;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, materialFlags, 0);
    // The local texture handle is closed once the material has been made from it, so the caller
    // owns just the returned material and must close it.
    HandleClose(texture);
    return material;
}

// The card selector as child 0 (destroying an earlier one).
HFrame MakeSelector(HFrame frame, const UiCardSelectParams& params)
{
    // The old selector goes first so that child id 0 is free again. The steps keep no selector
    // handle of their own; they look it up by this id each time, so a rebuild leaves no stale
    // handle behind.
    if (const HFrame old = FrGetChildById(frame, 0)) FrDestroy(old);
    const HFrame selector = FrCreate(frame, 128, 0, UiCardSelect, reinterpret_cast<uintptr_t>(&params), nullptr);
    if (FrIsValid(selector) != 0) FrSetFont(selector, 9);
    // Returns 0 when the selector could not be made; each caller then stops before adding cards.
    return FrIsValid(selector) != 0 ? selector : 0;
}

// Adds one card and captions it. The add message carries no index, so callers must add cards in
// ascending order from 0, with index equal to the number of cards already added; otherwise the
// caption goes to the wrong card. The material handle is consumed: it is closed here after the
// add, so a caller that wants to keep its material must pass a duplicate.
void AddCard(HFrame selector, int32_t index, bool enabled, HGrMaterial material, const float* extent,
             uint32_t label)
{
    UiCardAdd add{enabled ? 1u : 0u, material, {0, 0}, {extent[0], extent[1]}};
    FrSendMsg(selector, UI_CARD_MSG_ADD, reinterpret_cast<uintptr_t>(&add), nullptr);
    if (material != nullptr) HandleClose(material);
    const UiCardCaption caption{index, 0, selector, TextEncodeId(label)};
    FrSendMsg(selector, UI_CARD_MSG_CAPTION, reinterpret_cast<uintptr_t>(&caption), nullptr);
}

// The chosen card of a selector notification; -1 when it is none.
const UiCardNote* Chosen(const FrNotifyRecord* n)
{
    // Returns null unless the record comes from child 0 with the chosen code, so notifications
    // from a step's other children fall through the callers' if.
    if (n == nullptr || n->childId != 0 || n->code != UI_CARD_NOTE_CHOSEN) return nullptr;
    return reinterpret_cast<const UiCardNote*>(n->arg);
}

void Restart(HFrame frame, uintptr_t shown)
{
    // Takes the argument of the show message: zero means the step is being hidden, and the cards
    // are revealed only when it is shown.
    if (shown == 0) return;
    if (const HFrame selector = FrGetChildById(frame, 0)) FrSendMsg(selector, UI_CARD_MSG_REVEAL, 0, nullptr);
}

// The chapter step -------------------------------------------------------------------------

class ChapterStep : public CtlInstanceOps {
public:
    // The parameter points to a pointer-sized value that is itself the context pointer, hence the
    // dereference before the cast. The step borrows the context and never frees it.
    void OnAttach(const uintptr_t* param) override
    {
        if (param != nullptr) context = reinterpret_cast<CrContext*>(*param);
        ED_ASSERT_MSG(context != nullptr, "CrChapter: no creation context");
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t*)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            Build();
            // Registered after the first Build, so a change of the chapters reaches the step only
            // once its cards exist. Each such change rebuilds the row and sets the chapter anew,
            // replacing an earlier choice.
            FrRegisterMsg(frame, UI_MSG_CHAPTERS_CHANGED);
            break;
        case UI_MSG_CHAPTERS_CHANGED: Build(); break;
        case FR_MSG_SHOW: Restart(frame, arg); break;
        case FR_MSG_CHILD_NOTIFY:
            if (const UiCardNote* note = Chosen(reinterpret_cast<const FrNotifyRecord*>(arg))) {
                ED_ASSERT_MSG(note->index != -1, "CrChapter: no card chosen");
                // Indices outside the three cards are dropped before they can become a chapter
                // number.
                if (note->index < 0 || note->index > 2) break;
                // Card 0 is chapter 1, so the index goes up by one. The context is written before
                // the parent is notified, so that the parent finds the new choice when it moves
                // on.
                CrContextSetChapter(context, uint32_t(note->index) + 1);
                if (note->value != 0) FrNotifyParent(frame, 6, 0, 0);
            }
            break;
        default: break;
        }
        return false;
    }

private:
    // Remakes the whole row from the current chapter bits, picks a card with CrChapterSelection
    // and stores that chapter in the context.
    void Build()
    {
        const UiCardSelectParams params{0.5f, 0.5f, 0, 0.5f, 1.0f, 5};
        const HFrame selector = MakeSelector(frame, params);
        if (selector == 0) return;
        // A PvP character takes its chapters from the chapter set, any other from the chapter
        // access bits. Both are read with the same layout, bit n for chapter n, so bit 0 is not
        // used.
        const uint32_t bits = CrContextIsPvp(context) ? MsCliGetChapterSet() : MsCliGetChapterAccess();
        const float extent[2] = {1, 1};
        for (uint32_t chapter = 1; chapter <= 3; ++chapter) {
            // With bits 0x6, chapters 1 and 2 are enabled and chapter 3 is added greyed and
            // disabled. A disabled chapter keeps its card so that card index and chapter stay one
            // apart.
            const bool enabled = (bits & (1u << chapter)) != 0;
            AddCard(selector, int32_t(chapter - 1), enabled, CardMaterial(kChapterArt[chapter - 1], 64, 256, !enabled),
                    extent, kChapterLabel[chapter - 1]);
        }
        const uint32_t card = CrChapterSelection(bits);
        FrSendMsg(selector, UI_CARD_MSG_SELECT, card, nullptr);
        // The context is set directly instead of counting on the selector to report the selection
        // back. With bits 0x6 the card is 1 and the chapter becomes 2.
        CrContextSetChapter(context, card + 1);
    }

    CrContext* context = nullptr;
};

// The profession step ------------------------------------------------------------------------

class ProfessionStep : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override
    {
        if (param != nullptr) context = reinterpret_cast<CrContext*>(*param);
        ED_ASSERT_MSG(context != nullptr, "CrProfession: no creation context");
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t*)
    {
        switch (record->message) {
        case FR_MSG_CREATED: Create(); break;
        case CR_MSG_CHAPTER_CHANGED: Build(); break;
        case CR_MSG_SEX_CHANGED:
            // A new sex remakes the cards and the texts; a new chapter remakes only the cards, and
            // the texts follow when the profession changes.
            Build();
            Texts();
            break;
        case CR_MSG_PROFESSION_CHANGED: Texts(); break;
        case kLanguageChanged:
            if (arg != 0) Language(*reinterpret_cast<const uint32_t*>(arg));
            break;
        case FR_MSG_SHOW: Restart(frame, arg); break;
        case FR_MSG_CLIENT_SIZE: Layout(reinterpret_cast<const FrClientSizeMsg*>(arg)); break;
        case FR_MSG_CHILD_NOTIFY:
            if (const UiCardNote* note = Chosen(reinterpret_cast<const FrNotifyRecord*>(arg))) {
                ED_ASSERT_MSG(note->index >= 0 && uint32_t(note->index) < count, "CrProfession: card out of range");
                // The card index must be translated through professions, since cards exist only
                // for allowed ones: if 1, 3 and 5 are allowed, card 1 means profession 3.
                CrContextRequestProfession(context, professions[note->index]);
                if (note->value != 0) FrNotifyParent(frame, 6, 0, 0);
            }
            break;
        default: break;
        }
        return false;
    }

    uint32_t Count() const { return count; }

private:
    // Creates child 1 (the profession text) and child 2 (the second name), then the card row as
    // child 0. Build, Texts, Language and Layout find these children by id, so the ids must not
    // change.
    void Create()
    {
        // Texts on the light panel.
        const HFrame text = FrCreate(frame, 0x9100, 1, CtlTextProc, 0, nullptr);
        // The step's own frame is checked after each child is created, so that nothing more is
        // done with it if it has gone away in the meantime.
        if (FrIsValid(frame) == 0) return;
        if (FrIsValid(text) != 0) FrAddProc(text, UiCtlTipProc, 0);
        const HFrame second = FrCreate(frame, 0x9000, 2, CtlTextProc, 0, u"Name");
        if (FrIsValid(frame) == 0) return;
        if (FrIsValid(second) != 0) {
            FrAddProc(second, UiCtlTipProc, 0);
            FrSetFont(second, 8);
        }
        Build();
        Texts();
        FrApplyForm(frame, u"CharCreate-Profession");
        // Called once by hand because the registered message reports only later changes of
        // language.
        Language(TextGetLanguage());
        static const uint32_t kNotices[] = {CR_MSG_CHAPTER_CHANGED, CR_MSG_PROFESSION_CHANGED, CR_MSG_SEX_CHANGED,
                                            kLanguageChanged};
        // Registered last, so these notices find the cards and texts already in place. Each id
        // here has its case in OnMessage.
        for (const uint32_t id : kNotices) FrRegisterMsg(frame, id);
    }

    void Build()
    {
        const UiCardSelectParams params{0.33296212f, 1.3f, 0, 0.988989f, 1.0f,
                                        CrContextGetChapter(context) == 1 ? 8u : 10u};
        const HFrame selector = MakeSelector(frame, params);
        // On failure count and professions keep their earlier values; no card can be chosen then,
        // as there is no child 0 to notify.
        if (selector == 0) return;
        // Refills the map from card to profession before the cards are added, so that cards and
        // map always come from the same pass.
        count = CrProfessionCards(context, professions);
        const float extent[2] = {0.8984375f, 0.876953125f};
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t p = professions[i];
            AddCard(selector, int32_t(i), true, CardMaterial(kProfessionArt[p - 1], 32, 384, false), extent,
                    kProfessionLabel[p - 1]);
        }
        // Selects the first allowed profession's card. Texts does not look at this selection; it
        // reads the profession from the context.
        FrSendMsg(selector, UI_CARD_MSG_SELECT, 0, nullptr);
    }

    // Fills both texts from the context's profession. The second name is used twice: alone in
    // child 2, and as an argument inside the text of child 1.
    void Texts()
    {
        const uint32_t p = CrContextGetProfession(context);
        // Keeps the table index below within 0 to 9; with any other profession number the texts
        // stay as they were.
        if (p < 1 || p > 10) return;
        const uint32_t secondName = ConstGetProfessionValueA(p);
        if (const HFrame second = FrGetChildById(frame, 2)) CtlTextSetText(second, TextEncodeId(secondName));
        if (const HFrame text = FrGetChildById(frame, 1))
            CtlTextSetText(text, TextEncodeIdArgs(kProfessionText[p - 1], 10, TextEncodeId(secondName), 0));
        // The new text may wrap to a different size, and Layout measures it again.
        FrRequestLayout(frame);
    }

    void Language(uint32_t language)
    {
        if (const HFrame second = FrGetChildById(frame, 2))
            FrShow(second, CrProfessionShowsSecondName(language) ? 1 : 0);
    }

    // Centres the profession text horizontally at a fixed height of 68. It may use half the width,
    // and the very large available height lets it wrap freely. In a client 800 wide it is offered
    // 400; if it measures 380, it is placed at x = (800 - 380) / 2 = 210.
    void Layout(const FrClientSizeMsg* msg)
    {
        const HFrame text = FrGetChildById(frame, 1);
        if (msg == nullptr || text == 0) return;
        const float available[2] = {msg->width / 2, 100000};
        float size[2] = {};
        FrMeasure(text, available, size);
        const float pos[2] = {(msg->width - size[0]) / 2, 68};
        FrSetPos(text, pos, size);
    }

    CrContext* context = nullptr;
    // Maps a card index to its profession number. Only the first count entries belong to the
    // current cards.
    uint32_t professions[10] = {};
    uint32_t count = 0;
};

// The sex step ----------------------------------------------------------------------------------

constexpr uint32_t kHeadLink = 36543;
// Tested against device state 18 to decide whether the sex step may draw portraits at all.
constexpr uint32_t kRenderToTexture = 0x10000;
// One wide to two high. The sex step's selector parameters repeat this ratio as 512 / 256, so a
// change here must be made there too.
constexpr uint32_t kTargetWidth = 256, kTargetHeight = 512;

// The two render targets (one per sex) and their materials, shared by every
// sex step while one lives, with the device's reset count they were made at.
struct SexTargets {
    HGrTexture textures[2] = {};
    HGrMaterial materials[2] = {};
    // The targets are usable only while this equals the device's current reset count; a difference
    // means they must be made again.
    uint32_t resetCount = 0;
    // Counts the steps that take part in sharing, including one whose attempt to make the targets
    // failed.
    uint32_t users = 0;
    // True only after both targets have been completed; a partial attempt leaves it false.
    bool made = false;
};
SexTargets g_sexTargets;

void ReleaseSexTargets()
{
    // Every handle is nulled after closing, so calling this twice in a row does no harm. The user
    // count is left alone on purpose: MakeSexTargets calls this while steps still hold their
    // share.
    for (int i = 0; i < 2; ++i) {
        HandleCloseSafe(g_sexTargets.materials[i]);
        HandleCloseSafe(g_sexTargets.textures[i]);
        g_sexTargets.materials[i] = nullptr;
        g_sexTargets.textures[i] = nullptr;
    }
    g_sexTargets.made = false;
}

// Makes both targets; false (both released) when the device refuses one.
bool MakeSexTargets(HGrDevice device)
{
    // Starting with a release clears the made flag too, so every failure path below leaves the
    // shared state empty.
    ReleaseSexTargets();
    bool ok = GrDeviceFlush(device) != 0;
    const ImgSize size = {kTargetWidth, kTargetHeight};
    for (int i = 0; ok && i < 2; ++i) {
        g_sexTargets.textures[i] = GrTextureCreateTarget(&size, 1);
        if (g_sexTargets.textures[i] == nullptr) {
            ok = false;
            break;
        }
        GrDeviceSetRenderTarget(device, g_sexTargets.textures[i], 0);
        // The flush after binding is the test of whether the device really accepts the texture as
        // a target; creating the texture alone does not show it.
        if (GrDeviceFlush(device) == 0) {
            ok = false;
            break;
        }
        const uint32_t op = 0, stageFlags = 0x180;
        g_sexTargets.materials[i] =
            GrMaterialCreate(1, &g_sexTargets.textures[i], &op, &stageFlags, nullptr, nullptr, 384, 0);
        ED_ASSERT_MSG(g_sexTargets.materials[i] != nullptr, "CrSex: a target material the device cannot prepare");
    }
    // The normal target is restored on success and on failure alike, and before a failed attempt
    // releases the textures, so the device is not left drawing into one that is going away.
    GrDeviceSetRenderTarget(device, nullptr, 1);
    if (GrDeviceFlush(device) == 0) ok = false;
    if (!ok) {
        LogMsg(LOG_LEVEL_ERROR, "CrSex: no portrait targets; the cards show the fixed pictures");
        ReleaseSexTargets();
        return false;
    }
    g_sexTargets.made = true;
    // Recorded only on success, so the check for a reset compares against the state the finished
    // targets were made in.
    g_sexTargets.resetCount = GrDeviceGetResetCount(device);
    return true;
}

HGrModel BackdropQuad(HGrMaterial material)
{
    // Without a picture there is no quad, and Render then leaves the backdrop out. The material
    // stays the caller's: it is not closed here.
    if (material == nullptr) return nullptr;
    // The corners span -1 to 1 in x and y. The v coordinate runs against y (v is 1 at y = -1 and 0
    // at y = 1), which keeps the picture upright.
    const float vertices[4][5] = {{-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}, {-1, 1, 0.5f, 0, 0}};
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    const HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, vertices, 6, kIndices, 0);
    if (geoset == nullptr) return nullptr;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    // Caching must be paired with an uncache before the handle is closed; OnDetach does this.
    if (model != nullptr) GrModelsCache(1, &model);
    return model;
}

class SexStep : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override
    {
        if (param != nullptr) context = reinterpret_cast<CrContext*>(*param);
        ED_ASSERT_MSG(context != nullptr, "CrSex: no creation context");
    }

    // Gives back what Create took. It runs correctly after a Create that stopped early, since each
    // resource is guarded by its own null check or flag.
    void OnDetach() override
    {
        for (int sex = 0; sex < 2; ++sex) {
            if (models[sex] != nullptr) UiChModelRelease(models[sex]);
            models[sex] = nullptr;
            if (backdrops[sex] != nullptr) {
                GrModelsUncache(1, &backdrops[sex]);
                HandleClose(backdrops[sex]);
            }
            backdrops[sex] = nullptr;
            HandleCloseSafe(fallbacks[sex]);
            fallbacks[sex] = nullptr;
        }
        // Only a step that was counted may lower the count. useTargets cannot serve as the test,
        // because a failed remake clears it while the step still holds its share.
        if (counted && --g_sexTargets.users == 0) ReleaseSexTargets();
        if (lights) UiCharModelReleaseLights();
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t*)
    {
        switch (record->message) {
        case FR_MSG_CREATED: Create(); break;
        case CR_MSG_PROFESSION_CHANGED: Refresh(); break;
        case FR_MSG_SHOW: Restart(frame, arg); break;
        // The argument points to the seconds passed since the last frame; a missing pointer counts
        // as no time.
        case FR_MSG_FRAME_TIME: Render(arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f); break;
        case FR_MSG_CHILD_NOTIFY:
            if (const UiCardNote* note = Chosen(reinterpret_cast<const FrNotifyRecord*>(arg))) {
                if (note->index < 0 || note->index > 1) break;
                // Card index and sex value are the same number here, so no offset is needed.
                CrContextSetSex(context, uint32_t(note->index));
                if (note->value != 0) FrNotifyParent(frame, 6, 0, 0);
            }
            break;
        default: break;
        }
        return false;
    }

private:
    void Create()
    {
        const HGrDevice device = FrGetDevice();
        useTargets = device != nullptr && (GrDeviceGetState(device, 18) & kRenderToTexture) != 0;
        if (useTargets) {
            // Counted before the targets are attempted, so that OnDetach balances the count
            // whether or not making them works.
            ++g_sexTargets.users;
            counted = true;
            // Targets made by another sex step are reused while the reset count still matches. If
            // making them fails, useTargets turns false and this step stays with the fixed
            // pictures.
            if (!g_sexTargets.made || g_sexTargets.resetCount != GrDeviceGetResetCount(device))
                useTargets = MakeSexTargets(device);
        }
        if (useTargets) {
            // The portraits are lit by the front end's shared lights.
            UiCharModelAcquireLights();
            lights = true;
        }
        for (uint32_t sex = 0; sex < 2; ++sex) {
            // The fixed picture is loaded in both modes: it is the card's face without render
            // targets, and the backdrop behind the model with them.
            fallbacks[sex] = CardMaterial(kSexArt[sex], 0, 448, false);
            backdrops[sex] = BackdropQuad(fallbacks[sex]);
            models[sex] = UiChModelCreate();
            // The reference taken here is the one OnDetach releases.
            if (models[sex] != nullptr) UiChModelAddRef(models[sex]);
        }
        // The second value is 0.4 * 512 / 256 = 0.8, twice the first, matching the shape of the
        // render targets.
        const UiCardSelectParams params{0.4f, 0.4f * 512 / 256, -0.2f, 0, 1.0f, 4};
        const HFrame selector = MakeSelector(frame, params);
        // Returning here also skips the registrations below, so a step without a selector is never
        // asked to render.
        if (selector == 0) return;
        const float extent[2] = {1, 1};
        for (uint32_t sex = 0; sex < 2; ++sex) {
            const HGrMaterial material = useTargets ? g_sexTargets.materials[sex] : fallbacks[sex];
            // AddCard closes the handle it is given, while the shared target materials and the
            // fallbacks must outlive the card's creation, so it gets a duplicate.
            AddCard(selector, int32_t(sex), true, material != nullptr ? HGrMaterial(HandleDuplicate(material)) : nullptr,
                    extent, kSexLabel[sex]);
        }
        FrSendMsg(selector, UI_CARD_MSG_SELECT, CrContextGetSex(context), nullptr);
        Refresh();
        FrApplyForm(frame, u"CharCreate-Sex");
        FrRegisterMsg(frame, FR_MSG_FRAME_TIME);
        FrRegisterMsg(frame, CR_MSG_PROFESSION_CHANGED);
    }

    // Dresses both models again, each with the appearance of its own sex whichever sex is chosen,
    // so that both cards stay up to date.
    void Refresh()
    {
        // The armour set follows the chapter. For a PvP character it is the chapter index plus
        // one, and a result of 0 is replaced by set 1 when dressing.
        const uint32_t set = CrContextIsPvp(context) ? CrContextGetChapterIndex(context) + 1
                                                     : CrContextGetChapter(context);
        for (uint32_t sex = 0; sex < 2; ++sex) {
            if (models[sex] != nullptr) {
                UiChModelSetAppearance(models[sex], CrContextGetAppearanceOfSex(context, sex));
                UiChModelDressInSet(models[sex], set != 0 ? set : 1, CrContextGetItemColor(context, 0));
            }
            if (const HFrame selector = FrGetChildById(frame, 0))
                FrSendMsg(selector, UI_CARD_MSG_ENABLE, sex, nullptr);
        }
    }

    // Draws each sex into its own target: find the head, aim the camera, advance the model, light
    // it, add the backdrop, render. A hidden step does nothing, so its models stand still until it
    // is shown again.
    void Render(float seconds)
    {
        const HGrDevice device = FrGetDevice();
        const HFrame selector = FrGetChildById(frame, 0);
        if (!useTargets || device == nullptr || selector == 0 || FrIsVisible(frame) == 0) return;
        if (!g_sexTargets.made || g_sexTargets.resetCount != GrDeviceGetResetCount(device)) {
            if (!MakeSexTargets(device)) {
                // A failed remake switches portraits off for the rest of this step's life; no
                // later frame tries again.
                useTargets = false;
                return;
            }
            // Remaking the targets also made new materials, and the cards were given the old ones,
            // so each card must be told of its replacement.
            for (uint32_t sex = 0; sex < 2; ++sex) {
                const UiCardMaterial m{int32_t(sex), g_sexTargets.materials[sex]};
                FrSendMsg(selector, UI_CARD_MSG_MATERIAL, reinterpret_cast<uintptr_t>(&m), nullptr);
            }
        }
        for (uint32_t sex = 0; sex < 2; ++sex) {
            TArray<Vec3> points, directions;
            // The head position is read before UiChModelUpdate advances the model below, so the
            // camera works with the position from before this frame's update.
            if (models[sex] != nullptr) UiChModelGetLinkPoints(models[sex], kHeadLink, &points, &directions);
            const float head[3] = {points.Count() > 0 ? points[0].x : 0, points.Count() > 0 ? points[0].y : 0,
                                   points.Count() > 0 ? points[0].z : 0};
            // An exact zero point stands for no head position. The camera is still set up in that
            // case, but the character is not drawn.
            const bool found = head[0] != 0 || head[1] != 0 || head[2] != 0;
            float eyeXyz[3] = {}, targetXyz[3] = {};
            CrSexPortraitCamera(head, eyeXyz, targetXyz);
            const Vec3 eye{eyeXyz[0], eyeXyz[1], eyeXyz[2]}, target{targetXyz[0], targetXyz[1], targetXyz[2]};
            const float size[2] = {float(kTargetWidth), float(kTargetHeight)};
            UiPortraitCamera(eye, target, size, CR_SEX_PORTRAIT_FOV);
            const Vec3 ray{target.x - eye.x, target.y - eye.y, target.z - eye.z};
            // The view direction must have unit length. The portrait camera yields a ray of about
            // (0, -67.07, -0.70), length about 67.07; the fixed direction below merely guards the
            // division against zero.
            const float length = std::sqrt(ray.x * ray.x + ray.y * ray.y + ray.z * ray.z);
            ModelSetView(eye, length > 0 ? Vec3{ray.x / length, ray.y / length, ray.z / length} : Vec3{0, 1, 0});
            TArray<HGrModel> list(64);
            // Updated even when no head was found: this call moves the model forward and fills the
            // list, so a later frame can find the head and show the character.
            if (models[sex] != nullptr) UiChModelUpdate(models[sex], seconds, &list);
            TArray<HGrModel> draw(64);
            if (found && list.Count() > 0) {
                GrModelsAttachView(list.Count(), list.Data());
                UiCharModelApplyLights(list.Count(), list.Data());
                draw.Append(list.Data(), list.Count());
            }
            if (backdrops[sex] != nullptr) {
                // The model transform is reset so that the character's does not move the backdrop.
                GrTransIdentity(GR_STACK_MODEL);
                UiPortraitBackdrop(backdrops[sex]);
                draw.Append(&backdrops[sex], 1);
            }
            UiPortraitRender(device, g_sexTargets.textures[sex], draw.Count(), draw.Data());
        }
    }

    CrContext* context = nullptr;
    UiChModel* models[2] = {};
    HGrMaterial fallbacks[2] = {};
    HGrModel backdrops[2] = {};
    bool useTargets = false;
    // Remembers that this step raised the shared user count.
    bool counted = false;
    // Remembers that the shared lights were acquired; useTargets may turn false later, and the
    // lights must still be released.
    bool lights = false;
};

// The name step ---------------------------------------------------------------------------------

class NameStep : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = UiArtProc; }

    void OnAttach(const uintptr_t* param) override
    {
        // Unlike the card steps, this one accepts a missing context and checks for null where it
        // uses it.
        if (param != nullptr) context = reinterpret_cast<CrContext*>(*param);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED: Create(); return false;
        case UI_NAME_MSG_GET_TEXT:
            // The buffer is emptied first, so the caller reads an empty name, not leftover data,
            // when there is no name entry to answer.
            if (out != nullptr && arg != 0) static_cast<char16_t*>(out)[0] = 0;
            if (const HFrame edit = FrGetChildById(frame, 1)) FrSendMsg(edit, UI_NAME_MSG_GET_TEXT, arg, out);
            break;
        case FR_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            // Only code 6 from the name entry, child 1, matters here. It is used up by this step,
            // not passed to the creation frame as the card steps' own 6 is.
            if (n == nullptr || n->childId != 1 || n->code != 6) return false;
            UiPlaySound(UiCtlArtName(kTypingSound).text, 0);
            // Starts at 0 so that a query nobody answers counts as an invalid name.
            uint32_t valid = 0;
            FrSendMsg(n->frame, UI_NAME_MSG_IS_VALID, 0, &valid);
            if (context != nullptr) CrContextSetNameValid(context, valid != 0);
            return false;
        }
        case FR_MSG_CLIENT_SIZE: Layout(reinterpret_cast<const FrClientSizeMsg*>(arg)); return false;
        case FR_MSG_MEASURE: {
            const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
            if (msg == nullptr || msg->size == nullptr) return false;
            float a[2] = {}, b[2] = {};
            const float available[2] = {msg->width, msg->height};
            if (const HFrame label = FrGetChildById(frame, 0)) FrMeasure(label, available, a);
            if (const HFrame edit = FrGetChildById(frame, 1)) FrMeasure(edit, available, b);
            // The label stands above the entry: the width is the wider of the two, the height
            // their sum plus a gap of 4. A label of 120 by 20 over an entry of 200 by 28 gives 200
            // by 52.
            msg->size[0] = std::max(a[0], b[0]);
            msg->size[1] = a[1] + b[1] + 4;
            break;
        }
        default: return false;
        }
        *result = 0;
        return true;
    }

private:
    void Create()
    {
        FrAddProc(frame, CtlDefProc, 0);
        const HFrame label = FrCreate(frame, 768, 0, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(kNameLabel)),
                                      nullptr);
        if (FrIsValid(frame) == 0) return;
        if (FrIsValid(label) != 0) {
            FrSetFont(label, 7);
            FrSendMsg(label, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&kLabelColour), nullptr);
        }
        const UiNameCreatorCreate create{0};
        const HFrame edit = FrCreate(frame, 768, 1, UiNameCreatorProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        if (FrIsValid(frame) == 0) return;
        // Gives the entry the focus so that the player can type without clicking it first.
        if (FrIsValid(edit) != 0) FrSetFocus(edit);
    }

    void Layout(const FrClientSizeMsg* msg)
    {
        if (msg == nullptr) return;
        float rect[4] = {0, 0, msg->width, msg->height};
        if (const HFrame label = FrGetChildById(frame, 0)) MarginsPlace(label, 0x114, rect, nullptr);
        // All three calls work on the same rectangle, so their order matters: label, gap, entry.
        // The 4 here must equal the 4 added when measuring, or the entry no longer fits the
        // measured height.
        MarginsInset(0x10, rect, 4.0f);
        if (const HFrame edit = FrGetChildById(frame, 1)) MarginsPlace(edit, 0x130, rect, nullptr);
    }

    CrContext* context = nullptr;
};

} // namespace

// Rules ---------------------------------------------------------------------------------------

uint32_t CrProfessionCards(const CrContext* context, uint32_t* professions)
{
    // The caller's array must hold 10 entries, the most that can be written. Professions come out
    // in ascending number, which fixes the order of the cards; the return value says how many
    // entries are filled.
    uint32_t n = 0;
    for (uint32_t p = 1; p <= 10; ++p)
        if (CrContextIsProfessionAllowed(context, p)) professions[n++] = p;
    return n;
}

uint32_t CrChapterSelection(uint32_t bits)
{
    // Later chapters overwrite earlier ones, so the highest available chapter wins: bits 0xA
    // (chapters 1 and 3) give card 2. With no bit set the result is card 0, even though that card
    // is then disabled.
    uint32_t card = 0;
    for (uint32_t chapter = 1; chapter <= 3; ++chapter)
        if ((bits & (1u << chapter)) != 0) card = chapter - 1;
    return card;
}

bool CrProfessionShowsSecondName(uint32_t language)
{
    // In every other language the profession step hides its second name, child 2.
    return language == 1 || language == 6 || language == 7 || language == 8;
}

void CrSexPortraitCamera(const float* head, float* eye, float* target)
{
    // The eye stands about 67 from the head along y and slightly higher in z than the target, so
    // the view tilts down a little. For a head at (0, 0, 60) the eye is about (0, 67.07, 61.40)
    // and the target about (0, 0, 60.70). Both follow the head, so it keeps its place in the
    // picture.
    eye[0] = head[0];
    eye[1] = head[1] + 67.06707f;
    eye[2] = head[2] + 1.401402f;
    target[0] = head[0];
    target[1] = head[1];
    target[2] = head[2] + 0.700701f;
}

// Procedures ----------------------------------------------------------------------------------

uint32_t CrChapterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Each procedure binds one step class to the CtlInstance template, which routes the frame's
    // messages to that step's object.
    return CtlInstance<ChapterStep>::Proc(record, arg, out);
}

uint32_t CrProfessionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<ProfessionStep>::Proc(record, arg, out);
}

uint32_t CrSexProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<SexStep>::Proc(record, arg, out);
}

uint32_t CrNameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<NameStep>::Proc(record, arg, out);
}

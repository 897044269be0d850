// UiCharKindChoice: the character-kind choice panel (child 2 of the
// pre-game frame, form "CharCreate-PvpPvm"). Two cards of the card
// selection control: card 0 a character of the role-playing campaigns
// (needs a chapter open to the account), card 1 a player-versus-player
// character (needs a chapter of the second set). A kind the account lacks
// is shown dimmed with a note while its card is current; the choice is
// reported all the same (7 with the index), the pre-game frame decides.
#include <cstring>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiCardSelect.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// The click sound is named by file id; ClickSound turns the id into a name before playing it.
constexpr uint32_t kClickSound = 175328;
// The arrays below are indexed by card, so entry 0 goes with available[0] and entry 1 with
// available[1]. Reordering one means reordering them all.
constexpr uint32_t kCardTextures[2] = {164471, 164473};
constexpr uint32_t kCaptions[2] = {380, 382};
constexpr uint32_t kNotes[2] = {384, 85988};
constexpr const char16_t* kNoteNames[2] = {u"TxtPvmRestrict", u"TxtPvpRestrict"};
constexpr float kNoteFade = 0.5f;

void ClickSound()
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kClickSound, name);
    UiPlaySound(name, 0);
}

class KindChoice : public CtlInstanceOps {
public:
    // Only the created message is handled here: Build is handed to CtlAfterBase to run for it. For
    // other messages the false return leaves the handling to the caller.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] { Build(); });
    }

    void OnBuildContent(uintptr_t) override
    {
        float pos[2], size[2], parent[2];
        uint32_t flags = 0;
        // Only the size is used; the other outputs are there because the call fills them all.
        FrGetGeometry(frame, pos, size, parent, &flags);
        UiArtBuildLoadingBar(frame, size, 0);
    }

    // The card control is looked up by id on each show instead of being kept, so a panel whose
    // cards could not be made simply skips the reveal.
    void OnShow(uintptr_t shown) override
    {
        if (shown == 0) return;
        if (const HFrame cards = FrGetChildById(frame, UI_KIND_CARDS)) FrSendMsg(cards, UI_CARD_MSG_REVEAL, 0, nullptr);
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        const HFrame self = frame;
        switch (n->childId) {
        case UI_KIND_CARDS:
            // The hover value says whether the card became current (nonzero) or stopped being so
            // (0), and Note fades accordingly. The index is range-checked before it reads
            // available, and a card the account has shows no note.
            if (n->code == UI_CARD_NOTE_HOVER && n->arg != 0) {
                const auto* note = reinterpret_cast<const UiCardNote*>(n->arg);
                if (note->index >= 0 && note->index < 2 && !available[note->index]) Note(note->index, note->value != 0);
            } else if (n->code == UI_CARD_NOTE_CHOSEN && n->arg != 0 &&
                       reinterpret_cast<const UiCardNote*>(n->arg)->value != 0) {
                // A card chosen directly ends in the same report as the Next button, but without
                // the click sound played from here.
                RaiseChoice();
            }
            break;
        case UI_KIND_NEXT:
            if (n->code != 6) break;
            ClickSound();
            RaiseChoice();
            break;
        case UI_KIND_BACK:
            if (n->code != 6) break;
            // The panel is disabled before the parent hears of Back, so it takes no further input
            // while the parent reacts. After the notification only ClickSound runs, which touches
            // no member of this object.
            FrEnable(self, 0);
            FrNotifyParent(self, 6, 0, 0);
            ClickSound();
            break;
        default: break;
        }
    }

private:
    // Indexed by card and filled once by Build. Both entries stay false until then, and a change
    // of the account's chapters after that is not picked up by this panel.
    bool available[2] = {false, false};

    void Build()
    {
        const HFrame self = frame;
        available[0] = MsCliGetChapterAccess() != 0;
        available[1] = MsCliGetChapterSet() != 0;
        Button(UI_KIND_BACK, 0x8800, 27, u"Back");
        Button(UI_KIND_NEXT, 0x9000, 28, u"Next");
        const HFrame title =
            FrCreate(self, 0x9000, UI_KIND_TITLE, UiCtlBannerTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(379)),
                     u"Title");
        if (FrIsValid(title) != 0) FrSetOrder(title, 1);
        // Static because its address is passed as the creation argument: it stays valid after
        // Build returns, whether or not the control copies it.
        static const UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
        const HFrame cards = FrCreate(self, 128, UI_KIND_CARDS, UiCardSelect, reinterpret_cast<uintptr_t>(&params),
                                      u"Cards");
        // Without a live panel or card control there is nothing to fill, so the cards, the first
        // selection and the form are all skipped.
        if (FrIsValid(self) == 0 || FrIsValid(cards) == 0) return;
        FrSetOrder(cards, -1);
        FrSetFont(cards, 9);
        // Cards are added in index order, because the captions, the selection and the notes all
        // address them as 0 and 1. A card whose picture fails is still added, with a null
        // material, so that the numbers do not shift.
        for (uint32_t i = 0; i < 2; ++i) {
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdName(kCardTextures[i], name);
            // A kind the account lacks shows its picture dimmed: a copy
            // that is adjusted, which only a dynamic texture allows.
            HGrTexture texture = GrTextureLoad(name, available[i] ? 0u : uint32_t(GR_TEX_DYNAMIC));
            HGrMaterial material = nullptr;
            if (texture != nullptr) {
                if (!available[i]) {
                    // The adjustment is made on a duplicate, which leaves the loaded texture as it
                    // was. The loaded handle is closed even when the duplicate fails; texture is
                    // then null and no material is made.
                    HGrTexture own = GrTextureDuplicate(texture);
                    HandleClose(texture);
                    texture = own;
                    if (texture != nullptr) GrTextureAdjust(texture, 0.0f, 1.0f, 0.0f, 0.3f, 0.7f);
                }
                if (texture != nullptr) {
                    const uint32_t op = 7, layer = 18;
                    material = GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, 0x3E0, 0);
                    // This handle is closed whether or not the material could be made, so each
                    // pass gives back the texture it obtained.
                    HandleClose(texture);
                }
            }
            const UiCardAdd add{available[i] ? 1u : 0u, material, {0, 0}, {1, 1}};
            FrSendMsg(cards, UI_CARD_MSG_ADD, reinterpret_cast<uintptr_t>(&add), nullptr);
            // The material is null when the texture or one of the later steps failed, hence the
            // closing call that is meant for that case.
            HandleCloseSafe(material);
            const UiCardCaption caption{int32_t(i), 0, cards, TextEncodeId(kCaptions[i])};
            FrSendMsg(cards, UI_CARD_MSG_CAPTION, reinterpret_cast<uintptr_t>(&caption), nullptr);
        }
        // The first available card starts selected: with only the second kind open, card 1 is.
        // With neither open no selection is sent, and the control keeps its own starting state.
        if (available[0]) FrSendMsg(cards, UI_CARD_MSG_SELECT, 0, nullptr);
        else if (available[1]) FrSendMsg(cards, UI_CARD_MSG_SELECT, 1, nullptr);
        // Applied last, once the children that the form is meant to arrange exist.
        FrApplyForm(self, u"CharCreate-PvpPvm");
    }

private:
    void Button(int32_t id, uint32_t style, uint32_t text, const char16_t* name)
    {
        const HFrame b = FrCreate(frame, style, id, UiCtlBtnProc, 0, name);
        if (FrIsValid(b) != 0) CtlButtonSetText(b, TextEncodeId(text));
    }

    // Reports the selected card to the parent as code 7 without looking at available. If the card
    // control is missing or leaves the index alone, the parent receives -1 converted to uintptr_t,
    // so it must be ready for that value.
    void RaiseChoice()
    {
        int32_t index = -1;
        if (const HFrame cards = FrGetChildById(frame, UI_KIND_CARDS))
            FrSendMsg(cards, UI_CARD_MSG_SELECTED, 0, &index);
        FrNotifyParent(frame, 7, uintptr_t(index), 0);
    }

    // The restriction note of card i, made on first use, faded in while
    // the card is current and out when it is not.
    void Note(int32_t i, bool shown)
    {
        const int32_t id = i == 0 ? UI_KIND_NOTE_PVM : UI_KIND_NOTE_PVP;
        HFrame note = FrGetChildById(frame, id);
        bool created = false;
        if (note == 0) {
            // A note that was never shown has nothing to fade out, so it is not created just to be
            // hidden.
            if (!shown) return;
            note = FrCreate(frame, 0x9000, id, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(kNotes[i])),
                            kNoteNames[i]);
            if (FrIsValid(note) == 0) return;
            FrAddProc(note, UiCtlTipProc, 0);
            // The form is applied again because the note did not exist when Build applied it.
            FrApplyForm(frame, u"CharCreate-PvpPvm");
            created = true;
        }
        // Only a note made in this call gets the from-start flag; one that already exists is faded
        // with no flags. The same frame is reused for later fades, since hiding does not destroy
        // it.
        if (shown) FrFadeAlpha(note, created ? uint32_t(FR_FADE_FROM_START) : 0u, 0.0f, 1.0f, kNoteFade);
        else FrFadeAlpha(note, 0, 1.0f, 0.0f, kNoteFade);
    }
};

} // namespace

uint32_t UiCharKindChoiceProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<KindChoice>::Proc(record, arg, out);
}

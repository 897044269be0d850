// CharCreate: the character creation frame and its step flow (see the
// header).
//
// The frame's life: choosing (flags 0) -> Create pressed (children
// disabled; game message 132 sent) -> created (the waiting flag, the
// network wait dialog, the play request queued) or failed (the game
// server's error dialog; the controls come back, or the request goes again
// on its confirm) -> the play request's result: the game (notify 8), give
// up (notify 6) or the request's error dialog (then notify 6).
//
// The custom order of the selection screen (text preference 1) gets the new
// character's byte only once the server has created it, read from the
// order as then stored: a Create pressed twice, or one that fails or is
// cancelled, leaves the stored order as it was.
#include "Products/Kv/Ui/CharCreate.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Engine/Model/ModelCompositeData.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/Ui/LdFrame.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiNeighbours.h"
#include "Products/Kv/Ui/UiPregame.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiArtFrame.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/UiCtl/UiIcon.h"

namespace {

// Drives the creation screen: the main frame, the row of step markers, the state buttons and the
// camera help. The frame makes one CrContext and hands its pointer to its children, and the
// current step lives there. Next, Back and a press on a marker only call CrContextSetStep; the
// step message then makes CharCreate show the children of that step, while CrState updates its
// markers and the camera. Create sends the request, and the server's answer comes back as a
// message that either reopens the controls or goes on to play the new character. The context must
// exist before the first child is made and is destroyed in OnDetach.
constexpr uint32_t kNameChars = 20;
constexpr uint32_t kClickSound = 175328;
constexpr uint32_t kNameText = 2;
constexpr uint32_t kNameGetText = 64;
constexpr uint32_t kTitleSetText = 70;
// The error code shown for a created record that cannot be taken (no text of its own).
constexpr uint32_t kRefusedRecordCode = 0xFFFF;

// The rows of the creation frame's children.
struct Row {
    const char16_t* name;
    FrProc proc;
    uint32_t steps;   // bit n: shown in step n
    int32_t order;
    bool focus;
    uint32_t style;   // Cancel and Back answer Escape, Next and Create Enter
};

// At step 5 the bit is 0x20, which shows CameraHelp, Doll, Name, State, StateCreate, StatePrev and
// StateTitle. Cancel (step 0) and Back (steps 1 to 5) share no step, nor do Next (0 to 4) and
// Create (5), so Escape and Enter each have one button to answer them.
const Row kRows[CHAR_CREATE_ROWS] = {
    {u"Appearance", CrAppearanceGroupProc, 1u << 3, 0, false, 0},
    {u"BodyScale", CrBodyScaleProc, 1u << 4, 0, false, 0},
    {u"CameraHelp", CrCameraHelpProc, 1u << 5, 0, false, 0},
    {u"Chapter", CrChapterProc, 1u << 0, 0, false, 0},
    {u"Doll", CrAppearanceDollProc, (1u << 3) | (1u << 4) | (1u << 5), 0, false, 0},
    {u"ItemColor", CrItemColorGroupProc, 1u << 4, 0, false, 0},
    {u"Name", CrNameProc, 1u << 5, 0, true, 0},
    {u"Profession", CrProfessionProc, 1u << 1, 0, false, 0},
    {u"Sex", CrSexProc, 1u << 2, 0, true, 0},
    {u"State", CrStateProc, 0x3F, 0, false, 0},
    {u"StateCancel", CrStateButtonProc, 1u << 0, 2, false, CTL_BTN_ESCAPE},
    {u"StateCreate", CrStateButtonProc, 1u << 5, 2, false, CTL_BTN_ENTER},
    {u"StateNext", CrStateButtonProc, 0x1F, 2, false, CTL_BTN_ENTER},
    {u"StatePrev", CrStateButtonProc, 0x3E, 2, false, CTL_BTN_ESCAPE},
    {u"StateTitle", UiStateTitleProc, 0x7F, 1, false, 0},
};

struct StepRow {
    const char16_t* form;
    uint32_t title;
};
// Indexed by step: the form that lays the children out and the text id of the title. The title ids
// do not rise with the steps.
const StepRow kSteps[6] = {
    {u"CharCreate-StateChapterSelection", 362}, {u"CharCreate-StateProfession", 364},
    {u"CharCreate-StateSex", 366},              {u"CharCreate-StateAppearance", 360},
    {u"CharCreate-StateBody", 361},             {u"CharCreate-StateName", 365},
};

void ClickSound()
{
    UiPlaySound(UiCtlArtName(kClickSound).text, 0);
}

// Compares plain code units, without regard to language or case, so "Zed" sorts before "adam"
// (0x5A < 0x61). InsertOrder sorts with it and CharCreateInsertOrder searches with it; the place
// found is right only while both use the same rule.
bool NameLess(std::u16string_view a, std::u16string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return uint16_t(x) < uint16_t(y); });
}

// Accepts a name that fills all 20 units without a terminator. The result is a view into the
// caller's array, so it lasts only as long as that array keeps its contents.
std::u16string_view Name20(const char16_t* name)
{
    uint32_t n = 0;
    while (n < kNameChars && name[n] != 0) ++n;
    return {name, n};
}

class CharCreate : public CtlInstanceOps {
public:
    // The creation argument is the address of two words: the kind, where nonzero means PvP for the
    // context, and the handle of the pregame frame.
    void OnAttach(const uintptr_t* param)
    {
        if (param != nullptr && *param != 0) {
            const auto* words = reinterpret_cast<const uintptr_t*>(*param);
            kind = uint32_t(words[0]);
            pregame = HFrame(words[1]);
        }
    }

    // Expects Create to have run, since it asserts that there is a context to destroy.
    void OnDetach()
    {
        CompositeReset();
        UiIconReleaseAll();
        ED_ASSERT_MSG(context != nullptr, "CharCreate: no creation context to free");
        CrContextDestroy(context);
        context = nullptr;
    }

    // Returning false passes the message on, while the cases that break report it as handled with
    // result 0. Creation passes on after Create has run, so the children are there before the base
    // sees the message.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED: Create(); return false;
        case FR_MSG_CHILD_NOTIFY: OnChild(reinterpret_cast<const FrNotifyRecord*>(arg)); return false;
        case FR_MSG_STEP: CharCreateOnTick(context); return false;
        case FR_MSG_OS_EVENT: OnRequestDone(reinterpret_cast<const FrOsEventMsg*>(arg)); return false;
        case CR_MSG_STEP_CHANGED: ShowStep(); break;
        case CR_MSG_CAN_CREATE_CHANGED: EnableCreate(); break;
        case UI_MSG_PROFESSION: {
            const StateMsgProfession* p = FrUiArg<UI_MSG_PROFESSION>(arg);
            // The preview character is the agent the client controls; the
            // own player has no character of its own during creation.
            if (p != nullptr && p->agent != 0 && p->agent == CharCliGetControlledAgentId())
                CrContextOnProfessionConfirmed(context, p->primary);
            break;
        }
        case UI_MSG_MISSION_381:
            // {reason}: the record's word, not its address.
            if (const auto* failed = FrUiArg<UI_MSG_MISSION_381>(arg); failed != nullptr) OnFailed(failed->w[0]);
            break;
        case UI_MSG_MISSION_378: OnCreated(FrUiArg<UI_MSG_MISSION_378>(arg)); break;
        case UI_MSG_ITEM_EXCHANGE_NEW:
        case UI_MSG_ITEM_EXCHANGE_OLD:
        case UI_MSG_ITEM_EXCHANGE_SAME:
        case UI_MSG_ITEM_337:
            if (const auto* item = FrUiArgOf<UI_MSG_ITEM_EXCHANGE_NEW, UI_MSG_ITEM_EXCHANGE_OLD, UI_MSG_ITEM_EXCHANGE_SAME,
                                             UI_MSG_ITEM_337>(record->message, arg);
                item != nullptr)
                OnItem(record->message, item->w[0]);
            break;
        // The last two messages are questions: they write the cancelled flag or the waiting state
        // to out and change nothing.
        case UI_MSG_CHAR_CREATE_UP:
            if (out != nullptr) *FrUiOut<UI_MSG_CHAR_CREATE_UP>(out) = flags & CHAR_CREATE_FLAG_CANCELLED;
            break;
        case UI_MSG_CHAR_CREATE_STAYS:
            if (out != nullptr) *FrUiOut<UI_MSG_CHAR_CREATE_STAYS>(out) = (flags & CHAR_CREATE_FLAG_WAITING) != 0 ? 1 : 0;
            break;
        default: return false;
        }
        *result = 0;
        return true;
    }

private:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void Create()
    {
        // The icon overlay list is made first, and OnDetach releases the icons again. The context
        // comes next because its pointer is the creation argument of the children.
        UiIconCreateOverlayList();
        context = CrContextCreate(pregame);
        CrContextSetPvp(context, kind != 0);
        // The doll is made at once whatever the step, and ShowStep hides it outside steps 3 to 5.
        // Its row has no style, order or focus, so nothing is lost by creating it here instead of
        // in ShowStep.
        FrCreate(frame, 0, CHAR_CREATE_DOLL, CrAppearanceDollProc, reinterpret_cast<uintptr_t>(context),
                 kRows[CHAR_CREATE_DOLL].name);
        if (FrIsValid(frame) == 0) return;
        ShowStep();
        static const uint32_t kBroadcasts[] = {CR_MSG_STEP_CHANGED, CR_MSG_CAN_CREATE_CHANGED, FR_MSG_STEP,
                                               UI_MSG_PROFESSION, UI_MSG_MISSION_381, UI_MSG_MISSION_378, UI_MSG_ITEM_EXCHANGE_NEW, UI_MSG_ITEM_EXCHANGE_OLD,
                                               UI_MSG_ITEM_EXCHANGE_SAME, UI_MSG_ITEM_337, UI_MSG_CHAR_CREATE_UP, UI_MSG_CHAR_CREATE_STAYS};
        // Registered only after the first ShowStep has been called directly. FR_MSG_OS_EVENT is
        // left out on purpose: it is heard only while a play request is running.
        for (const uint32_t id : kBroadcasts) FrRegisterMsg(frame, id);
    }

    // Children are made the first time a step needs them and only hidden afterwards, so going back
    // finds them as they were left. A step outside the six changes nothing.
    void ShowStep()
    {
        const uint32_t step = CrContextGetStep(context);
        if (step >= 6) return;
        const uint32_t bit = 1u << step;
        for (int32_t id = 0; id < CHAR_CREATE_ROWS; ++id) {
            const Row& row = kRows[id];
            HFrame child = Child(id);
            if ((row.steps & bit) == 0) {
                if (child != 0) FrShow(child, 0);
                continue;
            }
            if (child == 0) {
                child = FrCreate(frame, row.style, id, row.proc, reinterpret_cast<uintptr_t>(context), row.name);
                // Creating a child can end the frame and this instance with it, so nothing more
                // may be touched then. A child that alone failed is simply left out.
                if (FrIsValid(frame) == 0) return;
                if (FrIsValid(child) == 0) continue;
                if (row.focus) FrAddProc(child, CtlDefGroupProc, 0);
                if (row.order != 0) FrSetOrder(child, row.order);
                // The button did not exist when earlier changes of the can-create state were
                // reported, so its state is worked out as soon as it is made.
                if (id == CHAR_CREATE_CREATE) EnableCreate();
            } else {
                FrShow(child, 1);
            }
            if (row.focus) FrSetFocus(child);
            if (id == CHAR_CREATE_TITLE)
                FrSendMsg(child, kTitleSetText, reinterpret_cast<uintptr_t>(TextEncodeId(kSteps[step].title)), nullptr);
        }
        // Applied last, when the children that the form arranges are in place.
        FrApplyForm(frame, kSteps[step].form);
    }

    // Records the state as well as applying it, because a can-create message may arrive while a
    // request is running and must not bring the Create button back.
    void EnableControls(bool enable)
    {
        controlsEnabled = enable;
        for (int32_t id = 0; id < CHAR_CREATE_ROWS; ++id)
            if (const HFrame child = Child(id)) FrEnable(child, enable ? 1 : 0);
        // The loop has just treated Create like the other children; this narrows it again to what
        // the context allows.
        EnableCreate();
    }

    void EnableCreate()
    {
        if (const HFrame create = Child(CHAR_CREATE_CREATE))
            FrEnable(create, controlsEnabled && CrContextCanCreate(context) ? 1 : 0);
    }

    // Changes only the context; the display follows through the step message. Step 5 is the last,
    // so a call from there has no effect beyond the sound.
    void Next()
    {
        ClickSound();
        const uint32_t step = CrContextGetStep(context);
        if (step <= 4) CrContextSetStep(context, step + 1);
    }

    // The lower bound matters because the step is unsigned: 0 - 1 would wrap to a huge number.
    void Back()
    {
        ClickSound();
        const uint32_t step = CrContextGetStep(context);
        if (step >= 1 && step <= 5) CrContextSetStep(context, step - 1);
    }

    void Cancel()
    {
        ClickSound();
        // Set before the parent is told, so that a UI_MSG_CHAR_CREATE_UP question asked during the
        // notification already sees it.
        flags |= CHAR_CREATE_FLAG_CANCELLED;
        FrNotifyParent(frame, 7, 0, 0);
    }

    // The whole array is cleared first, so the name is empty when the name step was never made.
    // The last unit is forced to zero, which leaves at most 19 characters of typed name.
    void ReadName()
    {
        std::fill(std::begin(name), std::end(name), u'\0');
        if (const HFrame step = Child(CHAR_CREATE_NAME)) FrSendMsg(step, kNameGetText, kNameChars, name);
        name[kNameChars - 1] = 0;
    }

    // Sends the name as last read and does not read it itself: the Create button reads it
    // beforehand, and a retry uses the one OnFailed read. The controls stay disabled until a
    // failure brings them back.
    void Send()
    {
        ClickSound();
        const uint32_t appearance = CrContextGetAppearance(context);
        EnableControls(false);
        // The request takes 8 bytes; the appearance fills the first 4 and the rest stay zero.
        uint8_t value[8] = {};
        std::memcpy(value, &appearance, 4);
        MsCliSendCreateCharacter(name, value);
    }

    void OnChild(const FrNotifyRecord* n)
    {
        if (n == nullptr) return;
        switch (n->childId) {
        case CHAR_CREATE_CHAPTER:
        case CHAR_CREATE_PROFESSION:
        case CHAR_CREATE_SEX:
        // The chapter, profession and sex children move on by themselves: their code 6 counts as a
        // press of Next.
        case CHAR_CREATE_NEXT:
            if (n->code == 6) Next();
            break;
        case CHAR_CREATE_CANCEL:
            if (n->code == 6) Cancel();
            break;
        case CHAR_CREATE_PREV:
            if (n->code == 6) Back();
            break;
        case CHAR_CREATE_CREATE:
            if (n->code == 6) {
                ReadName();
                Send();
            }
            break;
        case CHAR_CREATE_SERVER_ERROR:
            // Code 7 of the server's error dialog sends the same request again, and code 6 returns
            // to the form.
            if (n->code == 7) Send();
            else if (n->code == 6) EnableControls(true);
            break;
        case CHAR_CREATE_REQUEST_ERROR:
            // Both answers to the play request's error leave the screen. The character already
            // exists at this point, so there is nothing to send again.
            if (n->code == 6 || n->code == 7) FrNotifyParent(frame, 6, 0, 0);
            break;
        default: break;
        }
    }

    // The last two messages mean that an item stays but has changed, so it is taken out and put
    // back, in that order, to make the context see it afresh.
    void OnItem(uint32_t id, uint32_t item)
    {
        if (id == UI_MSG_ITEM_EXCHANGE_NEW) {
            CrContextOnItemAdded(context, item);
        } else if (id == UI_MSG_ITEM_EXCHANGE_OLD) {
            CrContextOnItemRemoved(context, item);
        } else {
            CrContextOnItemRemoved(context, item);
            CrContextOnItemAdded(context, item);
        }
    }

    void OnFailed(uint32_t reason)
    {
        EnableControls(true);
        // Read again so that the dialog and a possible retry use the same name.
        ReadName();
        UiShowServerError(frame, CHAR_CREATE_SERVER_ERROR, reason, name);
    }

    // Inserts the new character's byte into the stored custom order.
    void InsertOrder()
    {
        std::vector<std::u16string> names;
        GcCharSummary summary{};
        // A view of the member name, which shadows the member called created inside this method.
        const std::u16string_view created = Name20(name);
        for (uint32_t i = 0; GcGetCharacter(i, &summary) != 0; ++i) {
            const std::u16string_view listed = Name20(summary.name);
            // The new character may already be in the list, so it is left out by name;
            // CharCreateInsertOrder expects only the others. The name is copied because summary is
            // overwritten on the next round.
            if (summary.status == 0 && listed != created) names.emplace_back(listed);
        }
        std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
            return NameLess(a, b);
        });
        // The views point into names, which must not change from here on.
        std::vector<std::u16string_view> views(names.begin(), names.end());
        // Slot 0 stands if there is no pregame frame to ask.
        int32_t slot = 0;
        if (pregame != 0) FrSendMsg(pregame, UI_PREGAME_MSG_NEW_SLOT, 0, &slot);
        std::vector<uint8_t> order = UiChOrderRead();
        CharCreateInsertOrder(created, slot, views.data(), uint32_t(views.size()), &order);
        // The store packs two bytes a unit: an odd count ends with the terminator.
        if (order.size() % 2 != 0) order.push_back(0);
        UiChOrderWrite(order);
    }

    void OnCreated(const StateMsgMission378* r)
    {
        if (r == nullptr) return;
        if (r->count > CHAR_CREATE_SUMMARY_BYTES || (r->count != 0 && r->bytes == nullptr)) {
            // Outside data: refused as a failed play request would be.
            LogMsg(LOG_LEVEL_ERROR, "CharCreate: created character record of %u bytes refused", r->count);
            // (the generic error; its answer leaves creation).
            UiErrorShowCode(frame, CHAR_CREATE_REQUEST_ERROR, kRefusedRecordCode);
            return;
        }
        if (r->name != nullptr) {
            // The name from the server replaces the typed one and is used for everything that
            // follows. Without it the name from ReadName stays.
            std::fill(std::begin(name), std::end(name), u'\0');
            const std::u16string_view v = Name20(r->name);
            std::copy(v.begin(), v.end(), name);
        }
        // One unit longer than the name, so that a name of the full 20 units still ends in a zero
        // for the preference.
        char16_t text[kNameChars + 1] = {};
        std::copy(name, name + kNameChars, text);
        PrefSetString(kNameText, text);
        EnableControls(false);
        CrContextMarkCreateSent(context);
        FrCreate(frame, 0, CHAR_CREATE_WAIT, DlgNetCancel, 0, nullptr);
        if (FrIsValid(frame) == 0) return;
        const uint32_t words[2] = {0, 0};
        FrUiBroadcast<UI_MSG_PLAYING>(words);
        if (FrIsValid(frame) == 0) return;
        // Kept in a member and not on the stack, because the parent is given its address later,
        // when the play result arrives. The count was checked against CHAR_CREATE_SUMMARY_BYTES
        // above.
        created = UiCreatedCharacter{};
        std::memcpy(created.instance, r->block, 16);
        std::copy(name, name + kNameChars, created.name);
        created.mission = r->value;
        created.count = r->count;
        if (r->count != 0) std::memcpy(created.data, r->bytes, r->count);
        InsertOrder();
        FrRegisterMsg(frame, FR_MSG_OS_EVENT);
        GcPlayCharacter(name);
        flags |= CHAR_CREATE_FLAG_WAITING;
    }

    // Takes only the play notification, and only while one is awaited; other OS events are
    // ignored.
    void OnRequestDone(const FrOsEventMsg* event)
    {
        if (event == nullptr || event->words[0] != GC_NOTIFY_PLAY_CHARACTER) return;
        if ((flags & CHAR_CREATE_FLAG_WAITING) == 0) return;
        // This value stays when the data is missing or shorter than four bytes, so a malformed
        // result is not read as whatever was in memory.
        uint32_t result = 0xFFFFFFFFu;
        if (event->words[2] >= sizeof result && event->data != nullptr)
            std::memcpy(&result, event->data, sizeof result);
        else
            LogMsg(LOG_LEVEL_ERROR, "CharCreate: play result of %u bytes", event->words[2]);
        // The waiting state, the registration and the dialog are cleared before the parent is
        // told, since the parent may answer by closing this frame. The notification is therefore
        // the last thing done.
        flags &= ~CHAR_CREATE_FLAG_WAITING;
        FrUnregisterMsg(frame, FR_MSG_OS_EVENT);
        FrDestroy(Child(CHAR_CREATE_WAIT));
        if (result == GC_RESULT_OK)
            FrNotifyParent(frame, 8, reinterpret_cast<uintptr_t>(&created), 0);
        else if (result == GC_RESULT_CANCELLED)
            FrNotifyParent(frame, 6, 0, 0);
        else
            UiErrorShow(frame, CHAR_CREATE_REQUEST_ERROR, event);
    }

    CrContext* context = nullptr;
    HFrame pregame = 0;
    uint32_t kind = 0;
    uint32_t flags = 0;
    bool controlsEnabled = true;
    // Has no terminator when the server returned a name of all 20 units, which is why it is read
    // through Name20 or copied to a longer buffer.
    char16_t name[kNameChars] = {};
    UiCreatedCharacter created{};
};

// The step indicator ---------------------------------------------------------------------

class CrState : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param)
    {
        if (param != nullptr) context = reinterpret_cast<CrContext*>(*param);
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED: Create(); return false;
        case FR_MSG_BUILD: {
            float size[2] = {};
            FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
            const float rect[4] = {0, 0, size[0], size[1]};
            UiArtAddPanelBand(frame, rect, 0);
            return false;
        }
        case FR_MSG_CLIENT_SIZE: Layout(reinterpret_cast<const FrClientSizeMsg*>(arg)); return false;
        case FR_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            // A press of the left button (button 0) on a marker.
            const auto* press = n != nullptr ? reinterpret_cast<const FrMouseRecord*>(n->arg) : nullptr;
            // Marker ids are the step numbers 0 to 5, so the id can be set as the step directly. A
            // notification without a mouse record counts as a left press.
            if (n != nullptr && n->code == FR_NOTIFY_MOUSE_DOWN && (press == nullptr || press->button == 0) &&
                n->childId >= 0 && n->childId < 6 && context != nullptr) {
                CrContextSetStep(context, uint32_t(n->childId));
                ClickSound();
            }
            return false;
        }
        case CR_MSG_STEP_CHANGED:
        case CR_MSG_PROFESSION_CHANGED: Update(); break;
        default: return false;
        }
        *result = 0;
        return true;
    }

private:
    void Create()
    {
        for (uint32_t i = 0; i < 6; ++i) {
            // A local is enough, since the marker copies the step out of it while it is being
            // created.
            const CrStepMarkerCreate param{i, i, 1};
            const HFrame marker = FrCreate(frame, 256, int32_t(i), CrStepMarkerProc,
                                           reinterpret_cast<uintptr_t>(&param), nullptr);
            if (FrIsValid(frame) == 0) return;
            if (FrIsValid(marker) != 0) FrSetFont(marker, 8);
        }
        // Called once by hand so that the markers know the step before any change is broadcast.
        Update();
        FrRegisterMsg(frame, CR_MSG_STEP_CHANGED);
        FrRegisterMsg(frame, CR_MSG_PROFESSION_CHANGED);
        FrSetOrder(frame, 1);
    }

    // Tells the markers the current step and asks for a new layout, as the current marker is wider
    // than the others. Then it moves the camera, unless the step is outside the six or the pregame
    // frame is gone.
    void Update()
    {
        if (context == nullptr) return;
        const uint32_t step = CrContextGetStep(context);
        for (int32_t i = 0; i < 6; ++i)
            if (const HFrame marker = FrGetChildById(frame, i)) FrSendMsg(marker, CR_MARKER_MSG_STEP, step, nullptr);
        FrInvalidateSize(frame);
        // Never goes back to false: once a step from 3 to 5 was shown, steps 0 to 2 get camera
        // preset 3 instead of 0.
        if (step >= 3 && step <= 5) reachedLater = true;
        if (step < 6 && context->pregame != 0 && FrIsValid(context->pregame) != 0)
            FrSendMsg(context->pregame, UI_PREGAME_MSG_CAMERA, CrStateCameraPreset(step, reachedLater), nullptr);
    }

    // Needs two passes, because the start of the row depends on the total width. In a width of
    // 400, five markers of 32 and a current one of 92 make 252, so the row starts at 74. A missing
    // marker takes no room.
    void Layout(const FrClientSizeMsg* msg)
    {
        if (msg == nullptr) return;
        float sizes[6][2] = {};
        float total = 0;
        const float unbounded[2] = {0, 0};
        for (int32_t i = 0; i < 6; ++i)
            if (const HFrame marker = FrGetChildById(frame, i)) {
                FrMeasure(marker, unbounded, sizes[i]);
                total += sizes[i][0];
            }
        float x = (msg->width - total) / 2;
        for (int32_t i = 0; i < 6; ++i)
            if (const HFrame marker = FrGetChildById(frame, i)) {
                const float pos[2] = {x, 0};
                FrSetPos(marker, pos, sizes[i]);
                x += sizes[i][0];
            }
    }

    CrContext* context = nullptr;
    bool reachedLater = false;
};

// A step marker --------------------------------------------------------------------------

constexpr uint32_t kMarkerLabels[6] = {348, 349, 351, 346, 347, 350};
constexpr uint32_t kMarkerBar = 164424;
constexpr uint32_t kMarkerImages = 144533;
// Shared by all markers, made at class startup and closed at class shutdown. It can be 0, in which
// case Build draws no image.
HFrameImageList g_markerImages = 0;

class CrStepMarker : public CtlInstanceOps {
public:
    static void ClassStartup()
    {
        UiCtlArtMakeList(&g_markerImages, kMarkerImages, 32, 32, 64, 64, 4, "CrStepMarker: images made twice");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_markerImages); }

    void OnAttach(const uintptr_t* param)
    {
        if (param != nullptr && *param != 0) {
            const auto* create = reinterpret_cast<const CrStepMarkerCreate*>(*param);
            step = create->step;
        }
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED: {
            // A step outside the table falls back to text id 1 instead of reading past the end.
            const uint32_t label = step < 6 ? kMarkerLabels[step] : 1;
            const HFrame text = FrCreate(frame, 0x8300, 1, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(label)),
                                         nullptr);
            if (FrIsValid(text) != 0) {
                FrSetFont(text, 7);
                // Starts hidden; only the marker of the current step shows its label.
                FrShow(text, 0);
            }
            return false;
        }
        case FR_MSG_MEASURE: {
            const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
            if (msg == nullptr || msg->size == nullptr) return false;
            float label[2] = {};
            // The label adds width only on the current marker; on the others it is hidden and its
            // width stays 0.
            if (IsCurrent()) {
                const float unbounded[2] = {0, 0};
                if (const HFrame text = FrGetChildById(frame, 1)) FrMeasure(text, unbounded, label);
            }
            CrStepMarkerSize(IsCurrent(), label[0], msg->size);
            *result = 0;
            return true;
        }
        case FR_MSG_CLIENT_SIZE: {
            const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
            const HFrame text = FrGetChildById(frame, 1);
            if (msg == nullptr || text == 0) return false;
            float size[2] = {};
            const float unbounded[2] = {0, 0};
            FrMeasure(text, unbounded, size);
            // Centres the label across and places it 9 units into a 32-unit band centred in the
            // height: y is 9 at height 32 and 13 at height 40.
            const float pos[2] = {(msg->width - size[0]) / 2, (msg->height - 32) / 2 + 9};
            FrSetPos(text, pos, size);
            return false;
        }
        case FR_MSG_BUILD: Build(); return false;
        case CR_MARKER_MSG_STEP:
            // The step travels in arg by value. Picture, size and layout must all be renewed,
            // because the bar, the label and the width depend on whether this marker is the
            // current one.
            current = uint32_t(arg);
            if (const HFrame text = FrGetChildById(frame, 1)) FrShow(text, IsCurrent() ? 1 : 0);
            FrInvalidate(frame);
            FrInvalidateSize(frame);
            FrRequestLayout(frame);
            break;
        default: return false;
        }
        *result = 0;
        return true;
    }

private:
    bool IsCurrent() const { return current == step; }

    void Build()
    {
        float size[2] = {};
        FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
        const float rect[4] = {0, 0, size[0], size[1]};
        if (IsCurrent()) {
            // A three-part bar: 16-unit end caps, the middle stretched.
            const HGrTexture texture = GrTextureLoad(UiCtlArtName(kMarkerBar).text, 0);
            if (texture == nullptr) return;
            const uint32_t op = 7, stageFlags = 0;
            const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, 992, 0);
            // The texture handle is only needed to make the material, so it is closed on the
            // failing path too. The material is closed in turn once the three images are added.
            HandleClose(texture);
            if (material == nullptr) return;
            CrMarkerSlice slices[3];
            CrStepMarkerBarSlices(rect, slices);
            for (const CrMarkerSlice& slice : slices)
                FrAddImage(frame, slice.rect, material, slice.uvExtent, slice.uvOrigin, 1, nullptr);
            HandleClose(material);
            return;
        }
        if (g_markerImages == 0) return;
        const float cell[4] = {0, 0, 32, 32};
        // A marker that is not current gets the same base item whether its step lies ahead or
        // behind.
        FrAddImageListItem(frame, cell, g_markerImages, 2, 1, nullptr);
        // Steps already passed get a second item: at step 3 these are markers 0, 1 and 2. The test
        // against 6 keeps a value outside the steps from marking all of them as passed.
        if (current < 6 && step < current) FrAddImageListItem(frame, cell, g_markerImages, 1, 2, nullptr);
    }

    uint32_t step = 0;
    // Until the first CR_MARKER_MSG_STEP arrives the marker does not know the current step.
    uint32_t current = CR_STEP_NONE;
};

// The state buttons ----------------------------------------------------------------------

uint32_t StateButtonCaption(int32_t childId)
{
    switch (childId) {
    case CHAR_CREATE_CANCEL:
    case CHAR_CREATE_PREV: return 27;
    case CHAR_CREATE_NEXT: return 28;
    case CHAR_CREATE_CREATE: return 447;
    default: return 1;
    }
}

// The camera help panel ------------------------------------------------------------------

constexpr uint32_t kHelpText = 438;
constexpr uint32_t kHelpImage = 175120;

// Returns null if the picture or its material cannot be made. Otherwise the caller owns the handle
// and must close it.
HGrMaterial HelpMaterial()
{
    const HGrTexture texture = GrTextureLoad(UiCtlArtName(kHelpImage).text, 0);
    if (texture == nullptr) return nullptr;
    const uint32_t op = 7, stageFlags = 0;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, 992, 0);
    HandleClose(texture);
    return material;
}

} // namespace

// Called on every FR_MSG_STEP the frame receives, to let the context send what has become due.
void CharCreateOnTick(CrContext* context)
{
    if (context != nullptr) CrContextSendDue(context);
}

// Expects listed to be sorted by NameLess and not to hold the new name. With {Ann, Cid} listed,
// order {1, 2}, name Bob and slot 2, the search stops at 1 and the byte is 3, giving {1, 3, 2}.
// InsertOrder then pads this to an even count with a zero.
void CharCreateInsertOrder(std::u16string_view name, int32_t slot, const std::u16string_view* listed,
                           uint32_t listedCount, std::vector<uint8_t>* order)
{
    uint32_t i = 0;
    while (i < listedCount && !NameLess(name, listed[i])) ++i;
    // Bytes beyond the listed characters belong to none of them, such as a padding zero from an
    // earlier odd count, and are dropped before the insertion.
    if (order->size() > listedCount) order->resize(listedCount);
    // One more than the slot, so that slot 0 is not stored as a zero, which serves as the
    // terminator.
    const uint8_t byte = uint8_t(slot + 1);
    // A stored order shorter than the list keeps its bytes; the new byte goes
    // at its place or at the end, never after a gap of zero bytes.
    const size_t at = std::min<size_t>(i, order->size());
    order->insert(order->begin() + ptrdiff_t(at), byte);
}

uint32_t CharCreateProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CharCreate>::Proc(record, arg, out);
}

uint32_t CrStateProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CrState>::Proc(record, arg, out);
}

uint32_t CrStepMarkerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CrStepMarker>::Proc(record, arg, out);
}

// A marker is a 32-unit square, and the current one grows by its label. It is thus never narrower
// than the two 16-unit caps of the bar.
void CrStepMarkerSize(bool current, float labelWidth, float* size)
{
    size[0] = 32 + (current ? labelWidth : 0);
    size[1] = 32;
}

void CrStepMarkerBarSlices(const float* rect, CrMarkerSlice* slices)
{
    // The texture is 64 texels wide: a 16-unit cap is a quarter of it; the
    // outer edges keep 1/64 off the texture's border texels.
    constexpr float kInset = 1.0f / 64, kCap = 16, kCapU = 0.25f;
    // For a bar from 0 to 92 the cuts are 0, 16, 76 and 92, so only the middle stretches. At width
    // 32 the caps just meet. At width 20 the clamps give 0, 16, 4 and 20, and the caps overlap.
    const float x[4] = {rect[0], std::min(rect[0] + kCap, rect[2]), std::max(rect[2] - kCap, rect[0]), rect[2]};
    const float u[4] = {kInset, kCapU, 1 - kCapU, 1 - kInset};
    for (int i = 0; i < 3; ++i) {
        CrMarkerSlice& s = slices[i];
        s.rect[0] = x[i];
        s.rect[1] = rect[1];
        // Below 32 units the third cut lies before the second; the maximum then gives the middle
        // slice no width instead of a negative one.
        s.rect[2] = std::max(x[i + 1], x[i]);
        s.rect[3] = rect[3];
        s.uvOrigin[0] = u[i];
        s.uvOrigin[1] = kInset;
        // An extent, not an end coordinate: the first cap runs from 1/64 over 0.25 - 1/64 = 15/64
        // of the texture.
        s.uvExtent[0] = u[i + 1] - u[i];
        s.uvExtent[1] = 1 - 2 * kInset;
    }
}

// Steps 3, 4 and 5 have presets of their own. The first three share one that depends on the past:
// 0 on the way in, 3 after a later step has been seen.
uint32_t CrStateCameraPreset(uint32_t step, bool reachedLater)
{
    switch (step) {
    case 3: return 2;
    case 4: return 1;
    case 5: return 3;
    default: return reachedLater ? 3 : 0;
    }
}

namespace {

// A state button: a front-end text button whose caption follows from its
// child id.
class StateButton : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlBtnTextProc;
        info->baseParam = 0;
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        // The caption is set once the base text button has handled its own creation, since it is
        // that control which takes the text. The child id alone tells the four buttons apart.
        return CtlAfterBase(record, arg, out, result,
                            [this] { CtlButtonSetText(frame, TextEncodeId(StateButtonCaption(FrGetChildId(frame)))); });
    }
};

// The state title: the text control, whose message 70 (the encoded text)
// sets it.
class StateTitle : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = CtlTextProc;
        info->baseParam = 0;
    }
};

// The camera help: a panel on the front end's art frame with the help text
// and picture, built before the base sees the creation.
class CameraHelp : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiArtProc;
        info->baseParam = 0;
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t, void*, uint32_t*)
    {
        // Then the base, unless the frame died meanwhile (the instance with it).
        if (record->message == FR_MSG_CREATED) Build();
        return false;
    }

private:
    void Build()
    {
        // The handle is kept in a local so that it can be tested after a child's creation has
        // ended the frame and this instance.
        const HFrame self = frame;
        const HFrame text =
            FrCreate(self, 16, 0, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(kHelpText)), u"TxtHelp");
        if (FrIsValid(self) == 0) return;
        if (FrIsValid(text) != 0) {
            const uint32_t white = 0xFFFFFFFFu;
            FrSendMsg(text, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&white), nullptr);
        }
        const HFrame image = FrCreate(self, 0, 1, CtlImgProc, 0, u"ImgHelp");
        if (FrIsValid(self) == 0) return;
        if (FrIsValid(image) != 0) {
            // Without the picture the panel still appears with its text and an empty image
            // control. The material handle is released here once the image control has been given
            // it.
            if (const HGrMaterial material = HelpMaterial()) {
                const float origin[2] = {0, 0}, extent[2] = {1, 1}, size[2] = {64, 128};
                CtlImgSetImage(image, material, origin, extent, size);
                HandleClose(material);
            }
        }
        FrApplyForm(self, u"CharCreate-CameraHelp");
    }
};

} // namespace

uint32_t CrStateButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<StateButton>::Proc(record, arg, out);
}

uint32_t UiStateTitleProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<StateTitle>::Proc(record, arg, out);
}

uint32_t CrCameraHelpProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CameraHelp>::Proc(record, arg, out);
}

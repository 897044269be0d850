// The general options page.
#include "Products/Kv/Ui/UiOptGeneral.h"

#include <algorithm>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/LangApi.h"
#include "Products/Kv/Ui/UiOptPage.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiLanguage.h"
#include "Products/Kv/UiCtl/UiTabard.h"

// Ties the language lists, chat filter, text scale slider and check boxes of one page to their
// preferences. Build makes the check boxes from the table below, and OnChildNotify searches the
// same table for the flag of a clicked box. Build also requests the languages' own names; the
// answers arrive in OnTextReady, and once the set is complete both language lists are enabled and
// refilled. FillLanguages rebuilds those lists from the settings in force. A language choice goes
// through Select, which sets it or reports a refusal, and after a refusal the caller puts the list
// back to the language still in use.
const UiOptGenCheck UI_OPT_GEN_CHECKS[15] = {
    {8, u"CheckMouseDisableWalk", 1393, 23, true},
    {9, u"CheckMouseInvertVertical", 1394, 22, false},
    {18, u"CheckWalkDoubleTap", 1415, 66, false},
    {7, u"CheckMouseDisableAction", 1392, 21, true},
    {14, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {15, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {16, u"CheckTargetHighlight", 1405, 59, false},
    {19, u"CheckWindowDisableClose", 55111, 69, false},
    {13, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {11, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {17, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {12, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {20, u"CheckFloaterSkillShowText", 56289, 17, false},
    {10, u"CheckShowKoreanRatings", 73953, 18, false},   // only for account territory 1
    {-1, nullptr, 0, 0, false},
};

uint32_t UiOptGenRefusalText(uint32_t reason)
{
    switch (reason) {
    case 1: return 1382;
    case 3: return 40930;
    // Other reasons have no message; Select then only logs the refusal and opens no dialog.
    default: return 0;
    }
}

namespace {

constexpr uint32_t kCheckStyle = 8192;
constexpr uint32_t kLabelStyle = 0x8000;
constexpr uint32_t kDialogStyle = 0x22020;
constexpr uint32_t kFlagAudioFollows = UI_OPT_GEN_FLAG_AUDIO_FOLLOWS;
constexpr float kPageWidth = 380;
constexpr float kPageHeight = 560;


class GeneralPage : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) { filterLocked = param != nullptr && *param != 0; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        case FR_MSG_MEASURE: return UiOptPageMeasure(arg, kPageWidth, kPageHeight, result);
        default: return false;
        }
    }

    // A name asked for in Build: the language's name in its own language.
    void OnTextReady(uintptr_t arg)
    {
        const auto* m = reinterpret_cast<const FrTextReadyMsg*>(arg);
        if (m == nullptr) return;
        // The key is the language number Build passed with the request, so answers may come in any
        // order, and it indexes both arrays below.
        ED_ASSERT_MSG(m->key < UI_OPT_GEN_NAMES, "DlgOptGeneral: language index above 10");
        // A null text is stored as an empty name and still counts as arrived, so it cannot keep
        // the lists disabled for good.
        ownNames[m->key] = m->text != nullptr ? m->text : u"";
        arrived[m->key] = true;
        if (!AllNamesArrived()) return;
        FrEnable(Child(UI_OPT_GEN_LANG), 1);
        FrEnable(Child(UI_OPT_GEN_AUDIO), 1);
        FillLanguages();
    }

    // Broadcast 58: the text language changed; the names follow it.
    void OnTextSetChanged(uintptr_t) { FillLanguages(); }

    void OnChildNotify(const FrNotifyRecord* n)
    {
        if (n->childId == UI_OPT_GEN_LANG && n->code == CTL_DROP_LIST_CHANGED) return OnTextChosen(n);
        if (n->childId == UI_OPT_GEN_AUDIO && n->code == CTL_DROP_LIST_CHANGED) return OnAudioChosen(n);
        if (n->childId == UI_OPT_GEN_FILTER && n->code == CTL_DROP_LIST_CHANGED) {
            // The notification carries the position in the list; the level is the value stored
            // with that item.
            const uint32_t level = UiOptListValueAt(n->frame, int32_t(n->arg));
            PrefSetChatFilterLevel(level);
            FrUiBroadcast<UI_OPT_GEN_MSG_FILTER>({level});
            return;
        }
        // Written on release only, so dragging the slider does not store the positions in between.
        if (n->childId == UI_OPT_GEN_SCALE && n->code == CTL_SLIDER_RELEASED) {
            int32_t value = 0;
            FrSendMsg(n->frame, CTL_SLIDER_MSG_GET_VALUE, 0, &value);
            // The clamp comes before the cast, since a negative value would otherwise become a
            // huge unsigned one.
            PrefSetValue(UI_OPT_GEN_VALUE_FLOATER_SCALE, uint32_t(std::clamp(value, 0, 100)));
            return;
        }
        if (n->code != CTL_BTN_ON && n->code != CTL_BTN_OFF) return;
        for (const UiOptGenCheck& c : UI_OPT_GEN_CHECKS) {
            if (c.child != n->childId) continue;
            const bool checked = n->code == CTL_BTN_ON;
            // Inverted boxes store the opposite of their mark: ticking child 8 gives true != true,
            // so flag 23 becomes 0, while ticking child 18 gives true != false and sets flag 66 to
            // 1. Build applies the same rule in the other direction.
            PrefSetFlag(c.flag, checked != c.inverted ? 1 : 0);
            return;
        }
    }

private:
    bool filterLocked = false;
    std::u16string ownNames[UI_OPT_GEN_NAMES];
    // Kept apart from ownNames because an arrived name may be empty.
    bool arrived[UI_OPT_GEN_NAMES] = {};

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    bool AllNamesArrived() const
    {
        return std::all_of(std::begin(arrived), std::end(arrived), [](bool a) { return a; });
    }

    void Text(int32_t id, uint32_t style, uint32_t textId, const char16_t* name) const
    {
        FrCreate(frame, style, id, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(textId)), name);
    }

    void Build()
    {
        Text(UI_OPT_GEN_HEADER, 0, 38702, u"HeaderText");
        if (HFrame h = Child(UI_OPT_GEN_HEADER)) FrSetFont(h, 8);
        Text(1, kLabelStyle, 1377, u"LanguagesText");
        if (FrIsValid(frame) == 0) return;
        const HFrame lang = FrCreate(frame, 0, UI_OPT_GEN_LANG, UiCtlDropListProc, 0, u"LanguagesDropList");
        // Both language lists stay disabled until OnTextReady has seen the last name.
        FrEnable(lang, 0);
        Text(3, kLabelStyle, 56290, u"LanguagesAudioText");
        const HFrame audio = FrCreate(frame, 0, UI_OPT_GEN_AUDIO, UiCtlDropListProc, 0, u"LanguagesAudioDropList");
        FrEnable(audio, 0);
        Text(5, kLabelStyle, 1378, u"FilterText");
        const HFrame filter = FrCreate(frame, 0, UI_OPT_GEN_FILTER, UiCtlDropListProc, 0, u"FilterDropList");
        if (FrIsValid(frame) == 0) return;
        const int32_t territory = GcGetAccountTerritory();
        // The list is still filled and shows the stored level further down; it just cannot be
        // changed.
        if (filterLocked || territory == 5 || territory == 6) FrEnable(filter, 0);
        for (const UiOptGenCheck& c : UI_OPT_GEN_CHECKS) {
            // The row without a name ends the table.
            if (c.name == nullptr) break;
            if (c.child == UI_OPT_GEN_KOREAN_RATINGS && territory != 1) continue;
            const HFrame b = FrCreate(frame, kCheckStyle, c.child, UiCtlBtnProc, 0, c.name);
            if (b == 0 || FrIsValid(b) == 0) continue;
            CtlButtonSetText(b, TextEncodeId(c.text));
            const bool on = (PrefGetFlag(c.flag) != 0) != c.inverted;
            FrSendMsg(b, CTL_BTN_MSG_SET_CHECK, on ? 1 : 0, nullptr);
        }
        Text(21, 0, 31686, u"FloaterScaleLabel");
        const HFrame slider = FrCreate(frame, 0, UI_OPT_GEN_SCALE, UiSliderProc, 0, u"FloaterScaleSlider");
        if (FrIsValid(frame) == 0) return;
        if (slider != 0) {
            const int32_t range[2] = {0, 100};
            FrSendMsg(slider, CTL_SLIDER_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(range), nullptr);
            // The stored value is limited to the end of the slider's range.
            const uint32_t value = std::min<uint32_t>(PrefGetValue(UI_OPT_GEN_VALUE_FLOATER_SCALE), 100);
            FrSendMsg(slider, CTL_SLIDER_MSG_SET_VALUE, value, nullptr);
        }

        // Each name request keeps the language it was made in, so the name
        // of language n arrives in language n after the switch back.
        const uint32_t current = TextGetLanguage();
        // The counter is signed so that the loop can end below 0; an unsigned one would wrap and
        // never stop.
        for (int32_t n = int32_t(UI_OPT_GEN_NAMES) - 1; n >= 0; --n) {
            TextSetLanguage(uint32_t(n));
            FrRequestText(frame, TextEncodeId(LangGetNameTextId(uint32_t(n))), uint32_t(n));
            if (FrIsValid(frame) == 0) {
                // The text language is not a setting of this page, so it has to be put back on the
                // early way out as well.
                TextSetLanguage(current);
                return;
            }
        }
        TextSetLanguage(current);

        // Levels 0, 1 and 2 use the consecutive texts 1379, 1380 and 1381.
        for (uint32_t level = 0; level < 3; ++level) UiOptListAdd(filter, TextEncodeId(1379 + level), level);
        UiOptListChooseValue(filter, std::min<uint32_t>(PrefGetChatFilterLevel(), 2));
        // Fills the lists with whatever has arrived by now; languages whose own name is still due
        // show their plain name.
        FillLanguages();
        // Registered after the loop above, so the page is not yet listening while the language is
        // switched to and fro.
        FrRegisterMsg(frame, FR_MSG_TEXT_SET);
        FrApplyForm(frame, u"Options-General");
    }

    // The item text of language L in the current text language.
    EncodedText ItemText(uint32_t language, int32_t current) const
    {
        const EncodedText name = TextEncodeId(LangGetNameTextId(language));
        // Language 7 has its own caption template and is never shown with a second name.
        if (language == 7) return TextEncodeIdArgs(2573, 10, name, 0);
        // The current language is left out because its name and its own name would say the same.
        // The bound has to be tested before arrived is indexed, as languages from 11 up have no
        // entry.
        if (int32_t(language) != current && language < UI_OPT_GEN_NAMES && arrived[language])
            return TextEncodeIdArgs(71289, 10, name, 8, ownNames[language].c_str(), 0);
        return name;
    }

    void FillLanguages() const
    {
        const HFrame lang = Child(UI_OPT_GEN_LANG), audio = Child(UI_OPT_GEN_AUDIO);
        if (lang == 0 || audio == 0) return;
        // This runs again on each name delivered after the set is complete and on each text
        // change, so old items must go first.
        FrSendMsg(lang, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);
        FrSendMsg(audio, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);
        // Added before any language so that it sits at position 0, which SelectAudio relies on.
        UiOptListAdd(audio, TextEncodeId(56291), UI_OPT_GEN_AUDIO_FOLLOWS);
        const int32_t current = UiLanguageGet(UI_LANG_TEXT);
        for (uint32_t i = 0; i < LangGetCount(); ++i) {
            // The loop index is a display position; LangGetByOrder turns it into the language
            // number that becomes the item's value.
            const uint32_t language = LangGetByOrder(i);
            if (UiLanguageIsUsable(language, UI_LANG_TEXT, nullptr))
                UiOptListAdd(lang, ItemText(language, current), language);
            if (LangIsValid(language) && UiLanguageIsUsable(language, UI_LANG_AUDIO, nullptr))
                UiOptListAdd(audio, ItemText(language, current), language);
        }
        // A negative setting means there is no language to mark, and the cast would turn it into a
        // value no item has.
        if (current >= 0) UiOptListChooseValue(lang, uint32_t(current));
        SelectAudio();
    }

    void SelectAudio() const
    {
        const HFrame audio = Child(UI_OPT_GEN_AUDIO);
        if (PrefGetFlag(kFlagAudioFollows) != 0) {
            // Position 0 is the follow item, chosen again only if another one is marked.
            if (UiOptListChosen(audio) != 0) FrSendMsg(audio, CTL_DROP_LIST_MSG_CHOOSE, 0, nullptr);
        } else if (UiLanguageGet(UI_LANG_AUDIO) >= 0) {
            UiOptListChooseValue(audio, uint32_t(UiLanguageGet(UI_LANG_AUDIO)));
        }
    }

    // Selects language for kind; on refusal shows the reason's message.
    bool Select(uint32_t language, uint32_t kind)
    {
        uint32_t reason = 0;
        if (UiLanguageIsUsable(language, kind, &reason)) {
            UiLanguageSet(language, kind);
            return true;
        }
        LogMsg(LOG_LEVEL_ERROR, "UiOptGeneral: language %u refused for kind %u (reason %u)", language, kind, reason);
        const uint32_t text = UiOptGenRefusalText(reason);
        if (text == 0) return false;
        // The dialog has a fixed child id, so a message from an earlier refusal is removed before
        // the next is created.
        if (const HFrame old = Child(UI_OPT_GEN_REFUSAL)) FrDestroy(old);
        const DlgMsgCreate create{TextEncodeIdArgs(text, 10, TextEncodeId(LangGetNameTextId(language)), 0)};
        const HFrame d = FrCreate(frame, kDialogStyle, UI_OPT_GEN_REFUSAL, UiCtlDlgMsgProc,
                                  reinterpret_cast<uintptr_t>(&create), nullptr);
        if (d != 0 && FrIsValid(d) != 0) FrAddProc(d, UiCtlDlgProc, 0);
        return false;
    }

    void OnTextChosen(const FrNotifyRecord* n)
    {
        const uint32_t chosen = UiOptListValueAt(n->frame, int32_t(n->arg));
        if (int32_t(chosen) == UiLanguageGet(UI_LANG_TEXT)) return;
        const bool follows = PrefGetFlag(kFlagAudioFollows) != 0;
        if (Select(chosen, UI_LANG_TEXT)) {
            // With the audio following, the same language is asked for as speech. A refusal here
            // shows its own message but leaves the new text language in place.
            if (follows) Select(chosen, UI_LANG_AUDIO);
            return;
        }
        // Select may have opened a dialog, so the page is checked before its children are touched
        // again.
        if (FrIsValid(frame) == 0) return;
        const int32_t current = UiLanguageGet(UI_LANG_TEXT);
        // The list already shows the refused item and has to be moved back to the language in
        // force.
        if (current >= 0) UiOptListChooseValue(Child(UI_OPT_GEN_LANG), uint32_t(current));
    }

    void OnAudioChosen(const FrNotifyRecord* n)
    {
        const uint32_t chosen = UiOptListValueAt(n->frame, int32_t(n->arg));
        const bool wasFollowing = PrefGetFlag(kFlagAudioFollows) != 0;
        const bool follow = chosen == UI_OPT_GEN_AUDIO_FOLLOWS;
        if (follow && wasFollowing) return;
        // The flag is written before the language is tried, which is why a refusal has to restore
        // it below.
        PrefSetFlag(kFlagAudioFollows, follow ? 1 : 0);
        // Choosing follow while the text is language 3 and the speech 2 gives 3; choosing language
        // 4 outright gives 4.
        const int32_t wanted = follow ? UiLanguageGet(UI_LANG_TEXT) : int32_t(chosen);
        // If the wanted language is already spoken, or no text language is set to follow, changing
        // the flag was all there was to do.
        if (wanted < 0 || wanted == UiLanguageGet(UI_LANG_AUDIO)) return;
        if (Select(uint32_t(wanted), UI_LANG_AUDIO)) return;
        if (FrIsValid(frame) == 0) return;
        PrefSetFlag(kFlagAudioFollows, wasFollowing ? 1 : 0);
        // Reads the flag just restored, so the mark returns to the follow item or to the language
        // still spoken.
        SelectAudio();
    }
};

} // namespace

uint32_t UiOptGeneralPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<GeneralPage>::Proc(record, arg, out);
}

// AttribCounter: the counter page of the attributes window: an intro, the
// name of the character's counter record (the character info record) and
// its sixth counter as a stat line. A button in the intro asks the game to
// travel to the map that explains it.
#include <algorithm>
#include <string>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/Character/AttribWindows.h"

namespace {

// Builds a page out of three nested controls: the page stacks its texts over a section, the
// section puts a heading over a frame list, and the list's single row shows the counter. None of
// them keeps a copy of the character's data; they read the info record again whenever a registered
// message says it changed. The page follows the name and the intro, the row follows the value, and
// neither calls the other. Page and section each use one Lay for both measuring and placing, so
// the size they ask for matches what they fill.
constexpr uint32_t kTextStyle = 0x300, kHeadingStyle = 0x1300, kHeadingFont = 8, kStatStyle = 0x300;
constexpr uint32_t kIntro = 59946, kNameLine = 59947, kHeading = 68600, kLabel = 68598, kTip = 68599;
// The counter shown: the record's sixth.
constexpr uint32_t kCounter = 5;
// The location tag whose change may change the intro.
constexpr uint32_t kIntroTag = 549;
constexpr float kSectionWidth = 120;
constexpr int32_t kIntroButton = 0;

// The record's name as literal text inside a marked-up text: quoted, so
// that markup in it is shown as it stands.
std::u16string QuotedName(const std::u16string& name)
{
    // The count is in UTF-16 units and tells the reader where the name ends, so a bracket inside
    // it closes nothing: "Ann" becomes "<quote=3>Ann". The digits are ASCII, which is why they can
    // be widened one by one.
    const std::string count = std::to_string(name.size());
    return u"<quote=" + std::u16string(count.begin(), count.end()) + u">" + name;
}

class CAttribCounterPage : public CtlInstanceOps {
public:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t*) override
    {
        FrCreate(frame, kTextStyle, ATTRIB_COUNTER_INTRO, CtlTextMlProc, 0, nullptr);
        // The name line starts hidden and stays so until ShowName finds a name to put in it.
        FrShow(FrCreate(frame, kTextStyle, ATTRIB_COUNTER_NAME, CtlTextMlProc, 0, nullptr), 0);
        FrCreate(frame, 0, ATTRIB_COUNTER_SECTION, AttribCounterSectionProc, 0, nullptr);
        // Both calls look their lines up by child id, so the children have to exist first.
        ShowIntro();
        ShowName();
        // Each id here also needs its case in AttribCounterPageProc and in OnMessageUi. One
        // missing from the procedure would go to the general handler and not reach OnMessageUi
        // from there.
        for (const uint32_t id : {uint32_t(UI_MSG_CHAR_INFO_NEW), uint32_t(UI_MSG_CHAR_INFO_NAME),
                                  uint32_t(UI_MSG_HERO_DATA_ADDED), uint32_t(UI_MSG_LOCATION_TAG_E),
                                  uint32_t(UI_MSG_LOCATION_TAGS)})
            FrRegisterMsg(frame, id);
    }

    void ShowIntro() const { CtlTextMlSetText(Child(ATTRIB_COUNTER_INTRO), TextEncodeId(kIntro)); }

    void ShowName() const
    {
        const HFrame line = Child(ATTRIB_COUNTER_NAME);
        const ChCliCharInfo* const record = CharCliGetCharInfo();
        // A record can exist before its name does, so an empty name hides the line just as a
        // missing record does.
        if (record == nullptr || record->name.empty()) {
            FrShow(line, 0);
        } else {
            // Held in a local so that the characters stay alive while the text is encoded from the
            // pointer.
            const std::u16string quoted = QuotedName(record->name);
            CtlTextMlSetText(line, TextEncodeIdArgs(kNameLine, 7, quoted.c_str(), 0));
            FrShow(line, 1);
        }
        // Needed on both branches: a hidden line gives up its room and its gap, and a new name may
        // need a different height.
        FrRequestLayout(frame);
    }

    void OnMessageUi(uint32_t id, uintptr_t arg) const
    {
        switch (id) {
        case UI_MSG_CHAR_INFO_NEW:
        case UI_MSG_CHAR_INFO_NAME: ShowName(); break;
        case UI_MSG_HERO_DATA_ADDED:
        case UI_MSG_LOCATION_TAGS: ShowIntro(); break;
        case UI_MSG_LOCATION_TAG_E:
            if (const auto* const tag = FrUiArg<UI_MSG_LOCATION_TAG_E>(arg); tag != nullptr && tag->a == kIntroTag)
                ShowIntro();
            break;
        default: break;
        }
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != kIntroButton || note->code != FR_NOTIFY_CONTROL) return;
        // Disabled before the message goes out, so a handler that runs during the broadcast
        // already finds it disabled.
        FrEnable(FrGetChildById(frame, kIntroButton), 0);
        FrUiBroadcast<UI_MSG_TRAVEL_549>();
    }

    // The name line and the intro across, each followed by a line's gap;
    // then the section at the left, at least 120 wide.
    void Lay(float* r, float* total) const
    {
        const float font = FrGetFontHeight(frame);
        // The order of this list is the order from top to bottom. A hidden or absent text is
        // skipped together with its gap, so without a name the intro starts at the top.
        for (const int32_t id : {ATTRIB_COUNTER_NAME, ATTRIB_COUNTER_INTRO}) {
            const HFrame text = Child(id);
            if (text == 0 || FrIsShown(text) == 0) continue;
            MarginsLay(text, MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, total);
            MarginsLayInset(MARGINS_TOP, r, font, total);
        }
        // The section takes the width its content needs, but no less than 120, so a short heading
        // does not make it narrower.
        MarginsSpec section = {MARGINS_SPEC_WIDTH_AT_LEAST, kSectionWidth, 0, 0, 0, 0, 0};
        MarginsLay(Child(ATTRIB_COUNTER_SECTION), MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_WIDTH, r, total, &section);
        // One more line of room below the section, added only when a total is wanted. With a font
        // height of 14 and both texts shown, the gaps make 14 + 14 + 14 = 42.
        if (total != nullptr) total[1] += font;
    }

    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }

    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); }, MARGINS_UNBOUNDED);
    }
};

class CAttribCounterSection : public CtlInstanceOps {
public:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t*) override
    {
        // Lay finds the heading as child 0 and the list as child 1, so these ids and the order
        // there belong together.
        const HFrame heading = FrCreate(frame, kHeadingStyle, 0, CtlTextProc, 0, nullptr);
        FrSetFont(heading, kHeadingFont);
        CtlTextSetText(heading, TextEncodeId(kHeading));
        const HFrame list = FrCreate(frame, 0, 1, CtlFrameListProc, 0, nullptr);
        // The row gets no parameter, as it reads the one counter it shows by itself.
        CtlFrameListAddFrame(list, 0, 0, AttribCounterRowProc, 0);
    }

    void Lay(float* r, float* total) const
    {
        MarginsLay(Child(0), MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, total);
        MarginsLay(Child(1), MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_TAKE_HEIGHT, r, total);
    }

    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }

    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); }, MARGINS_UNBOUNDED);
    }
};

class CAttribCounterRow : public CtlInstanceOps {
public:
    HFrame Stat() const { return FrGetChildById(frame, 0); }

    void OnAttach(const uintptr_t*) override
    {
        const HFrame stat = FrCreate(frame, kStatStyle, 0, UiCtlStatProc, 0, nullptr);
        // The label is the stat control's own child 0; if there is none, the line goes without a
        // label.
        if (const HFrame label = FrGetChildById(stat, 0)) CtlTextSetText(label, TextEncodeId(kLabel));
        const float offset[2] = {0, 0};
        FrSetTipParams(stat, 12, 3, offset);
        const EncodedText tip = TextEncodeId(kTip);
        // The size is in bytes and includes the terminator: a text of 5 units passes (5 + 1) * 2 =
        // 12 bytes. Without the + 1 the tip's text would have no end.
        FrSetTip(stat, UI_TIP_NARROW, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
        // Shows the value at once if the record is already there; otherwise the first
        // UI_MSG_CHAR_INFO_NEW brings it.
        ShowValue();
        FrRegisterMsg(frame, UI_MSG_CHAR_INFO_NEW);
        FrRegisterMsg(frame, UI_MSG_CHAR_INFO_VALUES);
    }

    // The counter once the record exists; the line keeps no value before.
    void ShowValue() const
    {
        // Without a record nothing is sent, so the stat control is left as it is instead of
        // showing a 0 that nobody reported.
        if (const ChCliCharInfo* const record = CharCliGetCharInfo(); record != nullptr)
            FrSendMsg(Stat(), UI_CTL_STAT_MSG_VALUE, record->values[kCounter], nullptr);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        const float pos[2] = {0, 0}, extent[2] = {size->width, size->height};
        FrSetPos(Stat(), pos, extent);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        const float offered[2] = {m->width, m->height};
        // The row adds nothing of its own: the stat control gets the same offer and writes its
        // answer straight into the caller's size.
        FrMeasure(Stat(), offered, m->size);
    }
};

} // namespace

uint32_t AttribCounterPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case UI_MSG_CHAR_INFO_NEW:
    case UI_MSG_CHAR_INFO_NAME:
    case UI_MSG_HERO_DATA_ADDED:
    case UI_MSG_LOCATION_TAG_E:
    case UI_MSG_LOCATION_TAGS:
        // A zero slot means that no page instance exists, so the message is dropped. Either way it
        // ends here and is not passed to the general handler.
        if (record->param != nullptr && *record->param != 0)
            UiCtlInstance<CAttribCounterPage>::Get(record)->OnMessageUi(record->message, arg);
        return 0;
    default: return UiCtlInstance<CAttribCounterPage>::Proc(record, arg, out);
    }
}

uint32_t AttribCounterSectionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CAttribCounterSection>::Proc(record, arg, out);
}

uint32_t AttribCounterRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // A new record and changed values need the same work, a fresh read of the counter, so the row
    // calls ShowValue directly and leaves the message's argument unused.
    if (record->message == UI_MSG_CHAR_INFO_NEW || record->message == UI_MSG_CHAR_INFO_VALUES) {
        if (record->param != nullptr && *record->param != 0) UiCtlInstance<CAttribCounterRow>::Get(record)->ShowValue();
        return 0;
    }
    return UiCtlInstance<CAttribCounterRow>::Proc(record, arg, out);
}

// GmVote: the vote window (see the header).
//
// The window remembers the named player's name and the choice it shows
// pressed. The stored preference is the player's last answer; the window
// shows (and sends) the answer of that value unless its button is disabled,
// in which case it shows and sends the first answer (choice 2) and leaves the
// preference as it was, so the next vote that allows it shows it again.
#include "Products/Kv/GameView/GmVote.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmRecordWindow.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

// Asks for one of six answers about a named player and sends the one shown pressed. The stored
// preference drives the display: a click on an answer writes it, and ShowChoice then reads it back
// through ShownButton, presses the matching button, sets the description and notes the choice that
// the send button will use. An answer clicked is therefore kept even if the window is cancelled.
// Measure and Arrange work out the same layout separately, so a change of spacing in one has to be
// made in the other.
constexpr GmVoteAnswer kAnswers[GM_VOTE_ANSWERS] = {
    {77613, 77614, 2}, {77610, 77611, 1}, {77617, 77618, 4},
    {77608, 77609, 0}, {83740, 83741, 5}, {77615, 77616, 3},
};
// The inverse of the choice column above: choice 2 belongs to button 0 and choice 3 to button 5,
// so entries 2 and 3 here are 0 and 5. Reordering the answers means redoing this table as well.
constexpr uint32_t kChoiceButtons[GM_VOTE_ANSWERS] = {3, 1, 0, 5, 2, 4};
// Third goes by the value 3, not by the place: this answer is button 5, the last one.
constexpr uint32_t kThirdChoice = 3;
constexpr uint32_t kFirstButton = 0;

constexpr uint32_t kQuestionText = 77607;
constexpr uint32_t kThirdTip = 77612;
constexpr uint32_t kCancelText = 24;
constexpr uint32_t kSendText = 77606;
constexpr uint32_t kTextStyle = 768;
constexpr uint32_t kAnswerStyle = 0x10300;
constexpr uint32_t kCancelStyle = 0x8B00;
constexpr uint32_t kSendStyle = 0x8300;
constexpr uint32_t kButtonProcFlags = 2;
constexpr uint32_t kIconCell = 1;
constexpr uint32_t kIconSheetFile = 144535;
constexpr float kMinWidth = 450.0f;
constexpr float kIconRoom = 56.0f;
constexpr float kMinDescription = 80.0f;
// Used negated: children are measured with 100000 offered as height, so that only the width limits
// their text.
constexpr float kUnbounded = -100000.0f;

// One sheet shared by the windows of the class; 0 before ClassStartup and after ClassShutdown,
// when Create makes the icon child without a picture.
HFrameImageList g_iconSheet = 0;

// The window, made only for a record with a name.
struct CVote : GmRecordWindow<CVote> {
    static void ClassStartup();
    static void ClassShutdown();
    bool Make(uintptr_t param);
    void Notify(const FrNotifyRecord* n);
    void Arrange(float w, float h);
    bool Answer(const FrMsgRecord* record, uintptr_t arg, void* out);
    // An own copy, because the name is needed again at sending, after the creation record has been
    // read.
    std::u16string name;
    uint32_t shownChoice = 2;
};

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

HFrame Child(const CVote* v, int32_t id) { return FrGetChildById(v->frame, id); }

// The stored answer's button, or the first answer's when that button is
// disabled (only the third answer can be) or the stored value is out of range.
uint32_t ShownButton(const CVote* v)
{
    const uint32_t stored = PrefGetValue(GM_VOTE_PREF);
    const uint32_t button = GmVoteButtonOfChoice(stored);
    if (button >= GM_VOTE_ANSWERS) {
        LogMsg(LOG_LEVEL_WARNING, "GmVote: stored vote choice %u is out of range 0-5; the first answer is shown", stored);
        return kFirstButton;
    }
    // The button itself is asked, so this works only after Create has made the answers and
    // disabled the one not allowed. A stored 3 leads to button 5; if that is disabled the result
    // is 0, whose choice is 2.
    const HFrame frame = Child(v, int32_t(button));
    if (frame != 0 && FrIsEnabled(frame) == 0) {
        ED_ASSERT_MSG(stored == kThirdChoice, "GmVote: a disabled answer other than the third");
        return kFirstButton;
    }
    return button;
}

void ShowChoice(CVote* v)
{
    const uint32_t button = ShownButton(v);
    v->shownChoice = kAnswers[button].choice;
    for (uint32_t i = 0; i < GM_VOTE_ANSWERS; ++i)
        if (const HFrame b = Child(v, int32_t(i)); b != 0) FrSendMsg(b, CTL_BTN_MSG_SET_CHECK, i == button ? 1 : 0, nullptr);
    if (const HFrame d = Child(v, GM_VOTE_CHILD_DESCRIPTION); d != 0)
        FrSendMsg(d, CTL_TEXTML_MSG_SET_TEXT, Ptr(TextEncodeId(kAnswers[button].description)), nullptr);
}

void Create(CVote* v, const GmVoteParam* p)
{
    const HFrame frame = v->frame;
    v->name.assign(p->name, std::char_traits<char16_t>::length(p->name));
    if (g_iconSheet != 0) {
        const CtlImageListCell cell{g_iconSheet, int32_t(kIconCell)};
        FrCreate(frame, 0, GM_VOTE_CHILD_ICON, CtlImageListProc, Ptr(&cell), nullptr);
    } else {
        FrCreate(frame, 0, GM_VOTE_CHILD_ICON, CtlImageListProc, 0, nullptr);
    }
    // Room for the tag, the name and the terminator: a name of 12 units needs 10 for the tag, 12
    // for itself and 1 for the end, 23 of the 28 given.
    std::u16string quoted(v->name.size() + 16, u'\0');
    GmVoteQuotedName(v->name.c_str(), quoted.data(), uint32_t(quoted.size()));
    const TextParam name = TextParam::String(7, quoted.c_str());
    FrCreate(frame, kTextStyle, GM_VOTE_CHILD_QUESTION, CtlTextMlProc, Ptr(TextEncodeIdPairs(kQuestionText, &name, 1)), nullptr);
    for (uint32_t i = 0; i < GM_VOTE_ANSWERS; ++i) {
        const HFrame b = UiCtlBtnCreate(frame, kAnswerStyle, int32_t(i), kAnswers[i].caption);
        if (kAnswers[i].choice == kThirdChoice && p->thirdAllowed == 0) {
            FrEnable(b, 0);
            const EncodedText tip = TextEncodeId(kThirdTip);
            FrSetTip(b, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
            const float offset[2] = {0, 0};
            FrSetTipParams(b, FR_TIP_REF_LEFT | FR_TIP_REF_TOP, FR_TIP_ALIGN_BOTTOM | FR_TIP_ALIGN_RIGHT, offset);
        }
    }
    FrCreate(frame, kTextStyle, GM_VOTE_CHILD_DESCRIPTION, CtlTextMlProc, Ptr(TextEncodeId(1)), nullptr);
    for (const HFrame b : {UiCtlBtnCreate(frame, kCancelStyle, GM_VOTE_CHILD_CANCEL, kCancelText),
                           UiCtlBtnCreate(frame, kSendStyle, GM_VOTE_CHILD_SEND, kSendText)})
        FrSetProcFlags(b, UiCtlBtnProc, kButtonProcFlags, 0);
    // Comes last: it needs the buttons with their enabled state, and the description child, which
    // gets its answer's text here.
    ShowChoice(v);
}

void CVote::Notify(const FrNotifyRecord* n)
{
    CVote* const v = this;
    if (n->code != CTL_BTN_CLICKED) return;
    if (n->childId >= 0 && n->childId < int32_t(GM_VOTE_ANSWERS)) {
        // The preference has to be written before ShowChoice, which reads it back instead of
        // taking the clicked id.
        PrefSetValue(GM_VOTE_PREF, kAnswers[n->childId].choice);
        ShowChoice(v);
        return;
    }
    if (n->childId == GM_VOTE_CHILD_CANCEL) {
        FrDestroy(v->frame);
        return;
    }
    if (n->childId == GM_VOTE_CHILD_SEND) {
        // The choice shown pressed is the one sent: with the third answer
        // disabled a stored 3 is shown as the first answer, and that is what
        // the player confirms.
        CharCliSendVote(v->name.c_str(), v->shownChoice);
        // The window goes last, because name and shownChoice belong to it.
        FrDestroy(v->frame);
    }
}

void CVote::Arrange(float w, float h)
{
    const CVote* const v = this;
    // s, half the font height, is the unit of the gaps. It is taken from the question's font, or
    // from the window's own when there is no question, the same way as in Measure.
    const HFrame anyChild = Child(v, GM_VOTE_CHILD_QUESTION);
    const float s = (anyChild != 0 ? FrGetFontHeight(anyChild) : FrGetFontHeight(v->frame)) / 2;
    float rect[4] = {0, 0, w, h};
    if (const HFrame icon = Child(v, GM_VOTE_CHILD_ICON); icon != 0) {
        MarginsPlace(icon, MARGINS_CENTRE | MARGINS_LEFT | MARGINS_TAKE_WIDTH, rect, nullptr);
        MarginsInset(MARGINS_LEFT, rect, 2 * s);
    }
    constexpr uint32_t kRow = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
    if (const HFrame text = Child(v, GM_VOTE_CHILD_QUESTION); text != 0) MarginsPlace(text, kRow, rect, nullptr);
    MarginsInset(MARGINS_TOP, rect, s);
    for (uint32_t i = 0; i < GM_VOTE_ANSWERS; ++i) {
        MarginsInset(MARGINS_TOP, rect, s);
        if (const HFrame b = Child(v, int32_t(i)); b != 0) MarginsPlace(b, kRow, rect, nullptr);
    }
    MarginsInset(MARGINS_TOP, rect, s);
    if (const HFrame d = Child(v, GM_VOTE_CHILD_DESCRIPTION); d != 0) MarginsPlace(d, kRow, rect, nullptr);
    // The vertical gaps add up to 9 * s: one after the question, one before each of the six
    // answers, one before and one after the description. Measure allows the same 9; with a font
    // height of 16 that is 72.
    MarginsInset(MARGINS_TOP, rect, s);
    constexpr uint32_t kCorner = MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH;
    // The cancel button takes the right corner and its width leaves the rectangle, so the send
    // button ends up to its left with a gap of s.
    if (const HFrame c = Child(v, GM_VOTE_CHILD_CANCEL); c != 0) MarginsPlace(c, kCorner, rect, nullptr);
    MarginsInset(MARGINS_RIGHT, rect, s);
    if (const HFrame send = Child(v, GM_VOTE_CHILD_SEND); send != 0) MarginsPlace(send, kCorner, rect, nullptr);
}

void MeasureChild(const CVote* v, int32_t id, float width, float* out)
{
    out[0] = out[1] = 0;
    if (const HFrame f = Child(v, id); f != 0) {
        const float offered[2] = {width, -kUnbounded};
        FrMeasure(f, offered, out);
    }
}

void Measure(const CVote* v, const FrMeasureMsg* m)
{
    if (m == nullptr || m->size == nullptr) return;
    const HFrame anyChild = Child(v, GM_VOTE_CHILD_QUESTION);
    const float s = (anyChild != 0 ? FrGetFontHeight(anyChild) : FrGetFontHeight(v->frame)) / 2;
    float width = kMinWidth;
    float size[2];
    float height = 0;
    for (uint32_t i = 0; i < GM_VOTE_ANSWERS; ++i) {
        MeasureChild(v, int32_t(i), m->width, size);
        width = std::max(width, size[0] + 4 * s);
        height += size[1] + s;
    }
    float cancel[2], send[2];
    MeasureChild(v, GM_VOTE_CHILD_CANCEL, m->width, cancel);
    MeasureChild(v, GM_VOTE_CHILD_SEND, m->width, send);
    width = std::max(width, cancel[0] + send[0] + s);
    // The width is final from here on, and must be before the texts are measured, as their height
    // depends on where lines break. With s at 8 and nothing wider than 450, width becomes 514 and
    // textWidth 442.
    width += s + kIconRoom;
    const float textWidth = width - kIconRoom - 2 * s;
    MeasureChild(v, GM_VOTE_CHILD_QUESTION, textWidth, size);
    height += size[1] + s;
    MeasureChild(v, GM_VOTE_CHILD_DESCRIPTION, textWidth, size);
    height += std::max(size[1], kMinDescription);
    height += 2 * s + send[1];
    m->size[0] = width;
    m->size[1] = height;
}

} // namespace

const GmVoteAnswer& GmVoteGetAnswer(uint32_t button)
{
    ED_ASSERT_MSG(button < GM_VOTE_ANSWERS, "GmVote: no such answer");
    return kAnswers[button < GM_VOTE_ANSWERS ? button : 0];
}

uint32_t GmVoteButtonOfChoice(uint32_t choice) { return choice < GM_VOTE_ANSWERS ? kChoiceButtons[choice] : GM_VOTE_ANSWERS; }

// Writes the name behind a tag holding its length, cut to fit out and always terminated. The name
// Rook gets a tag with 4; with a capacity of 8 just the tag's first seven characters fit. The
// length is that of the whole name even when it is cut.
void GmVoteQuotedName(const char16_t* name, char16_t* out, uint32_t capacity)
{
    ED_ASSERT_MSG(name != nullptr && out != nullptr && capacity > 0, "GmVote: no name or room");
    const uint32_t length = uint32_t(std::char_traits<char16_t>::length(name));
    char head[24];
    const int headLength = std::snprintf(head, sizeof head, "<quote=%u>", unsigned(length));
    uint32_t at = 0;
    for (int i = 0; i < headLength && at + 1 < capacity; ++i) out[at++] = char16_t(head[i]);
    for (uint32_t i = 0; i < length && at + 1 < capacity; ++i) out[at++] = name[i];
    out[at] = 0;
}

namespace {

void CVote::ClassStartup()
{
    const uint32_t cell[2] = {64, 64};
    const uint32_t sheet[2] = {256, 64};
    char16_t name[8] = {};
    FileIdName(kIconSheetFile, name);
    g_iconSheet = FrImageListCreate(ImgFormat(0), 7, 18, cell, sheet, name, 3);
}

void CVote::ClassShutdown()
{
    HandleCloseSafe(g_iconSheet);
    g_iconSheet = 0;
}

bool CVote::Make(uintptr_t param)
{
    const auto* p = reinterpret_cast<const GmVoteParam*>(param);
    ED_ASSERT_MSG(p != nullptr && p->name != nullptr, "GmVote: opened without a name");
    // Needed besides the assertion, as Create reads the name at once. Just a null name is refused;
    // an empty one passes.
    if (p == nullptr || p->name == nullptr) return false;
    Create(this, p);
    return true;
}

// Its measure ends here, without the base.
bool CVote::Answer(const FrMsgRecord* record, uintptr_t arg, void*)
{
    if (record->message != FR_MSG_MEASURE) return false;
    Measure(this, reinterpret_cast<const FrMeasureMsg*>(arg));
    return true;
}

} // namespace

uint32_t VoteWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Row 56 of the window registry names this procedure; the param given to GmViewOpenWindow for
    // that row is what Make reads as a GmVoteParam.
    return CtlInstance<CVote>::Proc(record, arg, out);
}

// The matrix-card dialog: the card as a 10 x 10 grid with row digits and
// column letters, the three asked cells marked 1-3, and the answer typed or
// entered with a keypad whose digit order is shuffled at every layout.
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/ActLoginInt.h"
#include "Products/Kv/Ui/UiChLayout.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Asks for the answer to a three-cell challenge on a card and hands it to the parent. The address
// of the three cell indices goes from MatrixDlg to Grid, which copies them on attach and then
// marks the cells by message. Keypad reports digits and the clear button to MatrixDlg, which keeps
// the answer in the edit field alone: it reads the field, appends and writes it back. Typed and
// keypad input thus share one state, and UpdateSubmit enables the submit button from the field's
// length. The same arrangement code serves both measuring and placing the dialog's children.
enum : int32_t {
    kTitle = 0,
    kCancel = 1,
    kSubmit = 2,
    kAnswer = 3,
    kHint = 4,
    kGrid = 5,
    kKeypad = 6,
};

enum : uint32_t {
    kCellPlain = 0,
    kCellHeading = 1,
    kCellAsked = 2,
};
// Cell messages: the character (a code unit) of a heading or an asked cell.
enum : uint32_t {
    kCellMsgHeading = 64,
    kCellMsgAsked = 65,
};
// Indexed by a cell's kind, so the order has to follow the kCell values. Red is in the lowest byte
// and alpha in the highest: 0x7F00FF00 is green 255 with alpha 127.
constexpr uint32_t kCellColours[3] = {0, 0x7F0000FF, 0x7F00FF00};   // none, (255, 0, 0, 127), (0, 255, 0, 127)
constexpr uint32_t kCellArt = 282827;
// Follows the digit buttons, whose ids are the digits 0 to 9 themselves.
constexpr uint32_t kClearButton = 10;

// Wraps one character as encoded text, the form in which the text and button controls here take
// their captions.
EncodedText CharText(char16_t c)
{
    const char16_t text[2] = {c, 0};
    return TextEncodeIdArgs(8, 7, static_cast<const char16_t*>(text), 0);
}

// A grid cell ------------------------------------------------------------------------------

HFrameImageList g_cellArt = 0;

class GridCell : public CtlInstanceOps {
public:
    // Changed by the two cell messages; a cell that gets neither stays plain and has no colour
    // behind it.
    uint32_t kind = kCellPlain;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    // One image list serves all the cells, so it belongs to the class and not to a cell. While the
    // handle is 0, OnBuildContent leaves the art out.
    static void ClassStartup()
    {
        UiCtlArtMakeList(&g_cellArt, kCellArt, 32, 32, 32, 32, 1, "ActMatrixCard: cell art made twice");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_cellArt); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            // The caption child starts without text and has id 0, by which the cell messages below
            // find it.
            return CtlAfterBase(record, arg, out, result,
                                [this] { FrCreate(frame, 0x9080, 0, CtlTextProc, 0, nullptr); });
        case kCellMsgHeading:
        case kCellMsgAsked:
            kind = record->message == kCellMsgHeading ? kCellHeading : kCellAsked;
            if (const HFrame text = FrGetChildById(frame, 0)) CtlTextSetText(text, CharText(char16_t(arg)));
            // The colour is chosen from kind when the content is built, so a new kind needs a
            // rebuild to show.
            FrInvalidate(frame);
            *result = 0;
            return true;
        default: return false;
        }
    }

    void OnBuildContent(uintptr_t arg) override
    {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (build == nullptr) return;
        // The colour goes into layer 0 and the art into layer 1, each added when its bit is set in
        // the mask. The plain entry of the colour table is not drawn.
        if (kind != kCellPlain && (build->layers & 1u) != 0)
            CtlAddSolid(frame, build->client, kCellColours[kind], 0, nullptr);
        if ((build->layers & 2u) != 0 && g_cellArt != 0)
            FrAddImageListItem(frame, build->client, g_cellArt, 0, 1, nullptr);
    }
};

uint32_t GridCellProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<GridCell>::Proc(record, arg, out);
}

// The card grid: a frame list of 100 cells, ten to a row from the top.
void GridLayout(const HFrame* entries, uint32_t count, const FrClientSizeMsg* size)
{
    const float w = size->width / 10, h = size->height / 10;
    for (uint32_t i = 0; i < count; ++i) {
        // Vertical positions count up from the lower edge, so the row is subtracted from the
        // height. On a 320 by 320 grid entry 23 is column 3 of row 2: x is 96 and y is 320 - 32 *
        // 3 = 224.
        const float pos[2] = {w * float(i % 10), size->height - h * float(i / 10 + 1)};
        const float dim[2] = {w, h};
        FrSetPos(entries[i], pos, dim);
    }
}

class Grid : public CtlInstanceOps {
public:
    uint32_t challenge[3] = {};
    // Stays false when the grid is created without a challenge; the headings then appear but no
    // cell is marked.
    bool haveChallenge = false;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlFrameListProc; }

    void OnAttach(const uintptr_t* param) override
    {
        if (param == nullptr || *param == 0) return;
        // The address holds during the creation only, so the three indices are copied.
        std::memcpy(challenge, reinterpret_cast<const uint32_t*>(*param), sizeof challenge);
        haveChallenge = true;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] { Build(); });
    }

private:
    void Build()
    {
        const HFrame self = frame;
        // Replaces the list's own layout with GridLayout, which places entries by their position
        // in the list. The cells are therefore added in the order of their ids, row by row.
        FrSendMsg(self, CTL_FRAMELIST_MSG_LAYOUT_FN, reinterpret_cast<uintptr_t>(&GridLayout), nullptr);
        for (int32_t r = 0; r < 10; ++r)
            for (int32_t c = 0; c < 10; ++c) CtlFrameListAddFrame(self, 256, 10 * r + c, GridCellProc, 0);
        // Adding cells may end with the grid itself gone, so it is checked before the members are
        // read again.
        if (FrIsValid(self) == 0) return;
        // Row r has its heading in column 0, at id 10 * r, and column c in row 0, at id c. The
        // digits 1-9 and letters A-I leave 81 cells for the card; the corner, id 0, stays blank.
        for (int32_t r = 1; r <= 9; ++r)
            if (const HFrame cell = FrGetChildById(self, 10 * r)) FrSendMsg(cell, kCellMsgHeading, u'0' + r, nullptr);
        for (int32_t c = 1; c <= 9; ++c)
            if (const HFrame cell = FrGetChildById(self, c)) FrSendMsg(cell, kCellMsgHeading, u'A' + c - 1, nullptr);
        if (!haveChallenge) return;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t index = challenge[k];
            // The indices come from the server: one off the card marks nothing.
            if (index >= ACT_MATRIX_CELLS) {
                LogMsg(LOG_LEVEL_WARNING, "ActMatrixCard: challenge cell %u is off the card (0-80)", index);
                // The other cells keep their numbers: if the second index is off the card, the
                // marks are 1 and 3.
                continue;
            }
            // The index counts nine cells to a row, the id ten with the headings. Index 13 is 13 /
            // 9 = 1 and 13 % 9 = 4, so row 2 and column 5: id 25, under the letter E. The two
            // added ones keep a mark off the headings.
            const int32_t id = int32_t(10 * (index / 9 + 1) + index % 9 + 1);
            // The mark is the place in the challenge, 1 to 3. If an index occurs twice, the later
            // number replaces the earlier one in the cell.
            if (const HFrame cell = FrGetChildById(self, id)) FrSendMsg(cell, kCellMsgAsked, u'1' + k, nullptr);
        }
    }
};

uint32_t GridProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Grid>::Proc(record, arg, out);
}

// The keypad -------------------------------------------------------------------------------

class Keypad : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [&] {
            const HFrame self = frame;
            for (uint32_t d = 0; d < 10; ++d) {
                // The id is the digit, so a click is reported by the right digit wherever the
                // shuffle puts the button.
                const HFrame b = FrCreate(self, 0x8000, int32_t(d), UiCtlBtnProc, 0, nullptr);
                if (FrIsValid(b) != 0) CtlButtonSetText(b, CharText(char16_t(u'0' + d)));
            }
            const HFrame clear = FrCreate(self, 0x8000, kClearButton, UiCtlBtnProc, 0, nullptr);
            if (FrIsValid(clear) != 0) CtlButtonSetText(clear, TextEncodeId(61655));
        });
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (msg == nullptr) return;
        // The distance from one button to the next: a button of 32 and a gap of half a font
        // height, 40 for a font height of 16.
        const float step = FrGetFontHeight(frame) / 2 + 32;
        const float height = msg->height;
        uint32_t slots[10];
        // The order is drawn here and not stored, so a new client size also moves the digits.
        ActMatrixShuffle(slots);
        for (uint32_t d = 0; d < 10; ++d) {
            const uint32_t s = slots[d];
            // Slots run three to a row from the top. With a step of 40, slot 5 is column 2 of row
            // 1: x is 80 and y is 80 less than the height.
            const float pos[2] = {step * float(s % 3), height - step * float(s / 3 + 1)};
            const float size[2] = {32, 32};
            if (const HFrame b = FrGetChildById(frame, int32_t(d))) FrSetPos(b, pos, size);
        }
        // The tenth digit slot takes the first place of the last row; the clear button covers the
        // other two. With a step of 40 it starts at 40 and is 72 wide, ending at 112 like the
        // third column.
        const float pos[2] = {step, height - 4 * step};
        const float size[2] = {32 + step, 32};
        if (const HFrame b = FrGetChildById(frame, kClearButton)) FrSetPos(b, pos, size);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (msg != nullptr && msg->size != nullptr) ActMatrixKeypadSize(FrGetFontHeight(frame), msg->size);
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n->code != CTL_BTN_CLICKED) return;
        // Code 6 carries the digit, code 7 asks for the answer to be cleared.
        if (n->childId >= 0 && n->childId <= 9) FrNotifyParent(frame, 6, uintptr_t(n->childId), 0);
        else if (n->childId == int32_t(kClearButton)) FrNotifyParent(frame, 7, kClearButton, 0);
    }
};

uint32_t KeypadProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Keypad>::Proc(record, arg, out);
}

// The dialog -------------------------------------------------------------------------------

class MatrixDlg : public CtlInstanceOps {
public:
    // Handed on to the grid in Build and then dropped.
    uintptr_t challenge = 0;   // valid during the creation only

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override
    {
        if (param != nullptr) challenge = *param;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] {
            Build();
            challenge = 0;
        });
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        const HFrame self = frame;
        switch (n->childId) {
        case kKeypad:
            // Codes 6 and 7 have a meaning per sender: from the keypad a digit and a clear, from
            // this dialog to its parent a cancel and an answer.
            if (n->code == 6 && n->arg <= 9) {
                char16_t answer[ACT_MATRIX_ANSWER_CHARS + 2] = {};
                const uint32_t length = ReadAnswer(answer);
                // A full answer ignores further digits. Below the limit the digit lands at the
                // last answer position at most, and the closing zero right after it still fits the
                // buffer.
                if (length < ACT_MATRIX_ANSWER_CHARS) {
                    answer[length] = char16_t(u'0' + n->arg);
                    answer[length + 1] = 0;
                    if (const HFrame edit = FrGetChildById(self, kAnswer)) CtlEditSetText(edit, answer);
                }
                UpdateSubmit();
            } else if (n->code == 7) {
                if (const HFrame edit = FrGetChildById(self, kAnswer)) CtlEditSetText(edit, u"");
                UpdateSubmit();
            }
            break;
        case kAnswer:
            if (n->code == CTL_EDIT_CHANGED) UpdateSubmit();
            break;
        case kSubmit:
            if (n->code == CTL_BTN_CLICKED) {
                char16_t answer[ACT_MATRIX_ANSWER_CHARS + 2] = {};
                ReadAnswer(answer);
                // The answer lies on this stack, so the parent has to use or copy it before the
                // call returns.
                FrNotifyParent(self, 7, reinterpret_cast<uintptr_t>(answer), 0);
                // The parent may close the dialog in reply, so the frame is checked before the
                // field is emptied for another try.
                if (FrIsValid(self) == 0) return;
                if (const HFrame edit = FrGetChildById(self, kAnswer)) CtlEditSetText(edit, u"");
                UpdateSubmit();
            }
            break;
        case kCancel:
            if (n->code == CTL_BTN_CLICKED) FrNotifyParent(self, 6, 0, 0);
            break;
        default: break;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Arrange(r, t); });
    }

    void OnMeasure(uintptr_t arg) override
    {
        // The arrangement's size, 120 and half a font height wider, two font
        // heights higher.
        if (!MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Arrange(r, t); })) return;
        float* const size = reinterpret_cast<const FrMeasureMsg*>(arg)->size;
        const float g = FrGetFontHeight(frame) / 2;
        // A font height of 16 gives 128 more in width and 32 more in height.
        size[0] = size[0] + 120 + g;
        size[1] = size[1] + 4 * g;
    }

private:
    void Build()
    {
        const HFrame self = frame;
        const HFrame title =
            FrCreate(self, 0x100, kTitle, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(58760)), nullptr);
        if (FrIsValid(title) != 0) FrSetFont(title, 7);
        ActLoginButton(self, 0x8100, kCancel, 24);
        const HFrame submit = ActLoginButton(self, 0x8100, kSubmit, 31);
        const HFrame edit = FrCreate(self, 0x400100, kAnswer, UiCtlEditProc, 0, nullptr);
        // The same count that ReadAnswer passes when it reads the field; the two have to change
        // together.
        if (FrIsValid(edit) != 0) FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, ACT_MATRIX_ANSWER_CHARS + 1, nullptr);
        FrCreate(self, 0x100, kHint, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(58761)), nullptr);
        // The grid copies the indices while it is being created, so the address need not outlive
        // this call. A challenge of 0 gives a card without marks.
        FrCreate(self, 0x300, kGrid, GridProc, challenge, nullptr);
        FrCreate(self, 0x300, kKeypad, KeypadProc, 0, nullptr);
        if (FrIsValid(self) == 0) return;
        // The field starts empty, and UpdateSubmit does not run until something changes it.
        if (FrIsValid(submit) != 0) FrEnable(submit, 0);
    }

    // Needs a zeroed buffer of at least ACT_MATRIX_ANSWER_CHARS + 1 units: without an edit field
    // nothing is read and the result is 0.
    uint32_t ReadAnswer(char16_t* answer)
    {
        if (const HFrame edit = FrGetChildById(frame, kAnswer))
            CtlEditGetText(edit, ACT_MATRIX_ANSWER_CHARS + 1, answer);
        // Cuts a longer text to the answer's length and gives the loop below a certain end.
        answer[ACT_MATRIX_ANSWER_CHARS] = 0;
        uint32_t n = 0;
        while (answer[n] != 0) ++n;
        return n;
    }

    void UpdateSubmit()
    {
        const HFrame edit = FrGetChildById(frame, kAnswer);
        const uint32_t length = edit != 0 ? CtlEditGetLength(edit) : 0;
        // One character is enough to enable the button; the length of a complete answer is not
        // checked here.
        if (const HFrame b = FrGetChildById(frame, kSubmit)) FrEnable(b, length != 0 ? 1 : 0);
    }

    // Places (total null) or measures (total accumulates) the children.
    void Arrange(float* rect, float* total)
    {
        const float g = FrGetFontHeight(frame) / 2;
        // The same rect and total go by pointer through all the steps below and carry the
        // arrangement from one to the next, so the order of the calls is part of the layout.
        auto inset = [&](uint32_t flags) {
            MarginsLayInset(flags, rect, g, total);
        };
        auto place = [&](int32_t id, uint32_t flags, MarginsSpec* margins) {
            MarginsLay(FrGetChildById(frame, id), flags, rect, total, margins);
        };
        inset(MARGINS_LEFT);
        place(kTitle, 276, nullptr);
        inset(MARGINS_TOP);
        // At 256 by 256 GridLayout makes cells of 25.6 units a side.
        MarginsSpec grid{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, 256, 256, 0, 0, 0, 0};
        place(kGrid, 148, &grid);
        inset(MARGINS_LEFT);
        MarginsSpec button{MARGINS_SPEC_WIDTH, 120, 0, 0, 0, 0, 0};
        place(kCancel, 261, &button);
        // MarginsLay takes the spec by a pointer it may write through, so this button gets its own
        // and does not depend on what the call above left in the first.
        MarginsSpec button2{MARGINS_SPEC_WIDTH, 120, 0, 0, 0, 0, 0};
        place(kSubmit, 261, &button2);
        inset(MARGINS_BOTTOM);
        place(kKeypad, 259, nullptr);
        MarginsSpec answer{MARGINS_SPEC_WIDTH, 120, 0, 0, 0, 0, 0};
        place(kAnswer, 261, &answer);
        place(kHint, 261, nullptr);
    }
};

} // namespace

// The result is indexed by digit: slots[d] is the place of digit d, with each place used once.
// Whatever the array held before is overwritten.
void ActMatrixShuffle(uint32_t slots[10])
{
    for (uint32_t i = 0; i < 10; ++i) slots[i] = i;
    // Fisher-Yates: every order equally likely, every digit reaches every slot.
    for (uint32_t i = 9; i > 0; --i) {
        // The bound is i + 1 so that an entry may be swapped with itself; leaving i out would
        // force every digit away from its starting place.
        const uint32_t j = uint32_t(RandomRange(0, int32_t(i) + 1));
        const uint32_t t = slots[i];
        slots[i] = slots[j];
        slots[j] = t;
    }
}

// Three columns with two gaps by four rows with three gaps, 112 by 152 for a font height of 16.
// The button size of 32 and the gap are repeated in Keypad::OnClientSize and have to match it.
void ActMatrixKeypadSize(float fontHeight, float* size)
{
    const float g = fontHeight / 2;
    size[0] = 2 * g + 96;
    size[1] = 3 * g + 128;
}

// The creation parameter is the address of three cell indices, each 0 to 80 counted along the
// rows, or 0 for none. The parent hears code 6 on cancel and code 7 with the address of the
// zero-ended answer on submit.
uint32_t ActMatrixCardProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<MatrixDlg>::Proc(record, arg, out);
}

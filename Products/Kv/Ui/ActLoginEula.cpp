// The licence dialog: the agreement text of the account's territory in the
// player's text language, one line control per laid-out line in a view,
// and the accept and decline buttons.
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Text/ConstEula.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/ActLoginInt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Shows an agreement text and reports the player's choice to the parent. EulaDlg makes its
// children on creation, then loads the file that territory and language select; a loaded text with
// nothing in it leaves the accept button disabled. A new client size measures the text again and
// replaces the line controls, which hold pointers into the loaded text and not copies, so the text
// has to stay loaded while lines are drawn. A change of the text set releases the file, loads
// again and asks for a new size.
enum : int32_t {
    kTitle = 0,
    kText = 1,
    kAccept = 2,
    kDecline = 3,
};

// Units kept free beside the lines.
constexpr float kLineMargin = 20;

// A line: its characters inside the dialog's text and its laid-out rectangle.
struct EulaLine {
    const char16_t* start;
    uint32_t count;
    float rect[4];
};

class LineCtl : public CtlInstanceOps {
public:
    EulaLine line{};

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override
    {
        if (param == nullptr || *param == 0) return;
        // The record lives on the stack of FillLines, so it is copied here; the characters behind
        // start are not.
        line = *reinterpret_cast<const EulaLine*>(*param);
        ED_ASSERT_MSG(line.rect[0] <= line.rect[2] && line.rect[1] <= line.rect[3], "ActDlgEula: an inverted line");
    }

    void OnBuildContent(uintptr_t arg) override
    {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        // A blank line has a count of 0: it adds no text but still takes up its height through
        // OnMeasure.
        if (build == nullptr || (build->layers & (1u << FR_LAYER_TEXT)) == 0 || line.count == 0) return;
        FrAddText(frame, line.start, int32_t(line.count), build->client, FR_TEXT_ONE_LINE, -1, 0, 0, nullptr, nullptr,
                  FR_LAYER_TEXT);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (msg == nullptr || msg->size == nullptr) return;
        msg->size[0] = line.rect[2] - line.rect[0];
        // A rectangle from (0, 40) to (300, 56) measures 300 by 18: the width as laid out, the
        // height with 2 units added.
        msg->size[1] = line.rect[3] - line.rect[1] + 2;
    }
};

uint32_t LineProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<LineCtl>::Proc(record, arg, out);
}

class EulaDlg : public CtlInstanceOps {
public:
    uint32_t territory = 0;
    HFile file = nullptr;
    const char16_t* text = nullptr;
    uint32_t length = 0;
    // The value of the agreement's table row, sent to the parent with an acceptance.
    uint32_t version = 0;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override
    {
        const uintptr_t value = param != nullptr ? *param : 0;
        ED_ASSERT_MSG(value < CONST_EULA_COUNT, "ActDlgEula: territory above 6");
        // A number outside the table falls back to territory 0, so that Load looks up an existing
        // row.
        territory = uint32_t(value < CONST_EULA_COUNT ? value : 0);
    }

    void OnDetach() override { Release(); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] { Build(); });
    }

    void OnTextSetChanged(uintptr_t) override
    {
        // Release has to come first: Load overwrites file and text, and the old handle would be
        // lost.
        Release();
        Load();
        FrInvalidateSize(frame);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (msg != nullptr) FillLines(msg->width);
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n->code != CTL_BTN_CLICKED || (n->childId != kAccept && n->childId != kDecline)) return;
        const HFrame self = frame;
        // Both buttons are disabled before the parent is told, so that a quick second click does
        // not send another answer.
        if (const HFrame b = FrGetChildById(self, kAccept)) FrEnable(b, 0);
        if (const HFrame b = FrGetChildById(self, kDecline)) FrEnable(b, 0);
        if (n->childId == kAccept) FrNotifyParent(self, 6, version, 0);
        else FrNotifyParent(self, 7, 0, 0);
    }

private:
    void Build()
    {
        const HFrame self = frame;
        const HFrame title =
            FrCreate(self, 0, kTitle, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(82)), u"TxtTitle");
        if (FrIsValid(title) != 0) FrSetFont(title, 8);
        const HFrame view = FrCreate(self, 0x8000, kText, UiCtlViewProc, 0, u"TxtEula");
        if (FrIsValid(view) != 0) CtlViewSetContent(view, 0, CtlFrameListProc, 0);
        ActLoginButton(self, 0x9000, kAccept, 83, u"BtnAccept");
        ActLoginButton(self, 0x8800, kDecline, 84, u"BtnDecline");
        // The frame may be gone once the children are made; the steps below need it alive, and
        // Load writes to members.
        if (FrIsValid(self) == 0) return;
        FrApplyForm(self, u"ActDlgEula");
        FrRegisterMsg(self, FR_MSG_TEXT_SET);
        // Load comes after the buttons are made because it finds the accept button by its id to
        // set its state.
        Load();
    }

    void Load()
    {
        const ConstEulaRecord* const row = ConstGetEula(territory);
        version = row->value;
        const uint32_t language = TextGetLanguage();
        // A language number past the row's files takes the file at index 0.
        const char16_t* const name = row->files[language < CONST_EULA_FILE_COUNT ? language : 0];
        uint32_t error = 0;
        file = FileOpen(name, FILE_OPEN_READ, &error);
        if (file == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "ActDlgEula: the agreement of territory %u cannot be opened (error %u)", territory, error);
            return;
        }
        text = FileLoadText(file, &length);
        // The text begins with its byte-order mark; nothing after it is no text.
        const bool empty = text == nullptr || length <= 1;
        if (const HFrame b = FrGetChildById(frame, kAccept)) FrEnable(b, empty ? 0 : 1);
    }

    void Release()
    {
        if (file != nullptr) {
            // The text is unloaded through the file it came from, so this has to happen before the
            // handle is closed.
            if (text != nullptr) FileUnload(file, text);
            HandleClose(file);
        }
        // With the members cleared, a further call finds nothing to release and FillLines sees
        // that there is no text.
        file = nullptr;
        text = nullptr;
        length = 0;
    }

    void FillLines(float width)
    {
        const HFrame view = FrGetChildById(frame, kText);
        const HFrame list = view != 0 ? CtlViewGetContent(view) : 0;
        if (list == 0) return;
        // The old lines go before the text is checked, so that without a text the list ends up
        // empty.
        FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        if (text == nullptr || length == 0) return;
        const char16_t* start = text;
        uint32_t count = length;
        if (start[0] == 0xFEFF) {
            ++start;
            --count;
        }
        if (count == 0) return;
        // A width of 320 leaves 300 for the text; a width below 20 gives 0 and not a negative
        // number.
        const float lineWidth = width - kLineMargin > 0 ? width - kLineMargin : 0;
        const float rect[4] = {0, 0, lineWidth, 100000.0f};
        TArray<FrTextLine> lines;
        FrTextInfo info{FR_TEXTINFO_LINES, nullptr, nullptr, &lines, nullptr};
        float size[2] = {0, 0};
        FrMeasureText(frame, start, int32_t(count), rect, 0, -1, 0, &info, size);
        for (uint32_t i = 0; i < lines.Count(); ++i) {
            const FrTextLine& l = lines[i];
            EulaLine line{l.start, l.drawn, {l.rect[0], l.rect[1], l.rect[2], l.rect[3]}};
            // An empty line's box may be inverted: it keeps a line's height.
            if (line.rect[2] < line.rect[0]) line.rect[2] = line.rect[0];
            // With a top of 40, a bottom of 38 and a font height of 16 the bottom becomes 56. Both
            // corrections have to precede the creation of the control, as LineCtl::OnAttach
            // asserts the order of the edges.
            if (line.rect[3] < line.rect[1]) line.rect[3] = line.rect[1] + FrGetFontHeight(frame);
            CtlFrameListAddFrame(list, 0, int32_t(i), LineProc, reinterpret_cast<uintptr_t>(&line));
            if (FrIsValid(list) == 0) return;
        }
    }
};

} // namespace

// The creation parameter is the territory number itself, not an address. The parent hears code 6
// with the agreement's version on accept and code 7 on decline.
uint32_t ActDlgEulaProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<EulaDlg>::Proc(record, arg, out);
}

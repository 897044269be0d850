// UiCtlEdit: see the header.
#include "Products/Kv/UiCtl/UiCtlEdit.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Gr/GrBuild.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlIme.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Skins the engine's edit and list controls: the classes here answer the drawing, inset and text
// requests they know and report the rest as unhandled, so the engine controls keep their
// behaviour. CEdit names the engine edit as its base and pushes the edit box procedure on its own
// frame, which brings in CEditBox. CEditBox draws from two materials and an image list that its
// class startup makes, its instances share and its class shutdown releases. The cell of the input
// method's indicator comes from UiCtlEditImeCell, which works from mode and status alone. CList
// does the same job for lists but holds no shared resources.
enum : uint32_t { L = 0, B = 1, R = 2, T = 3 };

constexpr uint32_t kTextColour = 0xFFF0F0F0;
constexpr uint32_t kGrey = 0xFFA0A0A0;
constexpr uint32_t kSelectedText = 0xFFFFEAB8;
constexpr uint32_t kCaretColour = 0xFFF0F0F0;
constexpr uint32_t kSelectionColour = 0x60A096DC;
constexpr uint32_t kMaterialFlags = 0x3E0;
// The title of the input method's reading window.
constexpr uint32_t kReadingTitleId = 42;

// The edit box's class-wide resources, from its class start to the
// framework's shutdown.
HGrMaterial g_caret = nullptr;
// Null stands for "not made" in both materials: ClassStartup asserts it, and Solid takes it as
// nothing to draw.
HGrMaterial g_selection = nullptr;
HFrameImageList g_ime = 0;

// Covers the whole rectangle with one material, in the layer and model the caller's element record
// names.
void Solid(HFrame frame, const float* rect, HGrMaterial material, uint32_t layer, HGrModel* model)
{
    if (material == nullptr) return;
    const float uvSize[2] = {1, 1}, uvOrigin[2] = {0, 0};
    FrAddImage(frame, rect, material, uvSize, uvOrigin, layer, model);
}

// The edit box: the look pushed on the front end's edit, which draws its
// frame, caret, selection and input method indicator from shared materials
// and answers the engine edit's look requests.
class CEditBox : public CtlInstanceOps {
public:
    static void ClassStartup()
    {
        // Startup must not run twice without a shutdown between, or the first pair of handles
        // would be overwritten and never closed.
        ED_ASSERT_MSG(g_caret == nullptr && g_selection == nullptr, "UiCtlEditBox: made twice");
        const uint32_t caret = kCaretColour, selection = kSelectionColour;
        g_caret = GrBuildSolidMaterialEx(&caret, kMaterialFlags, 0);
        g_selection = GrBuildSolidMaterialEx(&selection, kMaterialFlags, 0);
        UiCtlArtMakeList(&g_ime, UI_CTL_EDIT_ART_IME, 17, 17, 128, 128, 24, "UiCtlEditBox: made twice");
    }
    static void ClassShutdown()
    {
        HandleCloseSafe(g_caret);
        HandleCloseSafe(g_selection);
        // Cleared so that a later startup passes its assertion and Solid skips drawing instead of
        // using a closed material.
        g_caret = nullptr;
        g_selection = nullptr;
        UiCtlArtCloseList(&g_ime);
    }

    // The text colour is chosen from the enabled state while the text is drawn, so a change of
    // that state has to cause a redraw.
    void OnEnable(uintptr_t) override { FrInvalidate(frame); }

    // The drawing and the look requests, answered without the base.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        // A true return means answered, with the zero result set above; false leaves the message
        // to the base.
        switch (record->message) {
        case FR_MSG_ELEMENT: return Element(reinterpret_cast<const FrElementRecord*>(arg));
        case FR_MSG_INSETS: {
            auto* const insets = static_cast<float*>(out);
            // The caller supplies room for four floats, filled in the order left, bottom, right,
            // top.
            ED_ASSERT_MSG(insets != nullptr, "UiCtlEditBox: no insets out");
            insets[L] = 6;
            insets[B] = 3;
            insets[R] = 6;
            insets[T] = 3;
            return true;
        }
        case CTL_EDIT_MSG_TEXT_RUN:
            UiCtlArtText(frame, reinterpret_cast<const FrTextRecord*>(arg), FrIsEnabled(frame) != 0 ? kTextColour : kGrey,
                         0, 0, "UiCtlEdit: no text record");
            return true;
        case CTL_EDIT_MSG_WARNING: {
            auto* const warning = static_cast<CtlEditWarning*>(out);
            ED_ASSERT_MSG(warning != nullptr, "UiCtlEditBox: no warning record out");
            // The reading window's look record gets its title as encoded text and the light
            // panel's procedure as its frame.
            warning->text = TextEncodeId(kReadingTitleId);
            warning->proc = UiCtlTipProc;
            return true;
        }
        case CTL_EDIT_MSG_PROCS: {
            auto* const procs = static_cast<CtlEditProcs*>(out);
            ED_ASSERT_MSG(procs != nullptr, "UiCtlEditBox: no procedures out");
            *procs = CtlEditProcs {UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
            return true;
        }
        default:
            return false;
        }
    }

private:
    // Message 1: the parts the box draws itself; the others go to the base.
    bool Element(const FrElementRecord* element)
    {
        // A missing record counts as not handled and goes to the base, unlike the out records
        // above, which are asserted.
        if (element == nullptr) return false;
        switch (element->kind) {
        case 0: {
            // A zero answer to the read-only query means the text can be edited. A focused but
            // read-only box therefore keeps the plain border, so the focus border appears only
            // where typing has an effect.
            const bool editable = UiCtlArtQuery(frame, CTL_EDIT_MSG_READ_ONLY) == 0;
            const uint32_t id = FrHasFocus(frame) != 0 && editable ? UI_CTL_EDIT_ART_FOCUS : UI_CTL_EDIT_ART;
            UiCtlArtBorder(frame, element->rect, id, 32, 16, element->layer, element->model);
            return true;
        }
        case 1:
            Solid(frame, element->rect, g_caret, element->layer, element->model);
            return true;
        // Kind 12 is reported as handled on every path, even when nothing is drawn, so the base
        // never adds an indicator of its own.
        case 12: {
            // The input method's indicator, only on the focused edit.
            if (FrHasFocus(frame) == 0 || g_ime == 0) return true;
            const int32_t cell = UiCtlEditImeCell(EvtGetImeMode(), EvtGetImeStatus());
            // The cell is signed because -1 means no indicator; the test must come before the
            // cast, which would turn -1 into a huge index.
            if (cell >= 0)
                FrAddImageListItem(frame, element->rect, g_ime, uint32_t(cell), element->layer, element->model);
            return true;
        }
        case 13:
            Solid(frame, element->rect, g_selection, element->layer, element->model);
            return true;
        default:
            return false;
        }
    }
};

// The front end's edit: the engine edit with the edit box skin pushed on
// it once the engine edit exists.
class CEdit : public CtlInstanceOps {
public:
    // Messages the class leaves unanswered end in the engine edit named here.
    static void ClassInfo(FrClassInfo* info) { info->base = CtlEditProc; }
    void OnAttach(const uintptr_t*) { FrAddProc(frame, UiCtlEditBoxProc, 0); }
};

// The front end's list: the engine list with bordered rows (element 1), the
// front end's scroll bar, insets and gaps, and its text colours.
class CList : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlListProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_ELEMENT: {
            const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
            // Only row borders, kind 1, are replaced; other kinds and a missing record are left to
            // the engine list.
            if (element == nullptr || element->kind != 1) return false;
            const float* const r = element->rect;
            // The border reaches beyond the row on all sides, further on the right than on the
            // left: a row of 10, 10, 100, 26 gets a border of 7, 9, 105, 27.
            const float grown[4] = {r[L] - 3, r[B] - 1, r[R] + 5, r[T] + 1};
            UiArtAddBorder(frame, grown, element->layer, 1, 0, element->model);
            return true;
        }
        case CTL_LIST_MSG_METRICS: {
            auto* const metrics = static_cast<CtlListMetrics*>(out);
            ED_ASSERT_MSG(metrics != nullptr, "UiCtlList: no metrics out");
            // The list is told which procedure to use for its scroll bar, so the bar matches the
            // one the edit box names in its procedures.
            metrics->barProc = UiCtlScrollProc;
            metrics->insets[0] = 4;
            metrics->insets[1] = 2;
            metrics->insets[2] = 4;
            metrics->insets[3] = 2;
            metrics->rowGap = 2;
            metrics->columnGap = 2;
            return true;
        }
        // The three text messages differ only in colour: the message itself carries the entry's
        // state, so no state is queried here.
        case CTL_LIST_MSG_TEXT:
            Text(arg, kTextColour);
            return true;
        case CTL_LIST_MSG_TEXT_INERT:
            Text(arg, kGrey);
            return true;
        case CTL_LIST_MSG_TEXT_SELECTED:
            Text(arg, kSelectedText);
            return true;
        default:
            return false;
        }
    }

private:
    void Text(uintptr_t arg, uint32_t colour) const
    {
        UiCtlArtText(frame, reinterpret_cast<const FrTextRecord*>(arg), colour, 0, 0x10, "UiCtlList: no text record");
    }
};

} // namespace

// Turns mode and status into a cell number. With a high word of 3, mode 2 gives 3 + 4 = 7 and mode
// 3 gives 3 + 15 = 18. With a zero high word, a status of 1 in mode 4 gives cell 4, and a status
// of 0 gives cell 0 in whatever mode is left.
int32_t UiCtlEditImeCell(uint32_t mode, uint32_t status)
{
    // Tested first, so these two modes give no indicator whatever the status holds, and are not
    // logged either.
    if (mode == 0 || mode == 5) return -1;
    const uint32_t high = status >> 16;
    if (high != 0) {
        if (mode == 2) return int32_t(high + 4);
        if (mode == 3) return int32_t(high + 15);
        // The state comes from the system's input method: an unknown
        // combination draws no indicator instead of ending the program.
        static bool logged = false;
        // The flag is shared by all calls, so one unknown combination silences the warning for
        // later ones, even different ones. Without it each redraw of the indicator could log
        // again.
        if (!logged) {
            logged = true;
            LogMsg(LOG_LEVEL_WARNING, "UiCtlEdit: input method mode %u with status 0x%08x has no indicator", mode, status);
        }
        return -1;
    }
    // Reached only with a zero high word, so just the low word decides between the mode's own cell
    // and cell 0.
    return status != 0 ? int32_t(mode) : 0;
}

uint32_t UiCtlEditProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CEdit>::Proc(record, arg, out);
}

uint32_t UiCtlEditBoxProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CEditBox>::Proc(record, arg, out);
}

uint32_t UiCtlListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CList>::Proc(record, arg, out);
}

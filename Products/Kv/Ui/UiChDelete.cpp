// UiChDelete: the delete prompt.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiChLayout.h"
#include "Products/Kv/Ui/UiChPrompt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// The prompt asks the player to type the character's name before the delete can be confirmed. It
// copies the name when it attaches, builds a text, an edit and two buttons, and starts with the
// delete button disabled. Each change notice from the edit leads to a new comparison of the typed
// text with the stored name, which switches the button. Either button first tells the parent (6
// with the name, or 7) and then destroys the prompt.
constexpr uint32_t kNameChars = 20;

class Delete : public CtlInstanceOps {
public:
    // Zeroed and one element longer than the copy limit, so a name of the full 20 characters still
    // ends in a zero.
    char16_t name[kNameChars + 1] = {};

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefGroupProc; }

    void OnAttach(const uintptr_t* param) override
    {
        ED_ASSERT_MSG(param != nullptr && *param != 0, "UiChDelete: no name");
        const auto* from = reinterpret_cast<const char16_t*>(*param);
        for (uint32_t i = 0; i < kNameChars && from[i] != 0; ++i) name[i] = from[i];
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message != FR_MSG_CREATED) return false;
        return CtlAfterBase(record, arg, out, result, [this] { Build(); });
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n->code != 6) return;
        // The parent's handler may destroy the prompt, and this object with it, so after a
        // notification only locals are used.
        const HFrame self = frame;
        switch (n->childId) {
        case UI_CHDELETE_EDIT: Update(); break;
        case UI_CHDELETE_DELETE: {
            // The parent gets a copy on the stack; a pointer to the member would dangle if its
            // handler destroyed the prompt before it finished reading.
            char16_t copy[kNameChars + 1];
            std::memcpy(copy, name, sizeof copy);
            FrNotifyParent(self, 6, reinterpret_cast<uintptr_t>(copy), 0);
            if (FrIsValid(self) != 0) FrDestroy(self);
            break;
        }
        case UI_CHDELETE_CANCEL:
            FrNotifyParent(self, 7, 0, 0);
            if (FrIsValid(self) != 0) FrDestroy(self);
            break;
        default: break;
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (msg == nullptr || msg->width == 0 || msg->height == 0) return;
        float rect[4] = {0, 0, msg->width, msg->height};
        const float font = FrGetFontHeight(frame);
        // The placements share one rect, so the order of the calls below decides the order on
        // screen.
        auto place = [&](int32_t id, uint32_t flags, MarginsSpec* margins) {
            MarginsLay(FrGetChildById(frame, id), flags, rect, nullptr, margins);
        };
        place(UI_CHDELETE_TEXT, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, nullptr);
        MarginsInset(MARGINS_TOP, rect, font);
        place(UI_CHDELETE_EDIT, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, nullptr);
        MarginsInset(MARGINS_TOP, rect, font);
        float tallest = 0;
        // Cancel comes first and takes the right edge; Delete is laid in the width that is left.
        for (const int32_t id : {UI_CHDELETE_CANCEL, UI_CHDELETE_DELETE}) {
            MarginsSpec margins{MARGINS_SPEC_WIDTH_AT_LEAST, 120, 0, 0, 0, 0, 0};
            place(id, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, &margins);
            tallest = std::max(tallest, margins.resultHeight);
        }
        MarginsInset(MARGINS_BOTTOM, rect, tallest);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (msg != nullptr && msg->size != nullptr) UiChDeleteMeasure(frame, msg->size);
    }

private:
    void Build()
    {
        const HFrame self = frame;
        FrSetFont(self, 8);
        FrCreate(self, 0x300, UI_CHDELETE_TEXT, CtlTextProc,
                 reinterpret_cast<uintptr_t>(TextEncodeIdArgs(469, 7, static_cast<const char16_t*>(name), 0)),
                 nullptr);
        const HFrame edit = FrCreate(self, 0xB300, UI_CHDELETE_EDIT, UiCtlEditProc, 0, nullptr);
        const HFrame del = UiChButton(self, 0x9300, UI_CHDELETE_DELETE, 448);
        UiChButton(self, 0x8B00, UI_CHDELETE_CANCEL, 24);
        // A creation can end the prompt, so its frame is checked before the children are touched.
        if (FrIsValid(self) == 0) return;
        // Nothing is typed yet, so there is no match; Update enables the button later.
        if (FrIsValid(del) != 0) FrEnable(del, 0);
        if (FrIsValid(edit) != 0) FrSetFocus(edit);
    }

    void Update()
    {
        const HFrame edit = FrGetChildById(frame, UI_CHDELETE_EDIT);
        const HFrame del = FrGetChildById(frame, UI_CHDELETE_DELETE);
        if (edit == 0 || del == 0) return;
        uint32_t length = 0;
        FrSendMsg(edit, CTL_EDIT_MSG_GET_LENGTH, 0, &length);
        // One element more than the length holds the terminator: 5 typed characters need 6
        // elements, and an empty edit still gets 1.
        std::vector<char16_t> typed(length + 1, 0);
        CtlEditGetText(edit, length + 1, typed.data());
        typed[length] = 0;
        GmNameNormalize(typed.data());
        // Both strings are built up to their first zero, so leftovers behind a text shortened by
        // the normalizing do not count. The typed text is normalized, while the stored name is
        // compared as it was handed in.
        FrEnable(del, std::u16string(typed.data()) == std::u16string(name) ? 1 : 0);
    }
};

} // namespace

uint32_t UiChDeleteProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Delete>::Proc(record, arg, out);
}

HFrame UiChDeleteOpen(HFrame parent, const char16_t* name)
{
    return UiChOpenPrompt(parent, UI_CHDELETE_CHILD, UiChDeleteProc, name);
}

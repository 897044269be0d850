// TemplatesList: the template list, its folder and template entries, the
// template tooltip and the wait panel shown while a folder tree is read.
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInsets.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiFolded.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Templates/TemplatesHelpers.h"
#include "Products/Kv/Windows/Templates/TemplatesWindows.h"

namespace {

// Entry messages.
enum : uint32_t {
    kEntryDeselect = 64,
    kEntrySelect = 65,
    kEntryIsFolder = 66,     // out: uint32_t
    kEntryCopyName = 67,     // out: std::u16string
    // The word does two jobs: TemplatesListCompare sorts by it, and OpenFolder takes a folder's
    // index from it. For a file entry it is the invalid flag, so a template's index has to be
    // taken from its child id instead.
    kEntryWord = 68,         // out: the folder index, or the invalid flag
    kEntryAgent = 69,        // arg: agent id
};
// Entry notifications (relayed by the frame list).
constexpr uint32_t kEntryPressed = 7, kEntryDouble = 8, kEntryResort = 9;
// The selecting list's own notifications.
constexpr uint32_t kListEntryNotify = 6, kListLetGo = 7, kListSelected = 8;

enum : int32_t { kListView = 0, kListPath = 1, kListWait = 2 };
enum : int32_t { kEntryIcon = 0, kEntryText = 1, kEntrySelection = 2 };
// Cell numbers in the icon sheet. Their order has to match the order of the pictures in the art.
enum : int32_t { kCellFolder = 0, kCellUp = 1, kCellTemplate = 2 };

constexpr uint32_t kViewStyle = 0x8200, kPathStyle = 0x300, kPathFont = 3, kEntryTextStyle = 0x8300;
constexpr uint32_t kWaitStyle = 0x80, kTipSummaryStyle = 0xA80;
constexpr uint32_t kIconFormat = 17, kIconOp = 7, kIconFlags = 384, kIconCells = 3;
// The indent is the 16 wide icon plus a gap of 4. The least height of 20 is the icon's top of 4
// plus its size of 16, so a one-line entry does not cut the icon off.
constexpr float kEntryIndent = 20, kEntryMinHeight = 20, kIconSize = 16, kIconTop = 4, kTipWide = 250;
constexpr uint32_t kTextLiteral = 8;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Asks an entry for one of its uint32_t answers. out starts at 0, so an entry that writes nothing
// reads as 0.
uint32_t Word(HFrame entry, uint32_t message)
{
    uint32_t out = 0;
    FrSendMsg(entry, message, 0, &out);
    return out;
}

// Gets the CopyName of an entry, which for a folder is the whole path below the root and not the
// short name on screen.
std::u16string NameOf(HFrame entry)
{
    std::u16string name;
    FrSendMsg(entry, kEntryCopyName, 0, &name);
    return name;
}

// One image list serves both entry classes. ClassStartup and ClassShutdown count its users, so it
// is created for the first class and closed with the last.
HFrameImageList g_entryIcons = 0;
uint32_t g_entryIconUsers = 0;

// The entries ---------------------------------------------------------------------------------

// Both entry classes: an icon, the name and the selection border as
// children; the file entry adds the agent and the validity.
class CTplEntry : public CtlInstanceOps {
public:
    uint32_t selected = 0;
    // The template's or folder's index in the store, taken from the creation parameter. Folder
    // index 0 stands for "..".
    uint32_t index = 0;
    // The character the template is checked against. While it is 0, no check is made and the entry
    // counts as valid.
    uint32_t agent = 0;
    uint32_t invalid = 0;

    static void ClassStartup()
    {
        if (g_entryIconUsers++ != 0) return;
        const uint32_t cell[2] = {16, 16}, sheet[2] = {64, 16};
        g_entryIcons = FrImageListCreate(ImgFormat(kIconFormat), kIconOp, kIconFlags, cell, sheet,
                                         UiCtlArtName(TEMPLATES_ENTRY_ICON_ART).text, kIconCells);
    }
    static void ClassShutdown()
    {
        // The test for 0 comes before the decrement, so one shutdown too many cannot wrap the
        // unsigned count and keep the list from being created again.
        if (g_entryIconUsers == 0 || --g_entryIconUsers != 0) return;
        if (g_entryIcons != 0) HandleClose(g_entryIcons);
        g_entryIcons = 0;
    }

    virtual bool IsFolder() const = 0;
    virtual std::u16string DisplayName() const = 0;
    virtual std::u16string CopyName() const = 0;
    virtual int32_t Cell() const = 0;
    virtual uint32_t WordAnswer() const = 0;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // Creates the three children. The index is stored first because Cell() and DisplayName() of
    // the derived class read it, and Colour() comes last because it sends to the text child made
    // here.
    void Build(const uintptr_t* param)
    {
        index = param != nullptr ? uint32_t(*param) : 0;
        // This is a local whose address goes into FrCreate, so the pointer is good only while
        // Build runs.
        const CtlImageListCell icons = {g_entryIcons, Cell()};
        const HFrame icon = FrCreate(frame, 0, kEntryIcon, CtlImageListProc, Ptr(&icons), nullptr);
        FrSetMouseFlags(icon, 0, ~0u);
        const HFrame text = FrCreate(frame, kEntryTextStyle, kEntryText, CtlTextProc, 0, nullptr);
        FrSetMouseFlags(text, 0, ~0u);
        FrSetOrder(FrCreate(frame, 0, kEntrySelection, GmCtlSelectionProc, 0, nullptr), -1);
        CtlTextSetText(text, TextEncodeIdArgs(kTextLiteral, 7, DisplayName().c_str(), 0));
        Colour();
    }

    // Picks one of four colours. Invalid outranks normal, and selection chooses the variant within
    // each pair. It has to run again after a change of selected or invalid, as nothing else
    // repaints the name.
    void Colour() const
    {
        uint32_t colour = selected != 0 ? TEMPLATES_COLOUR_SELECTED : TEMPLATES_COLOUR_NORMAL;
        if (invalid != 0) colour = selected != 0 ? TEMPLATES_COLOUR_INVALID_SELECTED : TEMPLATES_COLOUR_INVALID;
        FrSendMsg(Child(kEntryText), CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
    }

    void SetSelected(uint32_t on)
    {
        // on has to differ from the present state, so selecting and letting go must alternate.
        // Sending kEntrySelect to an entry that is already selected trips this assert.
        ED_ASSERT_MSG(selected != on, "TemplatesList: an entry selected or let go twice");
        selected = on;
        FrSendMsg(Child(kEntrySelection), GM_CTL_SELECTION_MSG_SELECTED, on, nullptr);
        Colour();
    }

    // Reports presses of button 0 that are over the entry. A double click sends kEntryPressed
    // first and kEntryDouble second.
    void OnMouseDown(uintptr_t arg) override
    {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        if (mouse == nullptr || mouse->over == 0 || mouse->button != 0) return;
        // The parent may destroy this entry while it handles the press. The handle is therefore
        // kept in a local, and the second notification goes out only if that frame is still valid.
        const HFrame self = frame;
        FrNotifyParent(self, kEntryPressed, 0, 0);
        if (FrIsValid(self) != 0 && (mouse->doubleClick & 1) != 0) FrNotifyParent(self, kEntryDouble, 1, 0);
    }
    void OnMouseOver(uintptr_t entered) override
    {
        FrSendMsg(Child(kEntrySelection), GM_CTL_SELECTION_MSG_HOVER, entered != 0 ? 1 : 0, nullptr);
    }
    void OnQueryInsets(float* insets) override
    {
        CtlSetInsets(insets, 1, 0, 1, 2);
    }
    // The text is measured in the width left after the indent, and the indent is added back.
    // Offered 200, the text gets 180; if it needs 150 by 14, the entry answers 170 by 20. An offer
    // narrower than the indent becomes 0 rather than negative.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        float text[2] = {};
        const float offer[2] = {m->width > kEntryIndent ? m->width - kEntryIndent : 0, m->height};
        FrMeasure(Child(kEntryText), offer, text);
        m->size[0] = text[0] + kEntryIndent;
        m->size[1] = text[1] > kEntryMinHeight ? text[1] : kEntryMinHeight;
    }
    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        // Taken before MarginsInset narrows r below, so that the selection border spans the icon
        // as well as the text.
        const float whole[2] = {r[2], r[3]};
        const float at[2] = {0, 0};
        FrSetPos(Child(kEntrySelection), at, whole);
        // The icon from (x, y + 4) to (x + 16, y + 20).
        const float iconAt[2] = {0, kIconTop}, iconSize[2] = {kIconSize, kIconSize};
        FrSetPos(Child(kEntryIcon), iconAt, iconSize);
        MarginsInset(MARGINS_LEFT, r, kEntryIndent);
        MarginsPlace(Child(kEntryText), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }

    // The entry messages; false for the others.
    bool OnEntryMsg(uint32_t message, uintptr_t arg, void* out)
    {
        switch (message) {
        case kEntryDeselect: SetSelected(0); return true;
        case kEntrySelect: SetSelected(1); return true;
        case kEntryIsFolder:
            if (out != nullptr) *static_cast<uint32_t*>(out) = IsFolder() ? 1 : 0;
            return true;
        case kEntryCopyName:
            // out carries no type of its own: the sender must pass a std::u16string here and a
            // uint32_t for the other two questions, as NameOf and Word do.
            if (out != nullptr) *static_cast<std::u16string*>(out) = CopyName();
            return true;
        case kEntryWord:
            if (out != nullptr) *static_cast<uint32_t*>(out) = WordAnswer();
            return true;
        case kEntryAgent: SetAgent(uint32_t(arg)); return true;
        default: return false;
        }
    }

    // Folder entries keep this empty version, since they have no validity to check; the agent
    // message still counts as handled for them.
    virtual void SetAgent(uint32_t) {}
};

class CTplFolderEntry : public CTplEntry {
public:
    bool IsFolder() const override { return true; }
    std::u16string CopyName() const override { return index == 0 ? u".." : AcctCliGetTemplateFolderName(index); }
    // Shows the last part of the path: "a\b" becomes "b", and a name without a backslash, ".."
    // included, stays whole.
    std::u16string DisplayName() const override
    {
        const std::u16string path = CopyName();
        const size_t at = path.rfind(u'\\');
        return at == std::u16string::npos ? path : path.substr(at + 1);
    }
    int32_t Cell() const override { return index == 0 ? kCellUp : kCellFolder; }
    uint32_t WordAnswer() const override { return index; }
    void OnAttach(const uintptr_t* param) override { Build(param); }
};

class CTplFileEntry : public CTplEntry {
public:
    bool IsFolder() const override { return false; }
    std::u16string CopyName() const override { return AcctCliGetTemplateName(index); }
    std::u16string DisplayName() const override { return CopyName(); }
    int32_t Cell() const override { return kCellTemplate; }
    // Answers the validity, not the index, so that TemplatesListCompare can put usable templates
    // first.
    uint32_t WordAnswer() const override { return invalid; }

    void OnAttach(const uintptr_t* param) override
    {
        Build(param);
        // No agent has arrived yet at this point, so the entry starts as valid. The real check
        // follows when AddTemplate sends kEntryAgent after the creation.
        invalid = Invalid() ? 1 : 0;
        Colour();
        SetTip();
        FrRegisterMsg(frame, UI_MSG_TEMPLATE_REPLACED);
        FrRegisterMsg(frame, UI_MSG_PROFESSION_BITS);
    }

    // A template is invalid when it cannot be read from the store or when the check for the agent
    // refuses it. The || keeps a template that failed to decode from reaching the check.
    bool Invalid() const
    {
        if (agent == 0) return false;
        uint32_t code = ACCTCLI_CODE_DONE;
        switch (AcctCliGetTemplateKind(index)) {
        case TEMPLATE_KIND_EQUIP: {
            EquipTemplate equip = {};
            return AcctCliGetEquipmentTemplate(index, &equip, &code) == 0 ||
                   TemplatesCheckEquipment(agent, &equip, nullptr, nullptr) == 0;
        }
        case TEMPLATE_KIND_SKILL: {
            SkillTemplate skills = {};
            return AcctCliGetSkillTemplate(index, &skills, &code) == 0 || TemplatesCheckSkills(agent, &skills, nullptr) == 0;
        }
        default: ED_FAIL("TemplatesList: a template of no known kind"); return true;
        }
    }

    // Runs the check again and does nothing further when the answer is unchanged, which saves a
    // needless sort. The new flag is stored before the parent is told, because the sort asks the
    // entry for it through kEntryWord.
    void Revalidate()
    {
        const uint32_t now = Invalid() ? 1 : 0;
        if (now == invalid) return;
        invalid = now;
        Colour();
        FrNotifyParent(frame, kEntryResort, 0, 0);
    }

    void SetTip() const
    {
        // The order is the one CTplTip reads: index first, agent second. The pair holds the agent
        // of this moment, so SetAgent has to set the tip again after a change.
        const uint32_t data[2] = {index, agent};
        FrSetTip(frame, 0, TemplatesTipProc, data, sizeof(data));
    }

    void SetAgent(uint32_t a) override
    {
        if (a == agent) return;
        agent = a;
        Revalidate();
        if (FrIsValid(frame) != 0) SetTip();
    }

    void OnClientSize(uintptr_t arg) override
    {
        CTplEntry::OnClientSize(arg);
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        // An entry exactly 250 wide already counts as wide and gets the offset of 250; at 249 the
        // offset is 0.
        const bool wide = size->width >= kTipWide;
        const float offset[2] = {wide ? kTipWide : 0.0f, 0};
        FrSetTipParams(frame, wide ? 3 : 5, 10, offset);
    }

    // UI messages reach each registered entry, so each one picks out its own: a replaced template
    // by index, changed professions by agent. Both can turn a usable template invalid or the
    // reverse.
    void OnUiMsg(uint32_t message, uintptr_t arg)
    {
        if (message == UI_MSG_TEMPLATE_REPLACED && FrUiArg<UI_MSG_TEMPLATE_REPLACED>(arg) == index) {
            Revalidate();
        } else if (message == UI_MSG_PROFESSION_BITS) {
            const auto* const bits = FrUiArg<UI_MSG_PROFESSION_BITS>(arg);
            if (bits != nullptr && bits->agent == agent) Revalidate();
        }
    }
};

// The list ------------------------------------------------------------------------------------

class CTplList : public CtlInstanceOps {
public:
    // The shown folder, with a backslash at both ends: "\" is the root and "\a\b\" a folder two
    // levels down. Other methods rely on this form: a size of 1 means the root, and OpenFolder
    // cuts off the last part by its backslashes.
    std::u16string path = u"\\";
    std::u16string reselect;   // "t" or "f" and the name of the entry a reload selects again
    uint32_t agent = 0;
    // TEMPLATE_KIND_NONE means that nothing is shown; Reload then returns at once and added
    // templates are ignored.
    uint32_t kind = TEMPLATE_KIND_NONE;

    void OnAttach(const uintptr_t*) override
    {
        const HFrame line = FrCreate(frame, kPathStyle, kListPath, CtlTextProc, 0, nullptr);
        FrSetFont(line, kPathFont);
        const CtlViewFrameDesc content = {0, CtlFrameListSelProc, 0};
        const HFrame view = FrCreate(frame, kViewStyle, kListView, UiCtlViewProc, Ptr(&content), nullptr);
        if (const HFrame list = CtlViewGetContent(view)) {
            FrAddProc(list, UiCtlPanelProc, 0);
            // The sort function is set before any entry is added, so that the entries are placed
            // by it from the start.
            FrSendMsg(list, CTL_FRAMELIST_MSG_SORT_FN, Ptr(reinterpret_cast<const void*>(&TemplatesListCompare)), nullptr);
        }
        FrRegisterMsg(frame, UI_MSG_TEMPLATE_ADDED);
        FrRegisterMsg(frame, UI_MSG_TEMPLATE_REMOVED);
        FrRegisterMsg(frame, UI_MSG_TEMPLATES_LISTED);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame List() const { return CtlViewGetContent(Child(kListView)); }
    // Finds an entry by its child id, 0 when there is none. The low bit of an id tells the type
    // and the rest is the index: template 7 has id 15, folder 7 has id 14, and ".." has id 0. This
    // keeps a template and a folder with the same index apart.
    HFrame Entry(int32_t id) const
    {
        HFrame entry = 0;
        FrSendMsg(List(), CTL_FRAMELIST_MSG_FRAME, uint32_t(id), &entry);
        return entry;
    }
    const char16_t* StorePath() const { return TemplatesStorePath(path.c_str()); }

    void SetKind(uint32_t k)
    {
        // This check relies on TEMPLATE_KIND_NONE being the highest kind value.
        ED_ASSERT_MSG(k <= TEMPLATE_KIND_NONE, "TemplatesList: no such template kind");
        if (k == kind) return;
        kind = k;
        // The wait panel was created for the old kind, and Reload makes a new one only when none
        // exists. Without this the panel of the old kind would stay. The path is kept across a
        // change of kind.
        if (const HFrame wait = Child(kListWait)) FrDestroy(wait);
        if (k == TEMPLATE_KIND_NONE) FrSendMsg(List(), CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        else Reload();
    }

    void Reload()
    {
        if (kind == TEMPLATE_KIND_NONE) return;
        const HFrame self = frame;
        // Reading the tree again gives its templates and folders new
        // indices: the selection is remembered by its name to be found again.
        reselect.clear();
        int32_t id = 0;
        // The letter keeps a template and a folder of the same name apart: a selected template "x"
        // is remembered as "tx", a folder "x" as "fx". The ".." entry, id 0, is left out, as its
        // id does not change with a reload.
        if (CtlFrameListGetSelection(List(), &id) != 0 && id != 0) reselect = std::u16string(id & 1 ? u"t" : u"f") + NameOf(Entry(id));
        AcctCliUnloadTemplates(kind);
        AcctCliLoadTemplates(kind);
        // The unload and load calls may lead to this frame being destroyed. The test uses the
        // local handle, so that no member is touched if the list is gone.
        if (FrIsValid(self) == 0) return;
        SetPathLine();
        // The tree may be ready at once or later. When it is not, the old entries stay in place
        // under the wait panel and reselect is kept until UI_MSG_TEMPLATES_LISTED brings the
        // rebuild.
        if (AcctCliAreTemplatesLoaded(kind) != 0) {
            Rebuild();
        } else if (Child(kListWait) == 0) {
            // The kind, then a 0 that CTplWait insists on.
            const uint32_t words[2] = {kind, 0};
            FrSetOrder(FrCreate(frame, kWaitStyle, kListWait, TemplatesWaitProc, Ptr(words), nullptr), 1);
            FrRequestLayout(frame);
        }
    }

    void SetPathLine() const
    {
        char16_t folder[TEMPLATES_PATH_CHARS] = {};
        AcctCliGetTemplateFolderPath(kind, folder);
        // Joins two literal texts into one line: the folder the kind is stored in, then the path
        // inside it.
        CtlTextSetText(Child(kListPath), TextAppendIdArgs(TextEncodeIdArgs(kTextLiteral, 7, folder, 0), kTextLiteral, 7,
                                                          path.c_str(), 0));
    }

    HFrame AddEntry(int32_t id, FrProc proc, uint32_t index)
    {
        HFrame entry = 0;
        const CtlFrameListAdd add = {0, id, proc, index};
        FrSendMsg(List(), CTL_FRAMELIST_MSG_ADD, Ptr(&add), &entry);
        return entry;
    }

    void AddTemplate(uint32_t index)
    {
        ED_ASSERT_MSG(Entry(int32_t(2 * index + 1)) == 0, "TemplatesList: a template listed twice");
        const HFrame entry = AddEntry(int32_t(2 * index + 1), TemplatesFileEntryProc, index);
        // Sent after the entry exists, because this is what starts its first real check. If the
        // template turns out invalid, the entry asks to be sorted again during this call.
        if (entry != 0 && FrIsValid(entry) != 0) FrSendMsg(entry, kEntryAgent, agent, nullptr);
    }

    // Fills the list anew from the loaded tree: "..", the subfolders, the templates, then the
    // selection. The selection's id has to be read before the clear, which removes it together
    // with the entries.
    void Rebuild()
    {
        ED_ASSERT_MSG(kind != TEMPLATE_KIND_NONE && AcctCliAreTemplatesLoaded(kind) != 0,
                      "TemplatesList: a rebuild without a read folder tree");
        const HFrame list = List();
        int32_t remembered = 0;
        if (CtlFrameListGetSelection(list, &remembered) == 0) remembered = 0;
        FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        // The root has no parent folder, so ".." appears only when the path is longer than the
        // single backslash.
        if (path.size() > 1) AddEntry(0, TemplatesFolderEntryProc, 0);
        // StorePath answers a pointer into path. The copy keeps the text steady while the loops
        // send messages.
        const std::u16string store = StorePath();
        // The cursor holds the last index found and moves on to the next one with each call.
        // Starting from 0 works because index 0 belongs to no stored template or folder.
        uint32_t cursor = 0;
        while (AcctCliNextTemplateFolder(kind, store.c_str(), &cursor) != 0)
            AddEntry(int32_t(2 * cursor), TemplatesFolderEntryProc, cursor);
        cursor = 0;
        while (AcctCliNextTemplateInFolder(kind, store.c_str(), &cursor) != 0) AddTemplate(cursor);
        // After a reload the remembered id may belong to another entry, so the name decides. If
        // template "x" had index 3 (id 7) and now has 5 (id 11), the search sets remembered to 11.
        if (!reselect.empty()) {
            for (HFrame e = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); e != 0; e = FrGetRelated(list, FR_REL_NEXT_CREATED, e)) {
                const int32_t id = FrGetChildId(e);
                if (id != 0 && std::u16string(id & 1 ? u"t" : u"f") + NameOf(e) == reselect) remembered = id;
            }
            reselect.clear();
        }
        // The remembered entry may be gone, for example after a change of folder. With nothing
        // remembered the id is 0, so ".." is selected inside a subfolder and nothing at the root.
        if (Entry(remembered) != 0) FrSendMsg(list, CTL_FRAMELIST_MSG_SEL_SET, uint32_t(remembered), nullptr);
    }

    TemplatesListSelection Selection() const
    {
        int32_t id = 0;
        // {0, 1} means no selection, as no template has index 0. It differs from {0, 0}, which is
        // the ".." entry.
        if (CtlFrameListGetSelection(List(), &id) == 0) return {0, 1};
        return {uint32_t(id) / 2, uint32_t(id) & 1};
    }

    void Select(const TemplatesListSelection* s)
    {
        if (s == nullptr) return;
        // {0, 1} asks for no selection, and {0, 0} means ".." only below the root. A request for
        // an entry that is not in the shown folder clears the selection too.
        const bool none = s->index == 0 && (s->isTemplate != 0 || path.size() == 1);
        const int32_t id = int32_t(2 * s->index + (s->isTemplate != 0 ? 1 : 0));
        if (none || Entry(id) == 0) FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_CLEAR, 0, nullptr);
        else FrSendMsg(List(), CTL_FRAMELIST_MSG_SEL_SET, uint32_t(id), nullptr);
    }

    void OpenFolder(HFrame entry)
    {
        if (entry == 0) return;
        // Index and name are read before anything changes, because Rebuild clears the list and
        // this entry with it.
        const uint32_t index = Word(entry, kEntryWord);
        const std::u16string name = NameOf(entry);
        if (index != 0) {
            // A folder's name is its whole path from the root, so it replaces the path instead of
            // being appended: "a\b" gives "\a\b\".
            path = u"\\" + name + u"\\";
        } else {
            // Goes up one level: "\a\b\" loses its last backslash, the one before "b" is found at
            // 2, and the resize to 3 leaves "\a\". At the root the string would become empty and
            // the assert would fire.
            path.pop_back();
            const size_t at = path.rfind(u'\\');
            ED_ASSERT_MSG(at != std::u16string::npos, "TemplatesList: \"..\" above the root");
            path.resize(at + 1);
        }
        SetPathLine();
        if (kind != TEMPLATE_KIND_NONE && AcctCliAreTemplatesLoaded(kind) != 0) Rebuild();  // else the read's end rebuilds
        // Index 0, which no template has, tells the parent that no template is selected in the new
        // folder.
        FrNotifyParent(frame, TEMPLATES_LIST_LET_GO, 0, 0);
    }

    // Answers 1 when the caller has to deal with the selection itself and 0 when a folder was
    // opened here. No selection also gives 1, since Selection() then answers {0, 1}; the caller
    // has to look at the index.
    uint32_t Open()
    {
        const TemplatesListSelection s = Selection();
        if (s.isTemplate != 0) return 1;
        OpenFolder(Entry(int32_t(2 * s.index)));
        return 0;
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != kListView) return;
        if (note->code == kListEntryNotify) {
            const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
            if (entry == nullptr) return;
            if (entry->code == kEntryDouble) {
                if ((entry->childId & 1) != 0) FrNotifyParent(frame, TEMPLATES_LIST_ACTIVATED, uint32_t(entry->childId), 0);
                else OpenFolder(entry->frame);
            } else if (entry->code == kEntryResort) {
                // Has the list place the entry again under TemplatesListCompare, because its
                // validity word changed.
                FrSendMsg(List(), CTL_FRAMELIST_MSG_REPLACE, uint32_t(entry->childId), nullptr);
            }
        } else if (note->code == kListLetGo) {
            const uint32_t id = uint32_t(note->arg);
            // Letting go of a folder is not passed on: the parent hears here about templates
            // alone.
            if ((id & 1) != 0) FrNotifyParent(frame, TEMPLATES_LIST_LET_GO, id / 2, 0);
        } else if (note->code == kListSelected) {
            const uint32_t id = uint32_t(note->arg);
            // The parent receives a pointer to this local, so it has to copy the values if it
            // needs them after the notification.
            const TemplatesListSelection s = {id / 2, id & 1};
            FrNotifyParent(frame, TEMPLATES_LIST_SELECTED, Ptr(&s), 0);
        }
    }

    void OnUiMsg(uint32_t message, uintptr_t arg)
    {
        switch (message) {
        case UI_MSG_TEMPLATE_ADDED: {
            // Only a template directly in the shown folder gets an entry:
            // one saved elsewhere would otherwise show up in the wrong
            // folder until the next rebuild.
            const uint32_t index = FrUiArg<UI_MSG_TEMPLATE_ADDED>(arg);
            if (kind == TEMPLATE_KIND_NONE || AcctCliGetTemplateKind(index) != kind || index == 0) return;
            // Tests membership by stepping from the index before it. For template 7 the cursor
            // starts at 6: if the next template in this folder is 7, it belongs here; if the
            // answer is 9 or none, it does not. Index 0 was turned away above, so the subtraction
            // cannot wrap.
            uint32_t cursor = index - 1;
            if (AcctCliNextTemplateInFolder(kind, StorePath(), &cursor) == 0 || cursor != index) return;
            // The entry may exist already, for example from a rebuild that found the template
            // first; AddTemplate would assert on it.
            if (Entry(int32_t(2 * index + 1)) == 0) AddTemplate(index);
            return;
        }
        case UI_MSG_TEMPLATE_REMOVED: {
            const uint32_t id = 2 * FrUiArg<UI_MSG_TEMPLATE_REMOVED>(arg) + 1;
            if (Entry(int32_t(id)) != 0) FrSendMsg(List(), CTL_FRAMELIST_MSG_REMOVE, id, nullptr);
            return;
        }
        case UI_MSG_TEMPLATES_LISTED:
            // The end of a read for the other kind does not concern this list, and Rebuild asserts
            // that the tree is loaded.
            if (FrUiArg<UI_MSG_TEMPLATES_LISTED>(arg) != kind || AcctCliAreTemplatesLoaded(kind) == 0) return;
            if (const HFrame wait = Child(kListWait)) FrFadeAlpha(wait, 1, 1.0f, 0.0f, 0.25f);
            Rebuild();
            return;
        default: return;
        }
    }

    // One routine serves both measuring and placing, so the two cannot drift apart. The steps use
    // up r from the top: half a line of space, the path line, another half line, and the view gets
    // the rest.
    void Lay(float* r, float* total)
    {
        const float half = FrGetFontHeight(frame) / 2;
        MarginsLayInset(MARGINS_TOP, r, half, total);
        MarginsLay(Child(kListPath), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, total);
        MarginsLayInset(MARGINS_TOP, r, half, total);
        // The wait panel lies over the view's area and takes no room of its own, so it is left out
        // of the measured total. It works on a copy of r, which keeps the rectangle whole for the
        // view below.
        if (total == nullptr) {
            if (const HFrame wait = Child(kListWait)) {
                float over[4] = {r[0], r[1], r[2], r[3]};
                MarginsPlace(wait, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, over, nullptr);
            }
        }
        MarginsLay(Child(kListView), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, total);
    }
    void OnClientSize(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_CLIENT_SIZE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
    void OnMeasure(uintptr_t arg) override
    {
        MarginsLayMessage(FR_MSG_MEASURE, arg, [this](float* r, float* t) { Lay(r, t); });
    }
};

// The tooltip and the wait panel --------------------------------------------------------------

class CTplTip : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override
    {
        // The parameter holds the address of the two words that CTplFileEntry::SetTip handed over.
        const auto* const data = param != nullptr ? reinterpret_cast<const uint32_t*>(*param) : nullptr;
        ED_ASSERT_MSG(data != nullptr && data[0] != 0, "TemplatesTip: no template");
        FrSetMouseFlags(frame, 0, ~0u);
        FrAddProc(frame, UiCtlTipProc, 0);
        const HFrame summary = FrCreate(frame, kTipSummaryStyle, 0, TemplatesSummaryProc, 0, nullptr);
        // The agent goes first, so that the summary already knows the character when the
        // template's index arrives.
        FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_AGENT, data[1], nullptr);
        FrSendMsg(summary, TEMPLATES_SUMMARY_MSG_INDEX, data[0], nullptr);
    }
    void OnMeasure(uintptr_t arg) override { UiMeasureChild0(this, reinterpret_cast<const FrMeasureMsg*>(arg)); }
    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (MarginsClientRect(arg, r)) MarginsPlace(FrGetChildById(frame, 0), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
    }
};

class CTplWait : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override
    {
        const auto* const words = param != nullptr ? reinterpret_cast<const uint32_t*>(*param) : nullptr;
        // TEMPLATE_KIND_NONE is refused here: there is nothing to wait for without a kind.
        ED_ASSERT_MSG(words != nullptr && words[0] <= TEMPLATE_KIND_EQUIP && words[1] == 0,
                      "TemplatesWait: no such kind");
        FrAddProc(frame, UiCtlTipProc, 0);
    }
};

} // namespace

// Turns the list's path into the store's form by skipping the leading backslash: "\a\b\" becomes
// "a\b\" and the root becomes an empty string. The answer points into the argument, so it lives no
// longer than that and goes stale when the list's path changes.
const char16_t* TemplatesStorePath(const char16_t* listPath)
{
    if (listPath == nullptr) return u"";
    return listPath[0] == u'\\' ? listPath + 1 : listPath;
}

// Answers 1 when a belongs after b, otherwise 0. Folders come before templates, ".." before other
// folders, usable templates before invalid ones, and names decide the rest.
uint32_t TemplatesListCompare(HFrame a, HFrame b)
{
    const uint32_t folderA = Word(a, kEntryIsFolder), folderB = Word(b, kEntryIsFolder);
    if (folderA != folderB) return folderA != 0 ? 0 : 1;
    const uint32_t wordA = Word(a, kEntryWord), wordB = Word(b, kEntryWord);
    if (folderA != 0) {
        // ".." (folder index 0) first.
        if ((wordA == 0) != (wordB == 0)) return wordA == 0 ? 0 : 1;
    } else if (wordA != wordB) {
        // Usable templates before invalid ones.
        return wordA != 0 ? 1 : 0;
    }
    // Equal names give 0 in both directions, so neither entry asks to go after the other.
    return CtlTextSelectableCompare(NameOf(a).c_str(), NameOf(b).c_str()) > 0 ? 1 : 0;
}

uint32_t TemplatesListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The list's own messages need the instance, so they are looked at only once it is attached;
    // what is not handled here goes on to the general Proc.
    if (CtlAttached(record)) {
        auto* const list = UiCtlInstance<CTplList>::Get(record);
        switch (record->message) {
        case TEMPLATES_LIST_MSG_PATH:
            if (out != nullptr) {
                auto* const text = static_cast<char16_t*>(out);
                // out has to have room for TEMPLATES_PATH_CHARS characters. A longer path is cut
                // to one less, which leaves space for the terminator that copy() does not write.
                const size_t n = list->path.size() < TEMPLATES_PATH_CHARS ? list->path.size() : TEMPLATES_PATH_CHARS - 1;
                list->path.copy(text, n);
                text[n] = 0;
            }
            return 0;
        case TEMPLATES_LIST_MSG_SELECTION:
            if (out != nullptr) *static_cast<TemplatesListSelection*>(out) = list->Selection();
            return 0;
        case TEMPLATES_LIST_MSG_OPEN: {
            // The folder is opened even when the sender passes no out for the answer.
            const uint32_t answer = list->Open();
            if (out != nullptr) *static_cast<uint32_t*>(out) = answer;
            return 0;
        }
        case TEMPLATES_LIST_MSG_RELOAD: list->Reload(); return 0;
        case TEMPLATES_LIST_MSG_SELECT: list->Select(reinterpret_cast<const TemplatesListSelection*>(arg)); return 0;
        case TEMPLATES_LIST_MSG_AGENT: {
            // Stored before the loop so that templates added later get it from AddTemplate. The
            // loop then tells the entries already there, skipping folders by the low bit of their
            // id.
            list->agent = uint32_t(arg);
            const HFrame l = list->List();
            for (HFrame e = FrGetRelated(l, FR_REL_FIRST_CREATED, 0); e != 0; e = FrGetRelated(l, FR_REL_NEXT_CREATED, e))
                if ((FrGetChildId(e) & 1) != 0) FrSendMsg(e, kEntryAgent, arg, nullptr);
            return 0;
        }
        case TEMPLATES_LIST_MSG_KIND: list->SetKind(uint32_t(arg)); return 0;
        case UI_MSG_TEMPLATE_ADDED:
        case UI_MSG_TEMPLATE_REMOVED:
        case UI_MSG_TEMPLATES_LISTED: list->OnUiMsg(record->message, arg); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CTplList>::Proc(record, arg, out);
}

uint32_t TemplatesFolderEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Entry messages are answered before the general Proc sees them; OnEntryMsg returns false for
    // the rest, which then take the usual path.
    if (CtlAttached(record) && UiCtlInstance<CTplFolderEntry>::Get(record)->OnEntryMsg(record->message, arg, out)) return 0;
    return UiCtlInstance<CTplFolderEntry>::Proc(record, arg, out);
}

uint32_t TemplatesFileEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        auto* const entry = UiCtlInstance<CTplFileEntry>::Get(record);
        if (entry->OnEntryMsg(record->message, arg, out)) return 0;
        // Handled apart from OnEntryMsg because only file entries register for these two UI
        // messages.
        if (record->message == UI_MSG_TEMPLATE_REPLACED || record->message == UI_MSG_PROFESSION_BITS) {
            entry->OnUiMsg(record->message, arg);
            return 0;
        }
    }
    return UiCtlInstance<CTplFileEntry>::Proc(record, arg, out);
}

uint32_t TemplatesTipProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CTplTip>::Proc(record, arg, out);
}

uint32_t TemplatesWaitProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CTplWait>::Proc(record, arg, out);
}

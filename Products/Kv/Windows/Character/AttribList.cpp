// AttribList: the attribute list of one agent (the deck builder's): a row
// per attribute with its rank, its name and the buttons that spend and
// refund attribute points. The rows follow the character client's
// broadcasts; nothing is cached.
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInsets.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/UiCtl/GmCharAttrib.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Character/AttribWindows.h"

namespace {

// Shows the attributes of whichever agent the owner names, as a list keyed by attribute number.
// The owner sends ATTRIB_LIST_MSG_AGENT, the list rebuilds itself from the character client, and
// each row passes its agent and attribute on to its buttons and its rank. After that the work is
// split: the list adds, removes or rebuilds rows on broadcasts, while each rank frame listens for
// records itself and redraws its own number.
constexpr uint32_t kViewStyle = 0x8280;
// A list whose owner draws the background itself.
constexpr uint32_t kOwnBackground = 1024;
constexpr uint32_t kNameStyle = 0x28000, kNameColour = 0xFFFFEAB8, kTextEffects = 64;
constexpr uint32_t kNameMouseFlags = 16;
constexpr uint32_t kLevelStyle = 0x29000, kNumber = 4;
constexpr uint32_t kNameTipKind = 0;
constexpr float kRowHeight = 32;

// Looked up on each use instead of stored; gives 0 when the view is absent.
HFrame ListOf(HFrame frame)
{
    const HFrame view = FrGetChildById(frame, 0);
    return view != 0 ? CtlViewGetContent(view) : 0;
}

class CAttribList : public CtlInstanceOps {
public:
    // Zero means no agent: the list is then empty and the attribute and profession broadcasts are
    // ignored.
    uint32_t agent = 0;

    void OnAttach(const uintptr_t*) override
    {
        // This descriptor is a local, so its address is valid only until OnAttach returns.
        const CtlViewFrameDesc content = {0, CtlFrameListProc, 0};
        const HFrame view = FrCreate(frame, kViewStyle, 0, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
        if (FrTestStyle(frame, kOwnBackground) == 0) FrAddProc(view, UiCtlPanelProc, 0);
        // The agent is still 0 at this point, so the list starts empty and is filled when the
        // owner names one.
        Rebuild();
        FrRegisterMsg(frame, UI_MSG_ATTRIB_HIDDEN);
        FrRegisterMsg(frame, UI_MSG_ATTRIB_RECORD);
        FrRegisterMsg(frame, UI_MSG_PROFESSION);
    }

    void Add(HFrame list, uint32_t attribute) const
    {
        // The row gets a pointer to this local, so it must take what it needs while it attaches
        // and not keep the pointer.
        const AttribRowParam param = {agent, attribute};
        // The attribute number becomes the row's id, which HasRow and the remove message rely on
        // to find it.
        CtlFrameListAddFrame(list, 0, int32_t(attribute), AttribListRowProc, reinterpret_cast<uintptr_t>(&param));
    }

    void Rebuild() const
    {
        const HFrame list = ListOf(frame);
        // Clears before the agent is tested, so that switching to agent 0 empties the list.
        FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        if (agent == 0) return;
        // The cursor carries the walk from one call to the next; it starts at 0 and a null record
        // ends the loop.
        uint32_t cursor = 0;
        for (const ChCliAttribRecord* r = CharCliNextAttribute(agent, &cursor); r != nullptr;
             r = CharCliNextAttribute(agent, &cursor))
            Add(list, r->attribute);
    }

    bool HasRow(uint32_t attribute) const
    {
        // Stays 0 when the list has no frame with this id, which is the answer for a missing row.
        HFrame row = 0;
        FrSendMsg(ListOf(frame), CTL_FRAMELIST_MSG_FRAME, attribute, &row);
        return row != 0;
    }

    void OnMessageUi(uint32_t id, uintptr_t arg)
    {
        switch (id) {
        case ATTRIB_LIST_MSG_AGENT:
            // Naming the same agent again does nothing, which spares destroying and remaking the
            // rows.
            if (uint32_t(arg) != agent) {
                agent = uint32_t(arg);
                Rebuild();
            }
            break;
        case UI_MSG_ATTRIB_HIDDEN:
            // The value is the attribute number. A record for another agent, or for an attribute
            // without a row, is passed over.
            if (const auto* m = FrUiArg<UI_MSG_ATTRIB_HIDDEN>(arg); m != nullptr && agent != 0 && m->agent == agent &&
                                                                    HasRow(m->value))
                FrSendMsg(ListOf(frame), CTL_FRAMELIST_MSG_REMOVE, m->value, nullptr);
            break;
        case UI_MSG_ATTRIB_RECORD:
            if (const auto* m = FrUiArg<UI_MSG_ATTRIB_RECORD>(arg);
                m != nullptr && m->record != nullptr && agent != 0 && m->agent == agent) {
                // The attribute comes from the server: a row is made only for an attribute the table knows.
                if (m->record->attribute >= CONST_ATTRIBUTE_COUNT) {
                    // Stopped here with a log line, because the number would otherwise reach
                    // RowParamOf, which asserts the same bound.
                    LogMsg(LOG_LEVEL_WARNING, "AttribList: attribute %u is beyond the table", m->record->attribute);
                } else if (!HasRow(m->record->attribute)) {
                    // Only a missing row is added, which prevents duplicates; an existing row
                    // needs nothing from the list, since its rank frame handles the same
                    // broadcast.
                    Add(ListOf(frame), m->record->attribute);
                }
            }
            break;
        case UI_MSG_PROFESSION:
            // A new profession can change the whole set of attributes, so the rows are all made
            // again.
            if (const auto* m = FrUiArg<UI_MSG_PROFESSION>(arg); m != nullptr && agent != 0 && m->agent == agent)
                Rebuild();
            break;
        default: break;
        }
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        const float offered[2] = {m->width, m->height};
        // The view writes its answer straight into the caller's size, so the list is as large as
        // its view wants to be.
        FrMeasure(FrGetChildById(frame, 0), offered, m->size);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        const float pos[2] = {0, 0}, extent[2] = {size->width, size->height};
        FrSetPos(FrGetChildById(frame, 0), pos, extent);
    }
};

// Unpacks the parameter shared by the row and the rank frame. It is null when either the slot or
// the pointer in it is null, and both callers then return before creating children.
const AttribRowParam* RowParamOf(const uintptr_t* param, const char* who)
{
    const auto* const p = param != nullptr ? reinterpret_cast<const AttribRowParam*>(*param) : nullptr;
    ED_ASSERT_MSG(p != nullptr, who);
    // Lets a null pass, so that a missing parameter is reported once, by the assertion above.
    ED_ASSERT_MSG(p == nullptr || p->attribute < CONST_ATTRIBUTE_COUNT, "AttribList: attribute above 45");
    return p;
}

class CAttribListRow : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override
    {
        const AttribRowParam* const p = RowParamOf(param, "AttribListRow: no agent and attribute");
        if (p == nullptr) return;
        // The same pointer goes to both buttons and the rank frame, so they all act on one agent
        // and attribute.
        const uintptr_t pair = reinterpret_cast<uintptr_t>(p);
        FrCreate(frame, 0, ATTRIB_ROW_DEC, AttribBtnDecProc, pair, u"BtnDec");
        FrCreate(frame, 0, ATTRIB_ROW_INC, AttribBtnIncProc, pair, u"BtnInc");
        FrCreate(frame, 0, ATTRIB_ROW_LEVEL, AttribLevelProc, pair, u"Level");
        const HFrame name = FrCreate(frame, kNameStyle, ATTRIB_ROW_NAME, CtlTextProc, 0, u"Name");
        CtlTextSetText(name, TextEncodeId(ConstGetAttributeName(p->attribute)));
        FrSetMouseFlags(name, kNameMouseFlags, 0);
        FrSendMsg(name, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&kNameColour), nullptr);
        FrSendMsg(name, CTL_TEXT_MSG_EFFECTS, kTextEffects, nullptr);
        const GmTipCharAttribParam tip = {p->agent, p->attribute};
        FrSetTip(name, kNameTipKind, GmTipCharAttribProc, &tip, sizeof tip);
        const float offset[2] = {0, 0};
        FrSetTipParams(name, 10, 3, offset);
        // Applied after the four children have been created, since the form is what places them.
        FrApplyForm(frame, u"Attributes-ListItem");
    }

    // As high as a button; the form places the children within.
    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        // Takes the full width on offer; the list thus decides how wide rows are.
        m->size[0] = m->width;
        m->size[1] = kRowHeight;
    }
};

class CAttribLevel : public CtlInstanceOps {
public:
    // Copied from the parameter at attach, because the structure it points to does not outlive the
    // creation of the row. AttribLevelProc compares broadcasts with this pair.
    uint32_t agent = 0;
    uint32_t attribute = 0;

    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlPanelProc; }

    void OnAttach(const uintptr_t* param) override
    {
        const AttribRowParam* const p = RowParamOf(param, "AttribLevel: no agent and attribute");
        if (p == nullptr) return;
        agent = p->agent;
        attribute = p->attribute;
        const HFrame text = FrCreate(frame, kLevelStyle, 0, CtlTextProc, 0, nullptr);
        FrSendMsg(text, CTL_TEXT_MSG_EFFECTS, kTextEffects, nullptr);
        Refresh();
        const GmTipCharAttribParam tip = {agent, attribute};
        FrSetTip(frame, GM_TIP_ATTRIB_RANK, GmTipCharAttribProc, &tip, sizeof tip);
        const float offset[2] = {-79.0f, 0};
        FrSetTipParams(frame, 10, 5, offset);
        FrRegisterMsg(frame, UI_MSG_ATTRIB_RECORD);
    }

    void Refresh() const
    {
        const ChCliAttribRecord* const r = CharCliGetAttribute(agent, attribute);
        // Without a record the previous text and colour stay as they are.
        if (r == nullptr) return;
        // A negative rank is shown as 0, and the colour is chosen from this limited value. With
        // level 10, a shown 12 is coloured as raised and 8 as lowered; a shown -1 at level 0
        // becomes 0 and counts as equal.
        const int32_t shown = r->shown < 0 ? 0 : r->shown;
        const HFrame text = FrGetChildById(frame, 0);
        CtlTextSetText(text, TextEncodeIdArgs(kNumber, 1, uint32_t(shown), 0));
        const uint32_t colour = shown < r->level ? ATTRIB_RANK_LOWERED : shown > r->level ? ATTRIB_RANK_RAISED : ATTRIB_RANK_EQUAL;
        FrSendMsg(text, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
    }

    void OnQueryInsets(float* insets) override
    {
        CtlSetInsets(insets, 0, 1.0f, 0, 1.0f);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return;
        // The text keeps the frame's full size and is shifted by one unit vertically.
        const float pos[2] = {0, -1.0f}, extent[2] = {size->width, size->height};
        FrSetPos(FrGetChildById(frame, 0), pos, extent);
    }
};

} // namespace

uint32_t AttribListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const uint32_t id = record->message;
    // These four messages end here whether or not an instance exists; the rest go to the template.
    if (id == ATTRIB_LIST_MSG_AGENT || id == UI_MSG_ATTRIB_HIDDEN || id == UI_MSG_ATTRIB_RECORD || id == UI_MSG_PROFESSION) {
        if (record->param != nullptr && *record->param != 0) UiCtlInstance<CAttribList>::Get(record)->OnMessageUi(id, arg);
        return 0;
    }
    return UiCtlInstance<CAttribList>::Proc(record, arg, out);
}

uint32_t AttribListRowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<CAttribListRow>::Proc(record, arg, out);
}

uint32_t AttribLevelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_ATTRIB_RECORD) {
        const auto* const m = FrUiArg<UI_MSG_ATTRIB_RECORD>(arg);
        if (m != nullptr && m->record != nullptr && record->param != nullptr && *record->param != 0) {
            CAttribLevel* const level = UiCtlInstance<CAttribLevel>::Get(record);
            // Each rank frame hears the records of all agents and attributes, so both numbers must
            // match. Refresh then reads the client's record again and does not use the one in the
            // message.
            if (m->agent == level->agent && m->record->attribute == level->attribute) level->Refresh();
        }
        return 0;
    }
    return UiCtlInstance<CAttribLevel>::Proc(record, arg, out);
}

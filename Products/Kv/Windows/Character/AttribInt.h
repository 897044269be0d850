// AttribInt: what the attributes window's pages share inside the folder.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "Base/rtl/Array.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/UiCtl/UiTip.h"

// A tip whose text build(&text) writes, written again each time the
// broadcast `message` names `arg`: a character total (UI_MSG_TOTAL) or a
// title (UI_MSG_TITLE).
class CAttribTip final : public CUiTipProvider {
public:
    CAttribTip(uint32_t message, uint32_t arg, std::function<void(TArray<uint16_t>*)> build)
        : m_message(message), m_arg(arg), m_build(std::move(build))
    {
        m_build(&m_text);
    }
    const uint16_t* GetText() override { return m_text.Count() != 0 ? m_text.Data() : nullptr; }
    bool HandleMsg(const FrMsgRecord* record, uintptr_t arg) override
    {
        if (record->message != m_message || arg != m_arg) return false;
        m_build(&m_text);
        return true;
    }
    uint32_t ListMsgs(uint32_t* ids, uint32_t capacity) override
    {
        if (capacity == 0) return 0;
        ids[0] = m_message;
        return 1;
    }

private:
    uint32_t m_message;
    uint32_t m_arg;
    std::function<void(TArray<uint16_t>*)> m_build;
    TArray<uint16_t> m_text;
};

// The height of the pages' and the experience panel's bars (a bar has no
// height of its own: it takes what it is offered).
constexpr float ATTRIB_BAR_HEIGHT = 16;

// The page's scrolling view (child 0) over a frame list with the panel
// background; returns the list.
HFrame AttribMakeListView(HFrame page, uint32_t viewStyle);
// The page's layout: the view (child 0) over the whole page; its measure:
// the view's.
void AttribFillWithView(HFrame page, const FrClientSizeMsg* size);
void AttribMeasureView(HFrame page, const FrMeasureMsg* measure);
// The list inside a page's view (0 when there is none).
HFrame AttribPageList(HFrame page);
// Sends each row of the list its position word (ATTRIB_ROW_FIRST on the
// first shown row, ATTRIB_ROW_LAST on the last; 0 to hidden rows).
void AttribSendRowPositions(HFrame list);
// A row's divider (a separator line at half opacity) made while the row is
// not the last one and destroyed when it becomes the last.
void AttribUpdateDivider(HFrame row, int32_t dividerId, uint32_t position);

// GuildCategory: what the roster's member categories and the alliance
// page's role categories share. A category is a collapsible group: a header
// over a selecting frame list of rows, with a note and an invite editor
// between them in the categories that invite. Whether it is collapsed is a
// bit of the guild context (bit 1 << its key), read when it is made and
// written when its header is toggled; its rows' selection and double clicks
// go up to the selecting list of categories. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Guild/GuildContext.h"

// Children of a category.
enum : int32_t {
    GUILD_CATEGORY_HEADER = 0,
    GUILD_CATEGORY_EDITOR = 1,
    GUILD_CATEGORY_ROWS = 2,
    GUILD_CATEGORY_NOTE = 3,
};

// A page's list of categories (a selecting frame list) orders them by their
// user value, the page's order key of each.
uint32_t GuildCategoryAfter(HFrame a, HFrame b);
// The category of key in the list; when it has none and make, a new one
// made with proc (creation parameter: key) and placed by its order key.
HFrame GuildCategoryIn(HFrame list, uint32_t key, bool make, FrProc proc, uint32_t order);

// Notifications inside a list of categories: a row or a category asks its
// selecting list to select it; a row was double-clicked (arg: its id); a
// category's row was chosen (arg: its id).
enum : uint32_t {
    GUILD_NOTIFY_SELECT_ME = 7,
    GUILD_NOTIFY_DOUBLE_CLICK = 8,
    GUILD_NOTIFY_ROW_CHOSEN = 9,
};

class CGuildCategory : public CtlInstanceOps {
public:
    // The member kind or alliance role: the category's child id in its list
    // and its bit in the context's word.
    uint32_t key;

    HFrame Child(int32_t child) const { return FrGetChildById(frame, child); }

    // The header (titled, open) and the rows, ordered by after.
    void MakeHeaderAndRows(EncodedText title, CtlFrameListSortFn after);
    // Closes the category when the context holds it collapsed; after the
    // note and editor are made.
    void RestoreCollapsed() const;
    void ShowBody(bool open) const;
    void OnChildNotify(const FrNotifyRecord* note) override;
    // The header, then the shown note, editor and rows, from the top.
    void Stack(float* r, float* total) const;
    void OnClientSize(uintptr_t arg) override;
    void OnMeasure(uintptr_t arg) override;

protected:
    // collapsed: the context's word of the page; key: the key before the
    // creation parameter sets it.
    CGuildCategory(uint32_t GuildContext::*collapsed, uint32_t key) : key(key), collapsed(collapsed) {}
    virtual float HeaderHeight() const = 0;
    virtual float EditorHeight() const = 0;

private:
    uint32_t GuildContext::*collapsed;
};

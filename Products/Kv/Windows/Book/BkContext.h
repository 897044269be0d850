// BkContext and BkUtil: the one book context of the process (the book the
// book window shows) and the queries every book frame reads it through:
// page count, page presence, page entries, page texts and the player's
// items that belong on a page.
//
// The context lives exactly as long as the book window: BkContextCreate on
// its create message, BkContextDestroy on its destroy message. Creating a
// second one and reading one that does not exist are programming errors
// (assertions). The book kind and page mask come from the server (the book
// item's attributes 647 and 648); they are checked where the window fills
// the context (BkMainOpenBook), so the queries here only meet kinds with a
// record. Main context's thread only.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Text/TextApi.h"

// The book context, fields in order.
struct BookContext {
    uint32_t item;        // the book item id
    uint32_t kind;        // the book kind, CONST_BOOK_KIND_NONE before a book
    uint32_t flags;       // the kind's flags
    uint32_t cover;       // cover picture file id
    uint32_t title;       // title string id (99835 none)
    uint32_t layout;      // CONST_BOOK_LAYOUT_NONE before a book
    uint32_t pageCount;   // entries + 1
    uint32_t pageMask;    // bit n - 1: page n present
};

// The four texts of a page, each an encoded text or null.
struct BookPageTexts {
    EncodedText title;
    EncodedText titleMissing;
    EncodedText text;          // marked up
    EncodedText description;
};

// Page information (BkUtilGetPageInfo), fields in order.
struct BookPageInfo {
    uint32_t page;
    uint32_t owned;            // the player's first item with the page's collect key, 0 none
    uint32_t present;
    BookPageTexts texts;       // all null for page 0
    const ConstBookPage* entry;   // null for page 0
};

constexpr uint32_t BOOK_TEXT_NONE = 99835;
constexpr uint32_t BOOK_TEXT_CONTENTS = 71972;   // the contents page's title

void BkContextCreate();
void BkContextDestroy();
bool BkContextExists();
BookContext* BkContextGet();
// Zero-filled with kind 33 and layout 4.
void BkContextReset();

uint32_t BkUtilGetEntryCount();
// Null for page 0, else the kind's entry page - 1 (which must exist).
const ConstBookPage* BkUtilGetPageEntry(uint32_t page);
uint32_t BkUtilIsPagePresent(uint32_t page);
void BkUtilGetPageTexts(uint32_t page, BookPageTexts* out);
void BkUtilGetPageInfo(uint32_t page, BookPageInfo* out);
// The player's first item with the page's collect key in bag and slot
// order, 0 when none, for page 0 or a page without an item.
uint32_t BkUtilFindPageItem(uint32_t page);
// The page (entry index + 1) of the first entry whose collect key is the
// item's; -1 when the item has none or no entry matches.
int32_t BkUtilFindPageForItem(uint32_t item);
// The book item's display name.
EncodedText BkUtilGetBookName();
// Page 0: the contents title; a missing page with a title-while-missing
// text: that; otherwise the title (may be null).
EncodedText BkPageInfoGetTitle(const BookPageInfo* info);

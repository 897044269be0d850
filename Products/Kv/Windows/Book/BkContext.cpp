// BkContext and BkUtil: the book context and the queries on it.
#include "Products/Kv/Windows/Book/BkContext.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/State/ItCliApi.h"

namespace {

// Keeps the single book context and answers questions about its book. The context is created and
// reset first, then filled from outside, and queried until it is destroyed. Page 0 is the contents
// page and has no entry; page n maps to entry n - 1 and to bit n - 1 of the page mask.
constexpr uint32_t kNameFlags = 247;

BookContext* g_book = nullptr;

// Gate for the table lookups: checks the kind before it is used as an index, which a context fresh
// from a reset would fail.
const ConstItemInfoB* Kind()
{
    const BookContext* const book = BkContextGet();
    ED_ASSERT_MSG(book->kind < CONST_ITEM_INFO_B_COUNT, "BkUtil: no book is open");
    return ConstGetItemInfoB(book->kind);
}

// Turns empty strings into null, so callers have one test for a missing text.
EncodedText OrNull(const char16_t* text)
{
    return text != nullptr && text[0] != 0 ? reinterpret_cast<EncodedText>(text) : nullptr;
}

} // namespace

void BkContextCreate()
{
    ED_ASSERT_MSG(g_book == nullptr, "BkContext: created twice");
    g_book = new BookContext();
    // Zeros alone would not mean "no book": kind and layout have their own none values.
    BkContextReset();
}

void BkContextDestroy()
{
    delete g_book;
    g_book = nullptr;
}

bool BkContextExists() { return g_book != nullptr; }

BookContext* BkContextGet()
{
    ED_ASSERT_MSG(g_book != nullptr, "BkContext: no book context");
    return g_book;
}

void BkContextReset()
{
    BookContext* const book = BkContextGet();
    *book = BookContext{};
    book->kind = CONST_BOOK_KIND_NONE;
    book->layout = CONST_BOOK_LAYOUT_NONE;
}

uint32_t BkUtilGetEntryCount() { return Kind()->pageCount; }

const ConstBookPage* BkUtilGetPageEntry(uint32_t page)
{
    // Answered before Kind(), so page 0 needs no open book.
    if (page == 0) return nullptr;
    const ConstItemInfoB* const kind = Kind();
    ED_ASSERT_MSG(page - 1 < kind->pageCount, "BkUtil: no such page");
    return &kind->pages[page - 1];
}

uint32_t BkUtilIsPagePresent(uint32_t page)
{
    const BookContext* const book = BkContextGet();
    if (page == 0) return book->pageCount != 0 ? 1 : 0;
    // The limit comes first because shifting a 32-bit mask by 32 or more is undefined. Page 3
    // tests bit 2.
    return page <= 32 && (book->pageMask >> (page - 1) & 1) != 0 ? 1 : 0;
}

void BkUtilGetPageTexts(uint32_t page, BookPageTexts* out)
{
    *out = BookPageTexts{};
    if (page == 0) return;
    const char16_t* texts[4] = {};
    // A failed lookup leaves all four texts null, as cleared above.
    if (ItCliGetBookText(BkContextGet()->item, page - 1, texts) == 0) return;
    out->title = OrNull(texts[0]);
    out->titleMissing = OrNull(texts[1]);
    out->text = OrNull(texts[2]);
    out->description = OrNull(texts[3]);
}

void BkUtilGetPageInfo(uint32_t page, BookPageInfo* out)
{
    // The page must be 0 or have an entry, since the entry lookups below assert it.
    out->page = page;
    out->owned = BkUtilFindPageItem(page);
    out->present = BkUtilIsPagePresent(page);
    BkUtilGetPageTexts(page, &out->texts);
    out->entry = BkUtilGetPageEntry(page);
}

uint32_t BkUtilFindPageItem(uint32_t page)
{
    const ConstBookPage* const entry = BkUtilGetPageEntry(page);
    if (entry == nullptr || entry->collectKey == CONST_BOOK_NO_ITEM) return 0;
    return ItCliFindItemByValue(entry->collectKey, 0);
}

int32_t BkUtilFindPageForItem(uint32_t item)
{
    uint32_t key = 0;
    if (ItCliGetItemValueA(item, &key) == 0) return -1;
    const ConstItemInfoB* const kind = Kind();
    // With duplicate keys the lowest page wins.
    for (uint32_t i = 0; i < kind->pageCount; ++i)
        if (kind->pages[i].collectKey == key) return int32_t(i + 1);
    return -1;
}

EncodedText BkUtilGetBookName()
{
    EncodedText name = nullptr;
    ItCliGetItemName(BkContextGet()->item, kNameFlags, 0, 0, &name, nullptr);
    return name;
}

EncodedText BkPageInfoGetTitle(const BookPageInfo* info)
{
    if (info->page == 0) return TextEncodeId(BOOK_TEXT_CONTENTS);
    if (info->present == 0 && info->texts.titleMissing != nullptr) return info->texts.titleMissing;
    return info->texts.title;
}

// ConstBook: the book kinds 0-32 (ConstGetItemInfoB): each kind's layout,
// flags, title, cover picture and page entries.
//
// The records are written out once from compact rows: a row names its
// kinds, and its pages either as item pages (a collect key, page bits and
// picture per page) or as a run of pages without items whose picture file
// id for page index p is base + 2 p. The empty kinds (5, 16-19) keep kind
// 33, layout 4 and no pages.
#include <array>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstItem.h"

namespace {

constexpr uint32_t kNoTitle = 99835;

struct ItemPage {
    uint32_t key;
    uint32_t bits;
    uint32_t picture;
};

struct Row {
    std::vector<uint32_t> kinds;
    uint32_t layout;
    uint32_t flags;
    uint32_t title;
    uint32_t cover;
    std::vector<ItemPage> items;   // item pages, or empty for a run
    uint32_t runCount;                       // pages without items
    uint32_t runBase;                        // their first picture (0: none)
};

struct Book {
    ConstItemInfoB record;
    std::array<ConstBookPage, CONST_BOOK_MAX_PAGES> pages;
};

struct Books {
    std::array<Book, CONST_ITEM_INFO_B_COUNT> books;

    Books()
    {
        for (uint32_t kind = 0; kind < CONST_ITEM_INFO_B_COUNT; ++kind)
            books[kind].record = {CONST_BOOK_KIND_NONE, CONST_BOOK_LAYOUT_NONE, 0, kNoTitle, 0, 0, nullptr};
        const Row rows[] = {
            {{0}, 0, 1, kNoTitle, 0, {{26, 7, 281705}, {27, 5, 281702}, {28, 5, 281699}, {29, 5, 281696}}, 0, 0},
            {{1}, 3, 0, kNoTitle, 0, {{1699, 5, 284836}, {6134, 1, 9403}, {1700, 5, 284839}}, 0, 0},
            {{2}, 2, 0, kNoTitle, 0, {{2982, 0, 0}, {2983, 0, 0}, {2984, 0, 0}}, 0, 0},
            {{3}, 1, 0, kNoTitle, 0, {{477, 1, 281760}}, 0, 0},
            {{4}, 2, 0, kNoTitle, 0,
             {{5585, 7, 281760}, {910, 7, 152253}, {15477, 7, 152253}, {19172, 7, 175493}, {19173, 7, 153945},
              {2513, 7, 175689}, {24593, 7, 152253}}, 0, 0},
            {{6}, 2, 1, kNoTitle, 0,
             {{26478, 5, 175680}, {26504, 5, 205933}, {26505, 5, 153960}, {26502, 5, 175683}, {26784, 5, 135916},
              {19194, 5, 175587}}, 0, 0},
            {{7}, 0, 1, kNoTitle, 0, {}, 13, 332817},
            {{8, 9}, 0, 0, kNoTitle, 0, {}, 18, 332843},
            {{10, 11}, 0, 0, kNoTitle, 0, {}, 16, 332879},
            {{12}, 1, 0, kNoTitle, 0,
             {{27976, 5, 153951}, {27976, 5, 153951}, {27976, 5, 153951}, {27977, 5, 153951}, {27977, 5, 153951},
              {27977, 5, 153951}, {27978, 5, 153951}, {27978, 5, 153951}, {27978, 5, 153951}}, 0, 0},
            {{13, 14, 15, 32}, 3, 0, kNoTitle, 0, {}, 1, 0},
            {{20}, 0, 3, 77031, 339651, {}, 6, 337395},
            {{21}, 0, 3, 77195, 339653, {}, 6, 337407},
            {{22}, 0, 3, 76972, 339655, {}, 6, 337419},
            {{23}, 0, 3, 77149, 339657, {}, 6, 337431},
            {{24}, 0, 3, 82779, 346497, {}, 5, 346499},
            {{25, 26}, 0, 0, kNoTitle, 0, {}, 11, 347797},
            {{27, 28}, 0, 0, kNoTitle, 0, {}, 17, 347819},
            {{29, 30}, 0, 0, kNoTitle, 0, {}, 18, 347853},
            {{31}, 0, 0, kNoTitle, 0, {}, 13, 347889},
        };
        for (const Row& row : rows)
            for (const uint32_t kind : row.kinds) Fill(books[kind], kind, row);
    }

    static void Fill(Book& book, uint32_t kind, const Row& row)
    {
        uint32_t count = 0;
        for (const ItemPage& item : row.items) {
            book.pages[count] = {item.key, count, item.bits, item.picture};
            ++count;
        }
        for (uint32_t p = 0; p < row.runCount; ++p) {
            book.pages[count] = {CONST_BOOK_NO_ITEM, count, 0, row.runBase != 0 ? row.runBase + 2 * p : 0};
            ++count;
        }
        book.record = {kind, row.layout, row.flags, row.title, row.cover, count, book.pages.data()};
    }
};

const Books& AllBooks()
{
    static const Books books;
    return books;
}

} // namespace

const ConstItemInfoB* ConstGetItemInfoB(uint32_t index)
{
    ED_ASSERT(index < CONST_ITEM_INFO_B_COUNT);
    return &AllBooks().books[index].record;
}

// LangApi: see the header.
#include "Products/Kv/Ui/LangApi.h"

#include <array>

#include "Base/platform/OsLocale.h"
#include "Base/rtl/Ed.h"

namespace {

struct LangRow {
    uint32_t id;
    uint32_t name;
    uint32_t altName;
};

// Ids run from 0 to 10 and then jump to 17, so a row's position is not its id and lookups have to
// compare ids. A missing row would be zero-filled and pass for a second id 0.
constexpr std::array<LangRow, LANG_COUNT> kTable = {{
    {0, 2563, 57796},
    {1, 2564, 57797},
    {2, 2565, 57798},
    {3, 2566, 57799},
    {4, 2567, 57800},
    {5, 2568, 57801},
    {6, 2569, 57802},
    {7, 2570, 57803},
    {8, 57795, 57804},
    {9, 44179, 57805},
    {10, 58781, 58782},
    {17, 2572, 57806},
}};

struct Order {
    bool built = false;
    std::array<uint32_t, LANG_COUNT> ids = {};
};
Order g_order;

const LangRow* Find(uint32_t language)
{
    for (const LangRow& row : kTable) {
        if (row.id == language) return &row;
    }
    return nullptr;
}

} // namespace

bool LangIsValid(uint32_t language) { return language <= 5 || language == 7; }

bool LangIsListed(uint32_t language) { return language != 7; }

uint32_t LangChooseValid(uint32_t language)
{
    if (LangIsValid(language)) return language;
    const uint32_t user = OsGetUserLanguage();
    return LangIsValid(user) ? user : 0;
}

uint32_t LangGetCount() { return LANG_COUNT; }

void LangBuildOrder(uint32_t userLanguage)
{
    // The first id must be one of the table's, because the loop leaves out exactly that one row
    // and so fills the 12 places. An unknown id kept here would make 13 writes into 12 places.
    // User language 9 gives 9, 0, 1 and so on to 8, 10, 17; 11 gives plain table order.
    const uint32_t first = Find(userLanguage) != nullptr ? userLanguage : 0;
    uint32_t n = 0;
    g_order.ids[n++] = first;
    for (const LangRow& row : kTable) {
        if (row.id != first) g_order.ids[n++] = row.id;
    }
    g_order.built = true;
}

uint32_t LangGetByOrder(uint32_t index)
{
    ED_ASSERT_MSG(index < LANG_COUNT, "LangApi: order index out of range");
    // An order built earlier by LangBuildOrder is kept; the system's language is asked for just
    // when none exists.
    if (!g_order.built) LangBuildOrder(OsGetUserLanguage());
    return g_order.ids[index];
}

uint32_t LangGetNameTextId(uint32_t language)
{
    const LangRow* row = Find(language);
    return row != nullptr ? row->name : LANG_NO_TEXT;
}

uint32_t LangGetNameTextIdAlt(uint32_t language)
{
    const LangRow* row = Find(language);
    return row != nullptr ? row->altName : LANG_NO_TEXT;
}

// The language table, the offered order and the validity rules.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/Ed.h"
#include "Host/HostText.h"
#include "Products/Kv/Ui/LangApi.h"
#include "TestSupport/KvTest.h"

namespace {

// Reads the offered order index by index up to LangGetCount(), the range LangGetByOrder accepts.
// It shows the result of the latest LangBuildOrder, so each check builds first.
std::vector<uint32_t> Order()
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < LangGetCount(); ++i) ids.push_back(LangGetByOrder(i));
    return ids;
}

TEST(LangApi, TheUsersDefaultComesFirstWhenItIsInTheTable)
{
    EXPECT_EQ(LangGetCount(), 12u);
    // Id 17 stands last in the table; as the default it moves to the front and leaves its old
    // place, so the length stays 12 with no duplicate.
    LangBuildOrder(17);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    LangBuildOrder(3);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 17}));
    // The table's ids jump from 10 to 17, so 11 is outside it although it is below the count of
    // 12. Such a default leaves the table's own order.
    for (uint32_t outside : {11u, 12u, 99u}) {
        LangBuildOrder(outside);
        EXPECT_EQ(Order(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17})) << outside;
    }
    KV_EXPECT_ASSERTS("LangApi\\.cpp", "LangApi: order index out of range", LangGetByOrder(12));
}

TEST(LangApi, ValidListedAndChosen)
{
    for (uint32_t id = 0; id < 20; ++id) {
        // The two rules differ: 6 is listed but not valid, 7 is valid but not listed, and 11 is
        // listed although the table lacks it.
        EXPECT_EQ(LangIsValid(id), id <= 5 || id == 7) << id;
        EXPECT_EQ(LangIsListed(id), id != 7) << id;
    }
    // The user's default language (from the user's locale): French (2),
    // valid; Japanese (8), not valid.
    const struct {
        uint16_t locale;
        uint32_t chosen;
    } defaults[] = {{0x040C, 2}, {0x0411, 0}};
    for (const auto& d : defaults) {
        HostSetUserLocale(d.locale, 1);
        // An id that is not valid gives way to the locale's language, or to 0 when that one is not
        // valid either: 9 becomes 2 under 0x040C and 0 under 0x0411.
        for (uint32_t id : {6u, 8u, 9u, 10u, 17u}) EXPECT_EQ(LangChooseValid(id), d.chosen) << id;
        for (uint32_t id : {0u, 1u, 5u, 7u}) EXPECT_EQ(LangChooseValid(id), id) << id;
    }
    // The locale is held outside this test, so it is put back for the tests that follow.
    HostSetUserLocale(HOST_LANG_DEFAULT, 1);
}

TEST(LangApi, NameTexts)
{
    const struct {
        uint32_t id, name, alt;
    } table[] = {{0, 2563, 57796},  {1, 2564, 57797},   {2, 2565, 57798},  {3, 2566, 57799},
                 {4, 2567, 57800},  {5, 2568, 57801},   {6, 2569, 57802},  {7, 2570, 57803},
                 {8, 57795, 57804}, {9, 44179, 57805},  {10, 58781, 58782}, {17, 2572, 57806},
                 {11, 99835, 99835}, {16, 99835, 99835}, {18, 99835, 99835}, {0xFFFFFFFF, 99835, 99835}};
    for (const auto& row : table) {
        EXPECT_EQ(LangGetNameTextId(row.id), row.name) << row.id;
        EXPECT_EQ(LangGetNameTextIdAlt(row.id), row.alt) << row.id;
    }
}

} // namespace

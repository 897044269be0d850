// The gold and item tests' recording fakes (see GoldFakes.h).
#include "Products/Kv/GameView/Tests/Gold/GoldFakes.h"

#include "Base/rtl/File.h"
#include "Products/Kv/State/ItCliApi.h"

GoldFakes& GoldFake()
{
    static GoldFakes fakes;
    return fakes;
}

void GoldFakeReset() { GoldFake() = GoldFakes{}; }

uint32_t ItCliGetGold() { return GoldFake().carried; }
uint32_t ItCliGetGoldStorage() { return GoldFake().stored; }

void FrSetCursorImage(HFrame frame, const char16_t* name, uint32_t x, uint32_t y)
{
    GoldFake().cursor.emplace_back(frame, "image " + std::to_string(FileIdDecode(name, nullptr)) + " " +
                                              std::to_string(x) + " " + std::to_string(y));
}
void FrSetCursorByName(HFrame frame, const char16_t* name)
{
    GoldFake().cursor.emplace_back(frame, "name " + std::to_string(FileIdDecode(name, nullptr)));
}
void FrClearCursor(HFrame frame) { GoldFake().cursor.emplace_back(frame, "clear"); }

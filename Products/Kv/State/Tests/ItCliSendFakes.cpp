// Recording fakes of the item group's senders (the folder's tests; the
// end-to-end tests send through the game library's own). Each records
// "ItMsgSendN(a,b,...)" in the item kit's calls.
#include "Products/Kv/Game/ItMsg.h"
#include "Products/Kv/State/Tests/ItCliKit.h"

#include <string>
#include <vector>

namespace {
void Rec(const char* name, std::initializer_list<uint32_t> args) { g_itKit.calls.push_back(ItKitCall(name, args)); }
} // namespace

void ItMsgSend95(uint32_t value1, uint32_t value2, uint32_t value3) { Rec("ItMsgSend95", {value1, value2, value3}); }
void ItMsgSend96(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4) { Rec("ItMsgSend96", {value1, value2, value3, value4}); }
void ItMsgSend98(uint32_t value1) { Rec("ItMsgSend98", {value1}); }
void ItMsgSend100(uint32_t value1, uint32_t value2) { Rec("ItMsgSend100", {value1, value2}); }
void ItMsgSend101(uint32_t value1, uint32_t value2) { Rec("ItMsgSend101", {value1, value2}); }
void ItMsgSend102(uint32_t value1, uint32_t value2) { Rec("ItMsgSend102", {value1, value2}); }
void ItMsgSend105(uint32_t value1) { Rec("ItMsgSend105", {value1}); }
void ItMsgSend107(uint32_t value1, uint32_t value2, uint32_t value3) { Rec("ItMsgSend107", {value1, value2, value3}); }
void ItMsgSend108(uint32_t value1) { Rec("ItMsgSend108", {value1}); }
void ItMsgSend109(uint32_t value1, uint32_t value2) { Rec("ItMsgSend109", {value1, value2}); }
void ItMsgSend110(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4) { Rec("ItMsgSend110", {value1, value2, value3, value4}); }
void ItMsgSend112(uint32_t value1, uint32_t value2, uint32_t value3) { Rec("ItMsgSend112", {value1, value2, value3}); }
void ItMsgSend116(uint32_t value1) { Rec("ItMsgSend116", {value1}); }
void ItMsgSend117(uint32_t value1, uint32_t value2) { Rec("ItMsgSend117", {value1, value2}); }
void ItMsgSend118(uint32_t value1, uint32_t value2, uint32_t value3) { Rec("ItMsgSend118", {value1, value2, value3}); }
void ItMsgSend119(uint32_t value1) { Rec("ItMsgSend119", {value1}); }
void ItMsgSend121(uint32_t value1, uint32_t value2) { Rec("ItMsgSend121", {value1, value2}); }
// A sender without arguments passes an empty list, so its entry carries a name and no values.
void ItMsgSend122() { Rec("ItMsgSend122", {}); }
void ItMsgSend123() { Rec("ItMsgSend123", {}); }
void ItMsgSend126(uint32_t value1) { Rec("ItMsgSend126", {value1}); }
void ItMsgSend94(uint32_t value1) { Rec("ItMsgSend94", {value1}); }
void ItMsgSend113() { Rec("ItMsgSend113", {}); }
void ItMsgSend114() { Rec("ItMsgSend114", {}); }
void ItMsgSend115() { Rec("ItMsgSend115", {}); }
void ItMsgSend120(uint32_t value1, uint32_t value2) { Rec("ItMsgSend120", {value1, value2}); }
void ItMsgSend125(uint32_t value1, uint32_t value2) { Rec("ItMsgSend125", {value1, value2}); }
// The list's length is known only at run time, so it can't be a braced argument list for Rec and
// the text is built here. value1 7 with count 2 and list {4, 5} gives "ItMsgSend99(7,2,4,5)".
void ItMsgSend99(uint32_t value1, uint32_t count, const uint32_t* list)
{
    std::vector<uint32_t> all = {value1, count};
    // list must hold at least count values. A count of 0 adds nothing, so value1 7 gives
    // "ItMsgSend99(7,0)".
    all.insert(all.end(), list, list + count);
    std::string text = "ItMsgSend99(";
    for (size_t i = 0; i < all.size(); ++i)
        text += (i ? "," : "") + std::to_string(all[i]);
    g_itKit.calls.push_back(text + ")");
}
// The list sits in the middle: values 1 and 2, count 2, list {8, 9}, then 5, 6 and 7 give
// "ItMsgSend127(1,2,2,8,9,5,6,7)". The recorded count is what shows where the list ends and the
// last three values begin.
void ItMsgSend127(uint32_t value1, uint32_t value2, uint32_t count, const uint16_t* list, uint32_t value5,
                  uint32_t value6, uint32_t value7)
{
    std::vector<uint32_t> all = {value1, value2, count};
    // The 16-bit list values are widened to 32 bits here, so they print as plain numbers like the
    // rest.
    all.insert(all.end(), list, list + count);
    all.insert(all.end(), {value5, value6, value7});
    std::string text = "ItMsgSend127(";
    for (size_t i = 0; i < all.size(); ++i)
        text += (i ? "," : "") + std::to_string(all[i]);
    g_itKit.calls.push_back(text + ")");
}

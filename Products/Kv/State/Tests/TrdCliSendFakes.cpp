// The game library's trade requests, recorded for the trade client's tests
// (an executable that links the game library sends them for real).
#include "Products/Kv/Game/TrdMsg.h"
#include "Products/Kv/State/Tests/TrdCliKit.h"

#include <string>

std::vector<std::string> g_trdSent;

namespace {

void Rec(const char* name, std::initializer_list<uint32_t> args)
{
    std::string call = std::string(name) + "(";
    bool first = true;
    for (uint32_t a : args) {
        call += (first ? "" : ",") + std::to_string(a);
        first = false;
    }
    g_trdSent.push_back(call + ")");
}

} // namespace

void TrdMsgSend172(uint32_t agent) { Rec("172", {agent}); }
void TrdMsgSend173() { Rec("173", {}); }
void TrdMsgSend174(uint32_t item, uint32_t quantity) { Rec("174", {item, quantity}); }
void TrdMsgSend175(uint32_t gold) { Rec("175", {gold}); }
void TrdMsgSend176() { Rec("176", {}); }
void TrdMsgSend177(uint32_t item, uint32_t quantity) { Rec("177", {item, quantity}); }
void TrdMsgSend178() { Rec("178", {}); }
void TrdMsgSend179() { Rec("179", {}); }

// TradeFakes: the recording fakes and scripted answers of the trade tests:
// the trade client (requests recorded, each answering 1 unless the test
// refuses it; both offers scripted), the trade cart and the registry windows
// the game view opens (their messages recorded), the item client's requests
// and queries, the character client's names and trade request, the chat,
// the sounds, the recent names, the icon cache and the hero commander.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Products/Kv/State/TrdCliApi.h"
#include "Products/Kv/Text/TextApi.h"

struct TradeFakes {
    // Every recorded call in order ("TrdCliOfferItem 40 3", "UiPlaySound 134909", ...).
    std::vector<std::string> calls;
    // Trade client requests answered 0 (by name: "TrdCliSubmitOffer").
    std::set<std::string> refuse;
    TrdCliOffer own;
    TrdCliOffer partner;
    // Chat lines {channel, the encoded text's words}.
    std::vector<std::pair<uint32_t, std::vector<uint16_t>>> chat;
    // The messages each fake window or cart received, by its name or child id
    // ("CartPlayer": "68 1", "child 80": "create 5 3", "67 9").
    std::map<std::string, std::vector<std::string>> frames;
    // Items: model flags, model type, extra text, status flags, bag, quantity,
    // value, modifier 606, inventory; the items the item client knows.
    std::map<uint32_t, uint32_t> modelFlags, modelType, statusFlags, bagOf, quantity, value, modifier606;
    std::set<uint32_t> extra, known;
    // Bags' slots (item ids, 0 empty).
    std::map<uint32_t, std::vector<uint32_t>> bags;
    // Players' names by number (plain; the encoded name is a literal of it).
    std::map<uint32_t, std::u16string> names;
    // Pets' owners; the commander slot of each hero agent.
    std::map<uint32_t, uint32_t> petOwner, heroSlot;
};
TradeFakes& Trade();
void TradeReset();
size_t TradeCount(const std::string& call);

// BkKit: recording fakes of the item client's book calls, the character
// sound, the model textures and the layout frames for the book window's
// tests (linked before the libraries, beside the UI and windows' test
// kits). Items carry a book kind, a page mask, a collect key and page
// texts; the player's bag is an ordered list of items; the requests
// 94-96 and the sounds are recorded as text; the tests' spies on layout
// frames record the control messages they get.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct BkKitItem {
    uint32_t kind = 33;         // attribute 647 (33: none)
    uint32_t mask = 0;          // attribute 648
    uint32_t key = 0;           // collect key (0: none)
    // Page texts by entry: {title, title while missing, text, description}.
    std::map<uint32_t, std::vector<std::u16string>> texts;
};

struct BkKitState {
    std::map<uint32_t, BkKitItem> items;
    std::vector<uint32_t> bag;               // the player's items in bag and slot order
    std::vector<std::string> requests;       // "94 book", "95 book item page", "96 book page bag slot"
    std::vector<std::string> sounds;         // "agent file-id flags"
    std::vector<uint32_t> uiSounds;          // UiPlaySound's file ids
    std::vector<uint32_t> modelTextures;     // CompositeLoadUiTexture's file ids
    // The layout frames' control messages 64-66 seen by the tests' spies.
    std::vector<std::string> layouts;
};
BkKitState& BkKit();
void BkKitReset();
// The layout messages since the last call, then forgets them.
std::vector<std::string> BkKitTakeLayouts();

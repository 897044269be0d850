// AtnKit: the competition panels' tests on the UI kit: a scripted tournament
// store (the tournament queries of the map and mission client answer the
// tournaments, games and entry values the test sets), a parent frame that
// records its children's notifications, and helpers to read the texts the
// panels hold as encoded words.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/MsCliTourn.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

struct AtnKitState {
    // The tournaments by key; MsCliNextTournament walks them in key order.
    std::map<uint32_t, std::unique_ptr<MsCliTournament>> tournaments;
    // Games by {key, round}, in index order.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<MsCliTournGame>> games;
    std::map<uint32_t, uint32_t> entries;   // MsCliGetTournamentEntryValue
    std::map<uint32_t, uint32_t> prefs;     // PrefGetFlag, PrefSetFlag
    // The window's neighbours: the rounds asked for {key, round}
    // (MsCliRequestTournamentStage), the numeric preferences (PrefGetValue,
    // PrefSetValue), the active agents' plain names (AgIsActive,
    // CharCliGetAgentName), the last tooltip text set on each frame
    // (FrSetTip) and the lookups MsCliGetTournament still answers (-1: all;
    // at 0 every tournament is gone).
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    std::map<uint32_t, uint32_t> values;
    std::map<uint32_t, std::u16string> names;
    std::map<HFrame, std::vector<uint16_t>> tips;
    int lookupsLeft = -1;
};
AtnKitState& AtnKit();

// A tournament with the words the tests vary; the others 0.
MsCliTournament& AtnKitTournament(uint32_t key, uint32_t start);

class AtnTest : public UiKitTest {
protected:
    void SetUp() override;
    void TearDown() override;
    HFrame Make(FrProc proc, float width, float height, uintptr_t param = 0);
    // The notifications {child id, code, argument} the parent received.
    static std::vector<std::vector<uint32_t>>& Notes();
    // A left press on a frame (a double click with doubleClick).
    static void Press(HFrame frame, bool doubleClick = false);

    HFrame parent = 0;
};

// The encoded words of a text control, a marked-up text control or an
// encoded text.
std::vector<uint16_t> AtnWords(EncodedText text);
std::vector<uint16_t> AtnTextOf(HFrame text);
std::vector<uint16_t> AtnMlTextOf(HFrame text);
// A frame's answer to the insets request {left, bottom, right, top}, from zeros.
std::vector<float> AtnInsetsOf(HFrame frame);
// An encoded text as the UI kit's decoder shows it ("T<id>{params}").
std::u16string AtnDecoded(EncodedText text);

// The character tests' recording fakes: the composite players and the model
// instance calls the front end's character model makes (the model instances
// themselves, their updates and the lights are ModelFake's), the item
// client's item models, the item sets and the composite equipment of the
// local player.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Model/ModelCharacter.h"

// The map whose mission record (CharFakes.cpp) has flag 0x400.
constexpr uint32_t kCharFakeForgottenMap = 40;

struct CharFakeComposite {
    uint32_t flags = 0;
    uint32_t appearance = 0;
    uint32_t model = 0;                           // ModelFake id of its model
    float position[3] = {};
    std::vector<uint32_t> appearanceCalls;        // words given to CompositeSetAppearance
    std::vector<std::vector<uint32_t>> items;     // {id, colour, dye} of CompositeSetItem
    std::vector<std::vector<uint32_t>> parts;     // {slot, item, dye} of CompositeSetPart
    uint32_t cleared = 0;                         // CompositeRemoveAllItems calls
    bool alive = true;
};

struct CharFakeState {
    std::vector<CharFakeComposite> composites;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> sequences;   // id -> {first, count}
    std::map<uint32_t, float> lengths;                              // index -> seconds
    std::vector<std::pair<uint32_t, uint32_t>> played;             // ModelSetSequence {index, flags}
    std::vector<uint32_t> opacities;                                // ModelSetOpacity values
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> itemModels;  // item -> {type, item flags}
    std::map<uint32_t, uint32_t> setItems;                          // set * 1000 + slot -> item
    int32_t textureSetting = 0;
    uint32_t renderable = 1;
    float scale = 1;
    float zRange[2] = {0, 2};                                       // GrBoundModels' answer
    uint32_t localComposite = 0;                                    // index + 1, 0 none
    uint32_t localCalls = 0;
    std::vector<std::string> calls;                                 // names in order
    bool failCreate = false;
    // CompositeGetEquipment of the local player.
    bool hasEquipment = false;
    uint32_t equipment[16] = {};                                    // appearance, count, 5 ids, 5 colours, ... (dyes)
};
CharFakeState& CharFakes();
// Forgets every record.
void CharFakesReset();
// The composite record of a handle (null when not a fake composite).
CharFakeComposite* CharFakeCompositeOf(HCompositePlayer composite);
// The height scale the fake composite gives a word (field 5 raw / 100 + 1).
float CharFakeScale(uint32_t appearance);

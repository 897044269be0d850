// The animation tests' kit: fake models carrying sequences by (group,
// stance letter) and a fixture that makes real character avatars of real
// agents over them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Agent/AnimTests/AvAnimFakes.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharAnim.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/Tests/AvTestKit.h"

struct AnimSeq {
    uint32_t key;
    float length;
    std::vector<ModelSequenceMarker> markers = {};
};

class AnimTest : public AvTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fake model named name with the sequences (sorted by key here).
    HModel MakeModel(const std::u16string& name, std::vector<AnimSeq> seqs, std::vector<uint32_t> links = {});
    // A character avatar of a new standing agent at (x, y) on model.
    CCharAvatar* MakeChar(uint32_t id, HModel model, uint32_t player = 0, float x = 1000, float y = 1000);
    // Runs frames of dt seconds: triggers, avatars, draw list.
    void Frames(uint32_t n, float dt = 1.0f / 32);

    static uint32_t Key(uint32_t group, char letter) { return AvCharGroupKey(group, AvCharLetterIndex(letter)); }
};

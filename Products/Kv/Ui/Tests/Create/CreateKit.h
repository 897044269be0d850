// The creation tests' fixture: the selection tests' fixture (the UI kit,
// a parent recording its children's notifications) with the creation fakes
// reset, composite option counts set for every chapter and profession, and
// a pre-game stand-in frame.
#pragma once

#include <cstdint>
#include <vector>

#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/Ui/Tests/Create/CreateFakes.h"
#include "Products/Kv/Ui/Tests/Select/SelectKit.h"

class CreateTest : public SelectTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Requests since the last call, taken.
    std::vector<CreateRequest> Take();
    // The requests 125 of a profession request's colour follow-up: every
    // colour slot with a slot kind, in slot order.
    static std::vector<CreateRequest> ColorFollowUp(const CrContext* context);
    HFrame pregame = 0;
};

// A frame registered for a broadcast id that counts its arrivals.
struct CreateNoticeCounter {
    explicit CreateNoticeCounter(std::vector<uint32_t> ids);
    ~CreateNoticeCounter();
    uint32_t Count(uint32_t id) const;
    std::vector<uintptr_t> Args(uint32_t id) const;
    HFrame frame = 0;
};

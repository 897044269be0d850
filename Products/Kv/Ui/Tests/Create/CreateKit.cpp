// The creation tests' fixture (see the header).
#include "Products/Kv/Ui/Tests/Create/CreateKit.h"

#include <map>

#include "Base/rtl/Random.h"
#include "Products/Kv/Ui/CharCreate.h"

namespace {

std::map<uint32_t, std::vector<uintptr_t>>& Arrivals()
{
    static std::map<uint32_t, std::vector<uintptr_t>> arrivals;
    return arrivals;
}

uint32_t CounterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // An id outside these nine is not counted even if registered; widen the range to count others.
    if (record->message >= 0x20000000 && record->message <= 0x20000008) {
        Arrivals()[record->message].push_back(arg);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

// The counts run from 2 to 6: race 0, profession 1, kind 10 gives 2 + 11 % 5 = 3.
void CreateTest::SetUp()
{
    SelectTest::SetUp();
    CreateFakesReset();
    // Option counts for every chapter index, profession and kind: small and
    // varied so every draw has something to pick from.
    for (uint32_t race = 0; race < 3; ++race)
        for (uint32_t profession = 1; profession <= 10; ++profession)
            for (uint32_t kind = 10; kind <= 13; ++kind)
                CreateSetCompositeCount(kind, race, profession, 2 + (race + profession + kind) % 5);
    pregame = FrCreate(root, 0, 31, CreatePregameProc, 0, nullptr);
    // A fixed seed makes the random draws repeat from run to run.
    RandomSeed(20261215);
}

void CreateTest::TearDown()
{
    FrDestroy(pregame);
    CrFileRecordsRelease();
    SelectTest::TearDown();
}

std::vector<CreateRequest> CreateTest::Take()
{
    std::vector<CreateRequest> out;
    // The swap leaves the fake's list empty, so the next call returns only newer requests.
    out.swap(CreateFakes().requests);
    return out;
}

// Colours are read from the context now, so call this after the change under test.
std::vector<CreateRequest> CreateTest::ColorFollowUp(const CrContext* context)
{
    std::vector<CreateRequest> out;
    for (uint32_t slot = 0; slot < CR_SLOT_COUNT; ++slot)
        if (CrContextGetSlotKind(slot) != CR_SLOT_KIND_NONE)
            out.push_back({125, CrContextGetSlotKind(slot), CrContextGetItemColor(context, slot), {}});
    return out;
}

CreateNoticeCounter::CreateNoticeCounter(std::vector<uint32_t> ids)
{
    Arrivals().clear();
    frame = FrCreate(0, 0, 77, CounterProc, 0, nullptr);
    for (const uint32_t id : ids) FrRegisterMsg(frame, id);
}

CreateNoticeCounter::~CreateNoticeCounter() { FrDestroy(frame); }

uint32_t CreateNoticeCounter::Count(uint32_t id) const
{
    const auto it = Arrivals().find(id);
    // Looks up with find, so asking about an id that never arrived adds no entry.
    return it != Arrivals().end() ? uint32_t(it->second.size()) : 0;
}

std::vector<uintptr_t> CreateNoticeCounter::Args(uint32_t id) const
{
    const auto it = Arrivals().find(id);
    return it != Arrivals().end() ? it->second : std::vector<uintptr_t>{};
}

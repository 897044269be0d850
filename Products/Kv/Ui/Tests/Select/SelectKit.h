// The selection tests' fixture: the UI kit with the character fakes and the
// selection fakes reset, a parent frame that records its children's
// notifications with their records copied, and helpers to read a card
// control's cards from the graphics fake.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

struct SelectNote {
    int32_t child;
    uint32_t code;
    uintptr_t arg;
    std::vector<uint8_t> record;     // the argument's record, when the code has one
    std::u16string name;             // child 1 code 7: the added slot's character name
};
std::vector<SelectNote>& SelectNotes();
// Records every notification of code 6 or more; the record behind the
// argument is copied for the codes the tests read (SelectRecordSize).
uint32_t SelectParentProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Bytes to copy behind a notification's argument, by child and code (set by
// the tests; 0: the argument is a plain value).
void SelectSetRecordSize(int32_t child, uint32_t code, uint32_t size);
void SelectClearRecordSizes();

template <typename R>
R SelectRecord(const SelectNote& note)
{
    R r{};
    EXPECT_EQ(note.record.size(), sizeof r);
    if (note.record.size() == sizeof r) std::memcpy(&r, note.record.data(), sizeof r);
    return r;
}

class SelectTest : public UiKitTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Notifications of one child and code.
    static std::vector<SelectNote> Notes(int32_t child, uint32_t code);
    HFrame parent = 0;
};

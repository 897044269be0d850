// Test support of the frame framework's tests: recording procedures, a
// font definition helper and a fixture that owns the root frame.
//
// RecProc<N> are distinct procedures named 'A' + N. Every call is appended to
// the trace as {procedure, frame, message, slot, argument}; a procedure's
// behaviour is set per test in Rec(N): its class information (base, flags,
// base parameter) and an optional handler, which runs before the default
// action (for frame and control messages: the base call). A handler that
// returns a value ends the call with it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Controls/FrInt.h"

struct RecCall {
    char proc;
    HFrame frame;
    uint32_t msg;
    uint32_t slot;
    uintptr_t arg;

    bool operator==(const RecCall& other) const;
};
// An expected argument that matches any.
constexpr uintptr_t kAnyArg = ~uintptr_t(0) - 7;
std::ostream& operator<<(std::ostream& os, const RecCall& call);

using RecHandler = std::function<std::optional<uint32_t>(const FrMsgRecord*, uintptr_t, void*)>;

struct RecBehaviour {
    FrProc base = nullptr;
    uint32_t flags = 0;
    bool setBaseParam = false;
    uintptr_t baseParam = 0;
    RecHandler handler;
};

constexpr int kRecProcs = 8;
// The behaviour of RecProc<n>.
RecBehaviour& Rec(int n);
// The procedure of index n (0-7).
FrProc RecProcAt(int n);
// Every call since the last RecReset.
std::vector<RecCall>& RecTrace();
// The calls of one message id.
std::vector<RecCall> RecTraceOf(uint32_t msg);
// Clears the trace and the behaviours, and forgets the fonts and text styles.
void RecReset();

// Defines a font of one range (0x21-0x7E) whose line height is height
// pixels (cell width half of it) for (set, step, index).
void DefineTestFont(uint32_t set, uint32_t step, uint32_t index, uint32_t height, uint32_t flagValue = 0);

// Owns the root frame: each test starts with a fresh root and ends with no
// frame left (handles released, as at the start of a UI step).
class FrTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    HFrame root = 0;
};

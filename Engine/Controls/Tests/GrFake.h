// GrFake: the recording fake of the graphics engine's handle API that the
// frame framework's tests link in place of the engine.
//
// Every call is recorded as {function name, integer arguments (stacks,
// handles, ids, flags), float arguments} in call order, and the fake keeps
// enough state to answer what the framework reads back (for the transform
// stacks: the current matrix of each stack, composed as the engine composes
// it, with push and pop). GrFakeDump prints the calls one per line for the
// messages of failing tests.
//
// To fake a further engine call: define it in GrFake.cpp with the engine
// header's signature, record it with GrFakeRecord, and keep in g the state it
// needs (reset by GrFakeReset).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Engine/Gr/GrMatrix.h"

struct GrFakeCall {
    std::string fn;
    std::vector<uint64_t> ids;
    std::vector<float> values;
};

// Every recorded call since the last GrFakeReset.
std::vector<GrFakeCall>& GrFakeCalls();
// The calls of one function.
std::vector<GrFakeCall> GrFakeCallsOf(const std::string& fn);
// Forgets the calls and resets the state (every stack: depth 0, identity top).
void GrFakeReset();
// Appends a call.
void GrFakeRecord(const char* fn, std::initializer_list<uint64_t> ids, std::initializer_list<float> values);
// The calls, one per line.
std::string GrFakeDump();

// The current matrix of transform stack s as the fake composed it.
const GrMatrix& GrFakeTop(uint32_t s);
// p' = M p with M the current matrix of stack s.
void GrFakeTransform(uint32_t s, const float* p, float* out);

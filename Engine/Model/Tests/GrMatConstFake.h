// The recording constant registry of the model tests (GrMatConstFake.cpp):
// every name registered, in order; the id of the k-th is 100 + k.
#pragma once

#include <string>
#include <vector>

extern std::vector<std::string> g_registeredConstants;

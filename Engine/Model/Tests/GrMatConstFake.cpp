// A recording stand-in for the graphics engine's constant registry: the
// model tests check which names the geometry reader registers and that each
// constant keeps the id handed back.

#include <string>
#include <vector>

#include "Engine/Gr/GrMatConst.h"
#include "Engine/Model/Tests/GrMatConstFake.h"

std::vector<std::string> g_registeredConstants;

uint32_t GrMatConstRegisterVector(const char* name) {
    g_registeredConstants.push_back(name);
    return 100 + uint32_t(g_registeredConstants.size()) - 1;
}

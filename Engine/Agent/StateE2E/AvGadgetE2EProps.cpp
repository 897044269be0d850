// The gadget end to end's record of the map's prop and sight changes: the
// program wraps the map's six entries (see CMakeLists.txt), records each call
// and passes it on to the map, which finds no prop on the bare map record.
#include "Engine/Agent/StateE2E/AvStateE2E.h"

#include <cstdio>

#include "Engine/Map/MapProps.h"

// Keeps a running text log of map prop and sight calls, in the order they arrive. The linker's
// wrap option sends outside references to each entry to its __wrap_ function, which appends a line
// and then calls the __real_ name, the map's own definition. The test's Dump prints the log and
// clears it, so each dump shows just the calls since the previous one.
std::vector<std::string> g_avE2EProps;

extern "C" {
// These names hold the C++ mangled symbols, parameter types included (jj is two unsigned ints),
// and extern "C" keeps them from being mangled again. Changing an entry's signature changes its
// symbol, so the names here and the link options must follow.
void __real__Z21MapPropRestoreTexturejj(uint32_t key, uint32_t blit);
void __real__Z18MapPropSetSequencejii(uint32_t key, int32_t sequence, int32_t flags);
void __real__Z13MapPropSetDyejPK10MapPropDye(uint32_t key, const MapPropDye* dye);
void __real__Z24MapPropSetTexturePainterjPFvP9HHandle__jjEj(uint32_t key, MapPropTextureCallback painter,
                                                            uint32_t callerKey);
void __real__Z19MapPropSetPathBlockjjj(uint32_t key, uint32_t part, uint32_t flag);
void __real__Z16MapSightSetStatejj(uint32_t key, uint32_t value);

void __wrap__Z21MapPropRestoreTexturejj(uint32_t key, uint32_t blit)
{
    // Logged before forwarding, so an outer call comes ahead of any wrapped call made inside it.
    g_avE2EProps.push_back("MapPropRestoreTexture(" + std::to_string(key) + "," + std::to_string(blit) + ")");
    __real__Z21MapPropRestoreTexturejj(key, blit);
}

void __wrap__Z18MapPropSetSequencejii(uint32_t key, int32_t sequence, int32_t flags)
{
    g_avE2EProps.push_back("MapPropSetSequence(" + std::to_string(key) + "," + std::to_string(sequence) + "," +
                           std::to_string(flags) + ")");
    __real__Z18MapPropSetSequencejii(key, sequence, flags);
}

void __wrap__Z13MapPropSetDyejPK10MapPropDye(uint32_t key, const MapPropDye* dye)
{
    // The values are read here, before the map sees the pointer, so dye must not be null.
    g_avE2EProps.push_back("MapPropSetDye(" + std::to_string(key) + "," + AvE2EDyeText(dye->values) + ")");
    __real__Z13MapPropSetDyejPK10MapPropDye(key, dye);
}

void __wrap__Z24MapPropSetTexturePainterjPFvP9HHandle__jjEj(uint32_t key, MapPropTextureCallback painter,
                                                            uint32_t callerKey)
{
    // A function's address can differ between builds and runs, so the text tells only whether a
    // painter was given.
    g_avE2EProps.push_back("MapPropSetTexturePainter(" + std::to_string(key) + "," + (painter ? "fn" : "null") + "," +
                           std::to_string(callerKey) + ")");
    __real__Z24MapPropSetTexturePainterjPFvP9HHandle__jjEj(key, painter, callerKey);
}

void __wrap__Z19MapPropSetPathBlockjjj(uint32_t key, uint32_t part, uint32_t flag)
{
    // Unsigned decimal: a flag of 0x80000004 reads 2147483652.
    g_avE2EProps.push_back("MapPropSetPathBlock(" + std::to_string(key) + "," + std::to_string(part) + "," +
                           std::to_string(flag) + ")");
    __real__Z19MapPropSetPathBlockjjj(key, part, flag);
}

void __wrap__Z16MapSightSetStatejj(uint32_t key, uint32_t value)
{
    g_avE2EProps.push_back("MapSightSetState(" + std::to_string(key) + "," + std::to_string(value) + ")");
    __real__Z16MapSightSetStatejj(key, value);
}
}

// The test also formats the model's input dyes with this, so both sides of the comparison share
// the same four-decimal rounding.
std::string AvE2EDyeText(const float values[5])
{
    // Five values like 0.5000 with four commas take 34 characters; snprintf cuts anything past 95.
    char text[96];
    std::snprintf(text, sizeof text, "%.4f,%.4f,%.4f,%.4f,%.4f", static_cast<double>(values[0]),
                  static_cast<double>(values[1]), static_cast<double>(values[2]), static_cast<double>(values[3]),
                  static_cast<double>(values[4]));
    return text;
}

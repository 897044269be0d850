// Names of the Direct3D enumeration values (see HostD3dTypes.h), made from
// the same lists as the enumerations.
#include "Host/Gfx/HostD3dTypes.h"

namespace {

// Each name points at a string literal with static storage, so a returned name stays valid for the
// whole run and is never freed.
struct NamedValue {
    uint32_t value;
    const char* name;
};

// The # turns the bare list name into text, so CULLMODE gives "CULLMODE" without the enum prefix.
#define HOST_D3D_NAMED(name, value) {uint32_t(value), #name},

constexpr NamedValue kRenderStates[] = {HOST_D3D_RENDER_STATES(HOST_D3D_NAMED)};
constexpr NamedValue kStageStates9[] = {HOST_D3D_STAGE_STATES9(HOST_D3D_NAMED)};
constexpr NamedValue kStageStates8[] = {HOST_D3D_STAGE_STATES8(HOST_D3D_NAMED)};
constexpr NamedValue kSamplerStates[] = {HOST_D3D_SAMPLER_STATES(HOST_D3D_NAMED)};
constexpr NamedValue kFormats[] = {HOST_D3D_FORMATS(HOST_D3D_NAMED)};
// HOST_D3D_NAMED ends each entry with a comma, so the four COM results can follow the list
// directly.
constexpr NamedValue kResults[] = {
    HOST_D3D_RESULTS(HOST_D3D_NAMED)
    {HOST_E_FAIL, "E_FAIL"},
    {HOST_E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {HOST_E_INVALIDARG, "E_INVALIDARG"},
    {HOST_E_NOINTERFACE, "E_NOINTERFACE"},
};

// N is deduced from the array, so a longer list needs no change here; the scan is linear and the
// first match wins.
template <size_t N>
const char* Find(const NamedValue (&table)[N], uint32_t value)
{
    for (const NamedValue& v : table)
        if (v.value == value)
            return v.name;
    return nullptr;
}

} // namespace

const char* HostD3dRenderStateName(uint32_t state)
{
    return Find(kRenderStates, state);
}

const char* HostD3dStageStateName9(uint32_t state)
{
    return Find(kStageStates9, state);
}

const char* HostD3dStageStateName8(uint32_t state)
{
    return Find(kStageStates8, state);
}

const char* HostD3dSamplerStateName(uint32_t state)
{
    return Find(kSamplerStates, state);
}

const char* HostD3dFormatName(uint32_t format)
{
    return Find(kFormats, format);
}

const char* HostD3dResultName(HostHResult result)
{
    // The cast gives the result the same unsigned form as the table values.
    return Find(kResults, uint32_t(result));
}

// The fixed-function vertex side (see HostGfxFfVertex.h).
//
// A pre-transformed vertex at screen position (x, y) is given the clip
// position the Direct3D viewport transform maps back to it:
//   ndc.x = 2(x − X)/W − 1, ndc.y = 1 − 2(y − Y)/H, ndc.z = (z − MinZ)/(MaxZ − MinZ),
// times w = 1/rhw so that varyings interpolate with perspective. The
// program epilogue then applies the same flip and half-pixel shift as for
// every other vertex, so screen (x, y) lands on GL's sample point of pixel
// (x, y).
#include "Host/Gfx/HostGfxFfVertex.h"

#include "Host/Gfx/HostGfxState.h"

#include <cstring>

int32_t HostGfxFfLocation(uint32_t usage, uint32_t usageIndex)
{
    switch (usage) {
    case HOST_D3DDECLUSAGE_POSITION:
    case HOST_D3DDECLUSAGE_POSITIONT:
        return usageIndex == 0 ? 0 : -1;
    case HOST_D3DDECLUSAGE_BLENDWEIGHT:
        return usageIndex == 0 ? 1 : -1;
    case HOST_D3DDECLUSAGE_BLENDINDICES:
        return usageIndex == 0 ? 2 : -1;
    case HOST_D3DDECLUSAGE_NORMAL:
        return usageIndex == 0 ? 3 : -1;
    case HOST_D3DDECLUSAGE_PSIZE:
        return usageIndex == 0 ? 4 : -1;
    case HOST_D3DDECLUSAGE_COLOR:
        return usageIndex <= 1 ? int32_t(5 + usageIndex) : -1;
    case HOST_D3DDECLUSAGE_TEXCOORD:
        return usageIndex < 8 ? int32_t(7 + usageIndex) : -1;
    default:
        return -1;
    }
}

void HostGfxFfVertexKeyBuild(const HostGfxState* state, uint32_t stages, HostGfxFfVertexKey* key)
{
    std::memset(key, 0, sizeof *key);
    const HostGfxVertexLayout* layout = &state->layout;
    key->pretransformed = HostGfxLayoutFind(layout, HOST_D3DDECLUSAGE_POSITIONT, 0) != nullptr ? 1 : 0;
    key->diffuse = HostGfxLayoutFind(layout, HOST_D3DDECLUSAGE_COLOR, 0) != nullptr ? 1 : 0;
    key->specular = HostGfxLayoutFind(layout, HOST_D3DDECLUSAGE_COLOR, 1) != nullptr ? 1 : 0;
    for (uint32_t s = 0; s < 8; ++s)
        key->stageSet[s] = s < stages ? uint8_t(state->stage[s][HOST_D3DTSS_TEXCOORDINDEX] & 7) : 0xFF;
}

bool HostGfxFfVertexSupported(const HostGfxFfVertexKey& key)
{
    return key.pretransformed != 0;
}

void HostGfxFfVertexGlsl(const HostGfxFfVertexKey& key, std::string* out)
{
    std::string& g = *out;
    g += "layout(location = 0) in vec4 inPosition;\n";
    if (key.diffuse)
        g += "layout(location = 5) in vec4 inDiffuse;\n";
    if (key.specular)
        g += "layout(location = 6) in vec4 inSpecular;\n";
    bool setUsed[8] = {};
    for (uint32_t s = 0; s < 8; ++s)
        if (key.stageSet[s] < 8)
            setUsed[key.stageSet[s]] = true;
    for (uint32_t n = 0; n < 8; ++n)
        if (setUsed[n])
            g += "layout(location = " + std::to_string(7 + n) + ") in vec4 inTex" + std::to_string(n) + ";\n";
    g += "vec4 HostVertex()\n{\n"
         "    float w = inPosition.w > 0.0 ? 1.0 / inPosition.w : 1.0;\n"
         "    vec2 ndc = vec2(2.0 * (inPosition.x - hostViewport.x) / hostViewport.z - 1.0,\n"
         "                    1.0 - 2.0 * (inPosition.y - hostViewport.y) / hostViewport.w);\n"
         "    float range = hostDepthRange.y - hostDepthRange.x;\n"
         "    float z = range != 0.0 ? (inPosition.z - hostDepthRange.x) / range : 0.0;\n";
    g += key.diffuse ? "    vDiffuse = inDiffuse;\n" : "    vDiffuse = vec4(1.0);\n";
    g += key.specular ? "    vSpecular = inSpecular;\n    vFog = inSpecular.a;\n"
                      : "    vSpecular = vec4(0.0);\n    vFog = 1.0;\n";
    for (uint32_t s = 0; s < 8; ++s)
        g += "    vTex[" + std::to_string(s) + "] = " +
             (key.stageSet[s] < 8 ? "inTex" + std::to_string(key.stageSet[s]) : std::string("vec4(0.0, 0.0, 0.0, 1.0)")) +
             ";\n";
    g += "    return vec4(ndc, z, 1.0) * w;\n}\n";
}

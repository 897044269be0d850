// CompassModel: the compass's face, one quad over the disc rectangle with a
// three-texture material: the rose (its texture turns with the camera's
// direction) over two fixed layers. Main context.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"
#include "Products/Kv/Windows/World/Compass.h"
#include "Products/Kv/Windows/World/CompassWindow.h"

// The face's textures (file ids), in material order.
constexpr uint32_t COMPASS_FACE_FILES[3] = {143016, 143015, 143017};

// The face's texture transforms, set from the identity on the texture
// stack's current level (nothing left there is multiplied in): 0
// turned by the view direction (dx, dy), 1 fixed (v flipped); both about
// the texture's middle at half scale. The rose's texture uses 0, the other
// two use 1.
void CompassFaceTurn(const Vec2& direction);
void CompassFaceFixed();

class CompassModel final : public ICompassLayer {
public:
    CompassModel(HFrame frame, const CompassRect& disc);
    ~CompassModel() override;
    void SetDisc(const CompassRect& disc) override;
    void Build(HFrame frame) override;
    void Tick(const Vec2& centre, const Vec2& direction, float dt) override;

    HGrModel model = nullptr;
    CompassRect disc;
};

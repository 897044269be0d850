// GmScreen: see the header.
#include "Products/Kv/GameView/GmScreen.h"

// Maps a frame's point, or its centre, into the root frame and gives the root's size with it;
// frame 0 means the root.
void GmScreenPoint(HFrame frame, const float* point, float* screen, float* rootSize)
{
    FrMapPoint(frame, point, 0, screen);
    FrGetGeometry(0, nullptr, rootSize, nullptr, nullptr);
}

void GmScreenCentre(HFrame frame, float* screen, float* rootSize)
{
    float size[2] = {0, 0};
    FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
    const float centre[2] = {size[0] * 0.5f, size[1] * 0.5f};
    GmScreenPoint(frame, centre, screen, rootSize);
}

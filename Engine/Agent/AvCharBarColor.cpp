// AvCharBarColor: the health bar and the selection marker of a character
// take its name colour (at creation, at death and resurrection and when its
// allegiance changes). A unit of its own, so the animation and queue tests
// can record the call in its place.
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharHealthBar.h"
#include "Engine/Agent/AvCharParts.h"

void AvCharBarSetColor(CCharAvatar* c)
{
    uint32_t colour = 0;
    AvCharNameColor(c, &colour, 0);
    AvCharBarPaint(c, colour);
}

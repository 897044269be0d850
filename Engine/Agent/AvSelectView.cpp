// The game view's selection calls: the avatar under the pointer becomes the
// hover target, and the next and previous target steps.
#include "Engine/Agent/AvSelect.h"

void AvSelectSetSecond(uint32_t agent) { AvSelectSetHover(agent); }
void AvSelectNext(uint32_t mask) { AvSelectTargetNext(mask); }
void AvSelectPrevious(uint32_t mask) { AvSelectTargetPrev(mask); }

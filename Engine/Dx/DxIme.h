// The input-method hooks of the game window, shared by both back ends.
#pragma once

#include "Engine/Dx9/Dx9Ime.h"

// A recording fake of the graphics engine's image calls for the image
// library's tests: each call is appended to a log and forwarded to the
// library itself (the ATEX, DDS and TGA readers, ImgMemAlloc, ImgBlt,
// ImgScale and the ATEX writers).
#pragma once

#include <string>
#include <vector>

namespace grfake {

// The calls made since the last Reset, e.g. "Load", "Alloc 0", "Blt 19<-0 1",
// "Resize 32x16<-64x32", "Save atex 7", "Free".
std::vector<std::string>& Calls();
void Reset();

}  // namespace grfake

// The chunks of a map image (a 5-byte header, then each chunk's id, size and
// body), for the tests that compare what the map writes chunk by chunk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace maptest {

// The body of the first chunk of that id (cut at the image's end), or none.
inline std::vector<uint8_t> ChunkOf(const std::vector<uint8_t>& image, uint32_t id)
{
    size_t at = 5;
    while (at + 8 <= image.size()) {
        uint32_t cid, size;
        std::memcpy(&cid, &image[at], 4);
        std::memcpy(&size, &image[at + 4], 4);
        if (cid == id)
            return std::vector<uint8_t>(image.begin() + long(at + 8),
                                        image.begin() + long(std::min(image.size(), at + 8 + size)));
        at += 8 + size;
    }
    return {};
}

// Every whole chunk in order; one running past the image's end ends the list.
inline std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Chunks(const std::vector<uint8_t>& image)
{
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
    size_t at = 5;
    while (at + 8 <= image.size()) {
        uint32_t id, size;
        std::memcpy(&id, &image[at], 4);
        std::memcpy(&size, &image[at + 4], 4);
        if (at + 8 + size > image.size())
            break;
        out.emplace_back(id, std::vector<uint8_t>(image.begin() + long(at + 8), image.begin() + long(at + 8 + size)));
        at += 8 + size;
    }
    return out;
}

} // namespace maptest

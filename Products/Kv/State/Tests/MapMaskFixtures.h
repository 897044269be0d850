// Map masks made by the Python reference codec (map_mask_codec.py), for the
// decoder's tests: each case's dimensions, blob and the mask the codec
// decodes from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

struct MapMaskCase {
    uint32_t width, height;
    std::vector<uint8_t> blob;
    std::vector<uint32_t> mask;
};

inline std::vector<uint8_t> MapMaskFromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// count random masks of seed and the damaged blobs the codec adds (empty
// when python3 did not run).
inline std::vector<MapMaskCase> MapMaskFixtures(int seed, int count)
{
    const std::string command = std::string("/usr/bin/python3 ") + KV_SOURCE_DIR +
                                "/Products/Kv/State/Tests/map_mask_codec.py fixtures " + std::to_string(seed) + " " +
                                std::to_string(count);
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    std::vector<MapMaskCase> cases;
    std::istringstream lines(output);
    std::string width, height, blob, mask;
    while (lines >> width >> height >> blob >> mask) {
        MapMaskCase m{static_cast<uint32_t>(std::stoul(width)), static_cast<uint32_t>(std::stoul(height)),
                      MapMaskFromHex(blob), {}};
        const std::vector<uint8_t> bytes = MapMaskFromHex(mask);
        m.mask.resize(bytes.size() / 4);
        std::memcpy(m.mask.data(), bytes.data(), bytes.size());
        cases.push_back(std::move(m));
    }
    return cases;
}

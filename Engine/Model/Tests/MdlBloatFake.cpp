// The recording model unpacker of the model tests (see MdlBloatFake.h).
#include "Engine/Model/Tests/MdlBloatFake.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"

// Replaces the unpacker: MdlBloat writes the bytes a test stored in g_bloatOutput for the file id
// and returns 1, or returns 0 when there are none or the stream cannot be opened.
std::vector<uint32_t> g_bloatCalls;
std::map<uint32_t, std::vector<uint8_t>> g_bloatOutput;

uint32_t MdlBloat(uint32_t fileId, uint32_t, const void*, void**) {
    // Recorded before the lookup, so failed calls show up too.
    g_bloatCalls.push_back(fileId);
    const auto it = g_bloatOutput.find(fileId);
    if (it == g_bloatOutput.end())
        return 0;
    const HFile file = FileOpenInArchive(nullptr, fileId, MDL_STREAM_BLOATED_MODEL, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return 0;
    FileWrite(file, it->second.data(), uint32_t(it->second.size()));
    HandleClose(file);
    return 1;
}

// Tagged allocation and the array growth rule (see ExeMemBasic.h).
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/Error/ExeError.h"
#include "Core/Platform/Windows/Exe/ExeMemBasicSchemeWin32Heap.h"
#include "Host/HostFs.h"
#include "Host/HostHeap.h"

#include <cerrno>
#include <cstdio>

namespace {

// Room in front of every block for the two header words.
constexpr size_t kHeaderRoom = 16;

struct BlockWords {
    uint32_t unused;
    uint32_t bytes;   // the block's byte count
    void* raw;        // the heap block's address
};
static_assert(sizeof(BlockWords) == kHeaderRoom);

BlockWords* WordsOf(const void* block)
{
    return reinterpret_cast<BlockWords*>(const_cast<char*>(static_cast<const char*>(block))) - 1;
}

} // namespace

void* MemBasicAlloc(size_t bytes, bool zeroFill, const char* file, int line)
{
    CORE_ASSERT(bytes < MAX_ALLOC);
    void* raw = HostHeapAlloc(MemBasicHeap(), bytes + kHeaderRoom, zeroFill);
    if (raw == nullptr) {
        char text[64];
        StrPrintf(text, sizeof(text), "Heap, bytes=%u", static_cast<uint32_t>(bytes));
        CoreFatal(FATAL_KIND_OUT_OF_MEMORY, text, file, line, nullptr);
    }
    // Round the raw address down to 16 and step over the header room: the
    // block is aligned and the header words lie inside the heap block.
    const uintptr_t address = (reinterpret_cast<uintptr_t>(raw) & ~uintptr_t{15}) + kHeaderRoom;
    void* block = reinterpret_cast<void*>(address);
    BlockWords* words = WordsOf(block);
    words->raw = raw;
    words->bytes = static_cast<uint32_t>(bytes);
    return block;
}

bool MemBasicRealloc(void* block, size_t bytes)
{
    CORE_ASSERT_MSG(block != nullptr, "ptr");
    CORE_ASSERT(bytes < MAX_ALLOC);
    BlockWords* words = WordsOf(block);
    if (!HostHeapReAllocInPlace(MemBasicHeap(), words->raw, bytes + kHeaderRoom))
        return false;
    words->bytes = static_cast<uint32_t>(bytes);
    return true;
}

void MemBasicFree(void* block)
{
    if (block == nullptr)
        return;
    HostHeapFree(MemBasicHeap(), WordsOf(block)->raw);
}

size_t MemBasicSize(const void* block)
{
    return WordsOf(block)->bytes;
}

uint32_t CoreArrayGrowSize(uint32_t wanted, uint32_t capacity, uint32_t* step)
{
    CORE_ASSERT(step != nullptr && *step != 0);
    if (capacity == 0)
        return wanted;
    const uint64_t doubled = uint64_t{capacity} * 2;
    const uint64_t s = *step;
    if (wanted >= (doubled > s ? doubled : s))
        return wanted;
    if (wanted < s)
        return static_cast<uint32_t>(wanted > doubled ? wanted : doubled);
    if (wanted >= capacity + s)
        return static_cast<uint32_t>((wanted + s - 1) / s * s);
    if (wanted >= 16 * s)
        *step *= 2;
    return capacity + *step;
}

void MemBasicWalk(IMemDumpNotify* notify)
{
    // No list of live blocks is kept, so there is nothing to report.
    (void)notify;
}

namespace Platform {

CLeakCheckNotify::~CLeakCheckNotify()
{
    if (m_file != nullptr)
        std::fclose(static_cast<FILE*>(m_file));
}

void CLeakCheckNotify::OnBlock(int line, const char* file, size_t bytes, const void* address)
{
    static int s_lineNumber = 0;
    if (m_failed)
        return;
    if (m_file == nullptr) {
        char path[1024];
        StrPrintf(path, sizeof(path), "%s/%s", CoreGetExeFolder(), "MemLeak.log");
        // Never through a link planted under the report's name.
        m_file = HostFsCreateReport(path);
        if (m_file == nullptr) {
            CoreLogPrint(2, "Unable to create file '%s' (%u)", path, static_cast<uint32_t>(errno));
            m_failed = true;
            return;
        }
    }
    char text[1024];
    const size_t length = StrPrintf(text, sizeof(text), "%d offset %p size %u %s:%d\r\n", ++s_lineNumber, address,
                                    static_cast<uint32_t>(bytes), file, line);
    std::fwrite(text, 1, length, static_cast<FILE*>(m_file));
}

} // namespace Platform

void MemBasicLeakCheck()
{
    if (ErrorReportWritten())
        return;
    Platform::CLeakCheckNotify notify;
    MemBasicWalk(&notify);
}

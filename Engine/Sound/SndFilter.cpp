// SndFilter: the filter base, the level meter and the chain calls.
//
// The meter's invariants: the decode thread alone moves the write index and
// stores ring entries, each before it publishes the index past it
// (release), so a reader that loads the index (acquire) reads only stored
// levels; the read index is the main thread's, so a rewind never races a
// read. Both indexes are always below the ring size (a ring smaller than
// the read start begins reading at the start's remainder).
#include "Engine/Sound/SndFilter.h"

#include <new>

#include "Base/platform/ExeTime.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

namespace {

// Step 1 of closing a block: the target is the block's peak x 0.9 / 32768.
constexpr float kTargetScale = 2.7465820e-5f;
// The velocity changes by at most these per block.
constexpr float kMaxRise = 0.00009f;
constexpr float kMaxFall = -0.00004f;
constexpr float kMaxLevel = 0.4f;

CSndFilter* LastFilter(CSndFilter* chain)
{
    while (chain->m_next)
        chain = chain->m_next;
    return chain;
}

} // namespace

CSndFilter::CSndFilter() : m_refCount(1), m_format{}, m_ringSize(0), m_readAdvance(0), m_next(nullptr) {}

CSndFilter::~CSndFilter() = default;

void CSndFilter::FilterInit(const SndWaveFormat* format, uint32_t ringSize)
{
    ED_ASSERT(format);
    ED_ASSERT(ringSize > 0);
    m_format = *format;
    m_ringSize = ringSize;
    m_readAdvance.store(ExeTimeGetMs(), std::memory_order_relaxed);
}

CSndLevelMeter::CSndLevelMeter() = default;

CSndLevelMeter::~CSndLevelMeter()
{
    MemFree(m_ring);
}

void CSndLevelMeter::FilterInit(const SndWaveFormat* format, uint32_t ringSize)
{
    ED_ASSERT(!m_ring);   // a filter is initialised once
    CSndFilter::FilterInit(format, ringSize);
    FilterRewind();
    void* memory = MEM_ALLOC(sizeof(std::atomic<float>) * ringSize, MEM_FLAG_ZERO);
    m_ring = static_cast<std::atomic<float>*>(memory);
    for (uint32_t i = 0; i < ringSize; ++i)
        new (&m_ring[i]) std::atomic<float>(0.0f);
    m_blockLength = format->samplesPerSec / 1000;
}

void CSndLevelMeter::FilterProcess(const int16_t* samples, uint32_t bytes)
{
    ED_ASSERT(m_ring);
    ED_ASSERT(samples || bytes < 2);
    uint32_t write = m_writeIndex.load(std::memory_order_relaxed);
    float level = m_level.load(std::memory_order_relaxed);
    const uint32_t count = bytes / 2;
    for (uint32_t i = 0; i < count; ++i) {
        if (m_samplesInBlock == m_blockLength) {
            const float target = m_blockPeak * kTargetScale;
            float delta = target - level - m_velocity;
            delta = delta < kMaxFall ? kMaxFall : delta > kMaxRise ? kMaxRise : delta;
            m_velocity += delta;
            level += m_velocity;
            if (level < 0.0f) {
                level = 0.0f;
                m_velocity = 0.0f;
            } else if (level > kMaxLevel) {
                level = kMaxLevel;
                m_velocity = 0.0f;
            }
            m_level.store(level, std::memory_order_relaxed);
            m_ring[write].store(level, std::memory_order_relaxed);
            write = write + 1 == m_ringSize ? 0 : write + 1;
            m_writeIndex.store(write, std::memory_order_release);
            m_samplesInBlock = 0;
            m_blockPeak = 0.0f;
        }
        const int32_t sample = samples[i];
        const float magnitude = float(sample < 0 ? -sample : sample);
        if (magnitude > m_blockPeak)
            m_blockPeak = magnitude;
        ++m_samplesInBlock;
    }
    m_hasData.store(1, std::memory_order_release);
}

void CSndLevelMeter::FilterGetLevel(float* level)
{
    ED_ASSERT(level);
    const uint32_t advance = m_readAdvance.load(std::memory_order_relaxed);
    if (advance == 0 || !m_hasData.load(std::memory_order_acquire) || !m_ring) {
        *level = m_level.load(std::memory_order_relaxed);
        return;
    }
    const uint32_t write = m_writeIndex.load(std::memory_order_acquire);
    const uint32_t read = m_readIndex.load(std::memory_order_relaxed);
    if (read == write) {
        *level = 0.0f;   // the reader has caught up with the decoder
        return;
    }
    *level = m_ring[read].load(std::memory_order_relaxed);
    // Forward by up to the advance, stopping at the write index.
    const uint32_t ahead = write > read ? write - read : write + m_ringSize - read;
    const uint32_t steps = advance < ahead ? advance : ahead;
    m_readIndex.store((read + steps) % m_ringSize, std::memory_order_relaxed);
}

void CSndLevelMeter::FilterRewind()
{
    m_readIndex.store(m_ringSize > kReadStart || m_ringSize == 0 ? kReadStart : kReadStart % m_ringSize,
                      std::memory_order_relaxed);
}

CSndFilter* SndFilterCreate(const void* argument)
{
    ED_ASSERT(argument == nullptr);
    return new CSndLevelMeter();
}

void SndFilterChainProcess(CSndFilter* chain, const int16_t* samples, uint32_t bytes)
{
    for (CSndFilter* filter = chain; filter; filter = filter->m_next)
        filter->FilterProcess(samples, bytes);
}

void SndFilterChainRewind(CSndFilter* chain)
{
    for (CSndFilter* filter = chain; filter; filter = filter->m_next)
        filter->FilterRewind();
}

void SndFilterChainSetAdvance(CSndFilter* chain, uint32_t ms)
{
    for (CSndFilter* filter = chain; filter; filter = filter->m_next)
        filter->m_readAdvance.store(ms, std::memory_order_relaxed);
}

void SndFilterChainAddRef(CSndFilter* chain)
{
    if (chain)
        LastFilter(chain)->m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void SndFilterChainRelease(CSndFilter* chain)
{
    if (!chain)
        return;
    CSndFilter* last = LastFilter(chain);
    const uint32_t before = last->m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ED_ASSERT(before > 0);
    if (before == 1)
        delete last;
}

// SndFilter: filters that decoded samples pass on their way to the device,
// and the one filter there is, the level meter.
//
// The decode thread feeds a sound's samples through its filter chain while
// it decodes them; the level meter records the loudness of every block of
// samples-per-second / 1000 samples in a ring, and the main thread reads the
// ring a little ahead of the playing position (SndGetSoundLevel, to move a
// character's mouth with its voice).
//
// Threads: FilterProcess runs on the decode thread; FilterGetLevel,
// FilterRewind and the read advance on the main thread, without a lock.
// Every value both threads touch is a 32-bit std::atomic word, loaded and
// stored whole; the decode thread alone writes the ring and the write index.
#pragma once

#include <atomic>
#include <cstdint>

#include "Engine/Sound/SndFormat.h"

// Base of every filter. A chain is a singly linked list through m_next; its
// reference count is the one of its last filter.
class CSndFilter {
public:
    CSndFilter();
    virtual ~CSndFilter();
    // Copies the format (not null) and the ring size (not 0); the read
    // advance becomes the current time.
    virtual void FilterInit(const SndWaveFormat* format, uint32_t ringSize);
    // The filter's level for the main thread.
    virtual void FilterGetLevel(float* level) = 0;
    // Takes bytes of interleaved 16-bit samples (decode thread).
    virtual void FilterProcess(const int16_t* samples, uint32_t bytes) = 0;
    // Starts reading again from the beginning (main thread).
    virtual void FilterRewind() = 0;

    CSndFilter(const CSndFilter&) = delete;
    CSndFilter& operator=(const CSndFilter&) = delete;

    std::atomic<uint32_t> m_refCount;
    SndWaveFormat m_format;
    uint32_t m_ringSize;
    std::atomic<uint32_t> m_readAdvance;   // ms of playing since the last read
    CSndFilter* m_next;
};

// The level meter: one level (0 to 0.4) per block of samples, a damped
// follower of the blocks' peaks.
class CSndLevelMeter : public CSndFilter {
public:
    // The read index after FilterRewind: the reader runs this many blocks
    // ahead of the playing position.
    static constexpr uint32_t kReadStart = 200;

    CSndLevelMeter();
    ~CSndLevelMeter() override;
    // The base's work, then FilterRewind, a zero-filled ring of ringSize
    // levels and the block length.
    void FilterInit(const SndWaveFormat* format, uint32_t ringSize) override;
    void FilterGetLevel(float* level) override;
    void FilterProcess(const int16_t* samples, uint32_t bytes) override;
    void FilterRewind() override;

private:
    std::atomic<float>* m_ring = nullptr;
    std::atomic<uint32_t> m_readIndex{kReadStart};
    std::atomic<uint32_t> m_writeIndex{0};
    uint32_t m_blockLength = 0;
    uint32_t m_samplesInBlock = 0;
    float m_blockPeak = 0.0f;
    std::atomic<float> m_level{0.0f};
    float m_velocity = 0.0f;
    std::atomic<uint32_t> m_hasData{0};
};

// A new level meter with one reference. The argument must be null.
CSndFilter* SndFilterCreate(const void* argument);

// FilterProcess on each filter of the chain (null: an empty chain).
void SndFilterChainProcess(CSndFilter* chain, const int16_t* samples, uint32_t bytes);
// FilterRewind on each filter of the chain.
void SndFilterChainRewind(CSndFilter* chain);
// Sets the read advance of each filter of the chain.
void SndFilterChainSetAdvance(CSndFilter* chain, uint32_t ms);
// Adds a reference to the chain (its last filter's count).
void SndFilterChainAddRef(CSndFilter* chain);
// Drops a reference; at 0 the chain's last filter is destroyed.
void SndFilterChainRelease(CSndFilter* chain);

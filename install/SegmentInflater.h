#pragma once

#include "../platform/PageMemory.h"
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct libdeflate_decompressor;

/** Inflates segments of the program's own archives (each a deflate stream
    of its own), of one entry or of a run's line of entries (InflateAhead.h),
    on other cores, ahead of the thread that writes them, and hands them back
    in order. Inflate is most of an install's time, and a segment never waits
    for the one before it.

    Memory is fixed when it is made: a few buffers the size of the largest
    segment, reused in turn, no more than `budget` bytes in all; fewer
    threads are used where more would not fit. With no other thread to be
    had (one core, a budget too small for one thread's buffers, threads or
    memory refused), each segment is inflated on the caller's thread as it
    is asked for, in one segment's buffers, which it takes whatever the
    budget. */
class SegmentInflater
{
public:
    /** One segment: where its packed bytes lie, whether the stream ends in
        it, and the size it inflates to. */
    struct Segment
    {
        const uint8_t* packed = nullptr;
        size_t packedSize = 0;
        bool last = false;
        size_t size = 0;
    };

    /** Each thread adds a segment's buffer and room for its packed bytes;
        with three, a 16 MB binary in 2 MB segments is inflated in about
        13 MB, below its own size. What the budget leaves goes to spare
        slots, up to maxSpareSlots. */
    static constexpr size_t maxThreads = 3;

    /** Slots beyond one per thread and two for the writer, where the budget
        has room for them. */
    static constexpr size_t maxSpareSlots = 4;

    /** Memory a segment is read from or inflated into. */
    struct Buffer
    {
        platform::Pages bytes;
        size_t size = 0;
    };

    /** Starts inflating. Throws std::bad_alloc when not even one segment's
        buffers can be had. */
    SegmentInflater (std::vector<Segment>, size_t budget);

    /** Stops the other threads, waiting for a segment they are inflating. */
    ~SegmentInflater();

    /** A segment inflated, and the CRC-32 of what it inflated to. */
    struct Inflated
    {
        const uint8_t* bytes = nullptr;
        uint32_t crc = 0;
    };

    /** The next segment, inflated, held until the next call or release();
        no bytes when it does not inflate to exactly its size (a damaged
        archive), or after the last. */
    Inflated next();

    /** Gives back the segment next() last handed back before the next call,
        for the threads to inflate ahead into while its caller waits on
        something else; its bytes are not to be read again. */
    void release();

    /** How many segments next() has handed back; asked on its caller's thread. */
    size_t handedBack() const noexcept  { return handed; }

    /** How many threads inflate (1: the caller's alone). */
    size_t threads() const { return workers.empty() ? 1 : workers.size(); }

private:
    struct Inflater;
    struct Slot;

    void work (Inflater&);

    /** Frees the slot of the segment last handed back, once; with `lock` held.
        Whether it did. */
    bool giveBackLast();
    static Inflated inflate (Inflater&, const Segment&, uint8_t* out);

    const std::vector<Segment> segments;
    std::vector<std::unique_ptr<Inflater>> inflaters;
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<std::thread> workers;

    std::mutex lock;
    std::condition_variable changed;
    size_t claimed = 0;     // segments a thread has taken
    size_t handed = 0;      // segments handed back by next()
    bool released = false;  // the last one handed back was given back by release()
    bool stopping = false;
};

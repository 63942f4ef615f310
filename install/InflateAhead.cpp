/*
 * Builds one queue of deflated entry segments from the embedded zip archives and keeps a
 * SegmentInflater running over it from some position. segmentsOf checks each entry's recorded
 * segment ends and turns them into spans of packed bytes. The constructor joins those spans
 * archive by archive and starts inflating at index 0. inflaterFor then keeps the running inflater
 * when the asked-for segments sit where it has reached. Otherwise it restarts the inflater where
 * they lie, or builds a standalone one, which startedAt marks by pointing past the queue.
 */
#include "InflateAhead.h"
#include "Staging.h"

std::optional<std::vector<SegmentInflater::Segment>> InflateAhead::segmentsOf (const uint8_t* packed, const ZipDirectory::Entry& record,
                                                                               uint64_t largest)
{
    std::vector<SegmentInflater::Segment> segments;
    uint64_t packedAt = 0, unpackedAt = 0;

    for (size_t i = 0; i < record.segments.size(); ++i)
    {
        const auto end = record.segments[i];
        const bool last = i + 1 == record.segments.size();

        // Packed ends must strictly advance and stay inside the entry, while an unpacked end may
        // repeat. For example, packedSize 100, size 300 and ends (40,150),(100,300) with largest
        // 200 give segments of 40→150 and 60→150 bytes.
        if (end.packed <= packedAt || end.packed > record.packedSize || end.unpacked < unpackedAt
             || end.unpacked - unpackedAt > largest
             || (last && (end.packed != record.packedSize || end.unpacked != record.size)))
            return std::nullopt;

        segments.push_back ({ packed + packedAt, (size_t) (end.packed - packedAt), last, (size_t) (end.unpacked - unpackedAt) });
        packedAt = end.packed;
        unpackedAt = end.unpacked;
    }

    return segments;
}

InflateAhead::InflateAhead (const std::vector<EmbeddedData>& archives)
{
    // Whatever cannot be had here leaves nothing inflating ahead: each entry
    // then gets an inflater of its own, as it would without a line.
    try
    {
        for (const auto& archive : archives)
        {
            // A negative size is read as an empty archive.
            const auto size = (size_t) std::max (0, archive.size);

            for (const auto& record : ZipDirectory::read (archive.data, size))
            {
                const auto* packed = ZipDirectory::packedBytesOf (archive.data, size, record);
                // Stored entries, unsegmented ones and those whose packed bytes cannot be located
                // stay out of the line and later get an inflater of their own.
                if (record.method != ZipDirectory::deflated || record.segments.empty() || packed == nullptr)
                    continue;

                if (const auto segments = segmentsOf (packed, record, Staging::wholeEntryLimit))
                {
                    line.insert (line.end(), segments->begin(), segments->end());
                    // The budget is the largest lined-up entry's size, capped at the whole-entry
                    // limit.
                    budget = std::max (budget, (size_t) std::min (record.size, Staging::wholeEntryLimit));
                }
            }
        }

        if (! line.empty())
            startAt (0);
    }
    catch (const std::bad_alloc&)
    {
        // With the line empty, inLineAt fails for every request.
        line.clear();
    }
}

SegmentInflater& InflateAhead::inflaterFor (const std::vector<SegmentInflater::Segment>& segments, size_t ownBudget)
{
    // The running inflater has handed back handedBack() segments since startedAt. If it started at
    // 0 and handed back 5, a request matching line[5..] keeps it going. The startedAt check rules
    // out a standalone inflater.
    if (inflating && startedAt < line.size() && inLineAt (startedAt + inflating->handedBack(), segments))
        return *inflating;

    // On a miss, the first position where the segments match wins, whether it lies behind or ahead
    // of the current one.
    for (size_t at = 0; at < line.size(); ++at)
    {
        if (inLineAt (at, segments))
        {
            startAt (at);
            return *inflating;
        }
    }

    inflating.reset();
    inflating.emplace (segments, ownBudget);
    // A startedAt past the line's end makes the first check in this method fail on the next call.
    startedAt = line.size();
    return *inflating;
}

bool InflateAhead::inLineAt (size_t at, const std::vector<SegmentInflater::Segment>& segments) const
{
    // An empty request never matches, so it gets an inflater of its own.
    if (segments.empty() || at > line.size() || line.size() - at < segments.size())
        return false;

    // Packed bytes are compared by address, so equal bytes in two different archives do not match.
    return std::equal (segments.begin(), segments.end(), line.begin() + (ptrdiff_t) at,
                       [] (const SegmentInflater::Segment& a, const SegmentInflater::Segment& b)
                       { return a.packed == b.packed && a.packedSize == b.packedSize && a.last == b.last && a.size == b.size; });
}

void InflateAhead::startAt (size_t at)
{
    // The threads of the old line are stopped before the new one's start.
    inflating.reset();
    // The inflater takes the line's whole tail from `at`, so it runs on into the entries after the
    // one asked for.
    inflating.emplace (std::vector<SegmentInflater::Segment> (line.begin() + (ptrdiff_t) at, line.end()), budget);
    startedAt = at;
}

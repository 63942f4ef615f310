#pragma once

#include "PluginItems.h"
#include "SegmentInflater.h"
#include "ZipDirectory.h"
#include <optional>

/** The segments of every entry a run writes, across its entries and its
    formats, lined up in the order it writes them and inflated on other
    cores ahead of the writer. Each entry's inflater would otherwise start
    only once the entry before it is flushed, and a run waits on the disk
    between formats (a file's last flush, the folders' flushes, the swap):
    with the line, the next format's first segments are inflated meanwhile.

    What the writer asks for is what it gets: when the segments it asks
    for are not the next in line (a format kept or failed, an entry left
    half-written, an archive not in the line), inflating starts again from
    them. Its memory is what the line's largest entry would take alone.
    Used by one thread at a time. */
class InflateAhead
{
public:
    /** Lines up the segmented entries of the archives, in the order given,
        and starts inflating the first. */
    explicit InflateAhead (const std::vector<EmbeddedData>& archives);

    /** An inflater whose next() hands back these segments, in order: the
        line's, with the line's budget, when they are in it; else one of
        their own within `ownBudget`. Throws std::bad_alloc as SegmentInflater's
        constructor does. */
    SegmentInflater& inflaterFor (const std::vector<SegmentInflater::Segment>&, size_t ownBudget);

    /** An entry's segments, from where its packed bytes lie; none when its
        record of them does not add up (a damaged archive): each must end
        after the one before it, hold at most `largest` bytes, and the last
        end where the entry does. */
    static std::optional<std::vector<SegmentInflater::Segment>> segmentsOf (const uint8_t* packed, const ZipDirectory::Entry&,
                                                                            uint64_t largest);

private:
    bool inLineAt (size_t at, const std::vector<SegmentInflater::Segment>&) const;
    void startAt (size_t at);

    std::vector<SegmentInflater::Segment> line;
    size_t budget = 0;          /**< the line's largest entry, as Staging would give it alone */
    std::optional<SegmentInflater> inflating;
    size_t startedAt = 0;       /**< where in the line `inflating` started; past its end: not in line */
};

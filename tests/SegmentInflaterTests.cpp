/*
 * Checks that SegmentInflater hands back each segment inflated, in order and with its CRC-32, and
 * then a null piece at the first segment that does not inflate to its stated size. It checks this
 * both when only the caller's thread inflates and when other threads inflate ahead, and checks
 * that an inflater dropped early still lets its threads go. It also checks that
 * InflateAhead::inflaterFor gives each entry of a line of archives an inflater whose handed-back
 * count runs on from the previous entry only when the line reaches that entry in order. Synthetic
 * data comes from `segmented`, and Segmented::segments turns its running end offsets into a
 * segment list. For archive entries, the reference bytes come from inflating the intact archive's
 * entry whole with libdeflate.
 */
#include "TestEnvironment.h"
#include "../install/InflateAhead.h"
#include "../install/SegmentInflater.h"
#include "../install/Staging.h"
#include <libdeflate.h>
#include <zlib.h>

namespace
{
    /** Bytes deflated in segments as the program's archives are: each but
        the last ends in a full flush, so that each inflates alone. */
    struct Segmented
    {
        std::string plain, packed;
        // Running totals after each segment, one pair per segment. For example, with two 64 KiB
        // segments that pack to 100 and 80 bytes, this holds {100, 65536} and {180, 131072}.
        std::vector<std::pair<size_t, size_t>> ends;   // packed, plain

        // Each segment's lengths are the difference between its end and the one before. So raising
        // ends[i].second by one makes segment i claim one plain byte more and segment i+1 one
        // fewer. Only the segment for the last pair is marked as the final one.
        std::vector<SegmentInflater::Segment> segments() const
        {
            std::vector<SegmentInflater::Segment> list;
            size_t packedAt = 0, plainAt = 0;

            for (size_t i = 0; i < ends.size(); ++i)
            {
                const auto [packedEnd, plainEnd] = ends[i];
                list.push_back ({ reinterpret_cast<const uint8_t*> (packed.data()) + packedAt, packedEnd - packedAt,
                                  i + 1 == ends.size(), plainEnd - plainAt });
                packedAt = packedEnd;
                plainAt = plainEnd;
            }

            return list;
        }
    };

    // The fixed seed gives the same text on every run. Drawing from only six letters keeps the
    // text compressible.
    Segmented segmented (size_t count, size_t segmentSize)
    {
        Segmented s;
        juce::Random random (7);
        for (size_t i = 0; i < count * segmentSize; ++i)
            s.plain.push_back ((char) ('a' + random.nextInt (6)));

        z_stream stream {};
        // Negative window bits make zlib write raw deflate with no header or trailer, so the
        // packed bytes are bare deflate blocks.
        deflateInit2 (&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // deflateBound covers a single finish, so each flush gets 16 spare bytes for the extra
        // block it writes.
        std::vector<char> out (deflateBound (&stream, (uLong) s.plain.size()) + count * 16);
        stream.next_out = reinterpret_cast<Bytef*> (out.data());
        stream.avail_out = (uInt) out.size();

        for (size_t i = 0; i < count; ++i)
        {
            stream.next_in = reinterpret_cast<Bytef*> (s.plain.data() + i * segmentSize);
            stream.avail_in = (uInt) segmentSize;
            // A full flush resets the dictionary, so no later segment refers back into this one.
            // The last call finishes the stream with a final block.
            deflate (&stream, i + 1 == count ? Z_FINISH : Z_FULL_FLUSH);
            // total_out counts everything written since deflateInit2, which is why ends holds
            // running offsets rather than per-segment lengths.
            s.ends.emplace_back (stream.total_out, (i + 1) * segmentSize);
        }

        deflateEnd (&stream);
        s.packed.assign (out.data(), stream.total_out);
        return s;
    }
}

TEST (SegmentInflater, HandsBackEverySegmentInOrderAndStopsAtADamagedOne)
{
    // A budget too small for a second buffer makes the caller's thread
    // inflate alone; a large one lets other threads inflate ahead. A writer
    // that gives each segment back as soon as it is written (before a flush)
    // has its slots reused sooner: seven segments' worth holds fewer slots
    // than there are segments.
    const auto intact = segmented (9, 64 * 1024);
    // A budget of 1 byte leaves no room for a second buffer. With givenBack set, each segment is
    // released right after it is checked, so its slot can be reused before the next segment is
    // asked for.
    const struct { const char* name; size_t budget; bool givenBack; } budgets[] = {
        { "caller's thread alone", 1, false },
        { "other threads ahead", 64 << 20, false },
        { "caller's thread alone, each given back", 1, true },
        { "other threads ahead, each given back", 7 * 64 * 1024, true },
    };

    struct Case
    {
        const char* name;
        std::function<void (Segmented&)> change;
        // The index of the first segment expected to come back null. It also equals the number of
        // segments that must inflate before it.
        size_t firstBad;    // segments before it inflate; it does not
    };

    // ends[4].first is where the sixth segment's packed bytes start, so the flipped bit lies 40
    // bytes into it and the first five segments still inflate. Raising ends[3].second makes the
    // fourth segment claim 65537 plain bytes, so three segments inflate before it. Lowering
    // ends[8].second makes the last segment claim 65535, so eight segments inflate before it.
    const Case cases[] = {
        { "intact", [] (Segmented&) {}, 9 },
        { "a byte of the sixth segment changed", [] (Segmented& s) { s.packed[s.ends[4].first + 40] ^= 0x10; }, 5 },
        { "the fourth said to hold a byte more", [] (Segmented& s) { ++s.ends[3].second; }, 3 },
        { "the last said to hold a byte fewer", [] (Segmented& s) { --s.ends[8].second; }, 8 },
    };

    for (const auto& budget : budgets)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (budget.name) + ", " + c.name);
            // Each case changes its own copy, so the damage of one case never reaches the next.
            auto s = intact;
            c.change (s);
            const auto segments = s.segments();

            SegmentInflater inflater (segments, budget.budget);
            if (budget.budget == 1)
            {
                EXPECT_EQ (inflater.threads(), 1u);
            }
            else if (std::thread::hardware_concurrency() > 1)
            {
                EXPECT_GT (inflater.threads(), 1u);
            }

            for (size_t i = 0; i < c.firstBad; ++i)
            {
                const auto inflated = inflater.next();
                // Every segment before the bad one keeps its intact plain size, so the expected
                // bytes sit at i × 64 KiB in the intact text.
                const auto* expected = intact.plain.data() + i * 64 * 1024;
                ASSERT_NE (inflated.bytes, nullptr) << "segment " << i;
                EXPECT_EQ (std::memcmp (inflated.bytes, expected, segments[i].size), 0) << "segment " << i;
                EXPECT_EQ (inflated.crc, crc32 (0, reinterpret_cast<const Bytef*> (expected), (uInt) segments[i].size)) << "segment " << i;

                if (budget.givenBack)
                    inflater.release();
            }

            // Whether all nine segments inflated or the walk stopped at a bad one, the next call
            // must give back no bytes.
            EXPECT_EQ (inflater.next().bytes, nullptr);
        }
    }
}

// Nothing is asserted after the inflater goes out of scope. The test passes if destroying it,
// while other threads are still inflating, returns.
TEST (SegmentInflater, LetsGoOfItsThreadsWhenTheWriterStopsEarly)
{
    // A stop or a refused write ends the entry with segments still being
    // inflated; the threads finish theirs and go.
    const auto s = segmented (12, 64 * 1024);
    // Zero, one or two of twelve segments are taken before the inflater is destroyed.
    for (int taken = 0; taken < 3; ++taken)
    {
        SegmentInflater inflater (s.segments(), 64 << 20);
        for (int i = 0; i < taken; ++i)
            ASSERT_NE (inflater.next().bytes, nullptr);
    }
}

TEST (SegmentInflater, ARunsLineHandsEachEntryWhatItAsksForInWhateverOrder)
{
    // The entries of an archive, each with its bytes inflated whole as any
    // reader of the archive would (from `intact`, when the archive is a
    // damaged copy of it).
    struct Entry
    {
        std::vector<SegmentInflater::Segment> segments;
        std::vector<uint8_t> plain;
    };

    std::unique_ptr<libdeflate_decompressor, void (*) (libdeflate_decompressor*)>
        whole (libdeflate_alloc_decompressor(), libdeflate_free_decompressor);

    // For a damaged archive, the segments come from the damaged bytes but the expected plain bytes
    // come from the intact copy. This gives the bytes that each entry ought to inflate to.
    const auto entriesOf = [&] (const EmbeddedData& archive, const EmbeddedData& intact)
    {
        std::vector<Entry> entries;
        const auto records = ZipDirectory::read (archive.data, (size_t) archive.size);

        for (const auto& record : records)
        {
            // A record with no segments is a folder and has nothing to inflate.
            if (record.segments.empty())
                continue;      // a folder

            const auto* packed = ZipDirectory::packedBytesOf (archive.data, (size_t) archive.size, record);
            const auto* intactPacked = ZipDirectory::packedBytesOf (intact.data, (size_t) intact.size, record);
            Entry entry { *InflateAhead::segmentsOf (packed, record, Staging::wholeEntryLimit), std::vector<uint8_t> ((size_t) record.size) };
            // The whole intact entry is inflated in one call, independent of the segment split, to
            // serve as the reference.
            EXPECT_EQ (libdeflate_deflate_decompress (whole.get(), intactPacked, (size_t) record.packedSize, entry.plain.data(),
                                                      entry.plain.size(), nullptr), LIBDEFLATE_SUCCESS);
            entries.push_back (std::move (entry));
        }

        return entries;
    };

    // The VST2 archive with a byte of its binary's second segment changed.
    const auto vst2 = archiveFor (FormatIndex::vst2);
    std::vector<char> damagedBytes (vst2.data, vst2.data + vst2.size);
    const auto vst2Record = ZipDirectory::read (vst2.data, (size_t) vst2.size).front();
    // This is the offset of the first record's packed bytes in the archive plus the packed length
    // of its first segment. Adding 100 lands 100 bytes into the second segment, where one bit is
    // flipped.
    damagedBytes[(size_t) (ZipDirectory::packedBytesOf (vst2.data, (size_t) vst2.size, vst2Record) - reinterpret_cast<const uint8_t*> (vst2.data))
                 + vst2Record.segments[0].packed + 100] ^= 0x20;
    const EmbeddedData damaged { damagedBytes.data(), (int) damagedBytes.size() };

    std::map<FormatIndex, std::vector<Entry>> entries;
    for (auto format : { FormatIndex::vst3, FormatIndex::vst2, FormatIndex::clap, FormatIndex::aax })
        entries[format] = entriesOf (archiveFor (format), archiveFor (format));

    const auto damagedEntries = entriesOf (damaged, vst2);
    const auto& moduleInfo = entries[FormatIndex::vst3].front();
    const auto& vst3Binary = entries[FormatIndex::vst3].back();
    const auto& vst2Binary = entries[FormatIndex::vst2].front();
    const auto& clapBinary = entries[FormatIndex::clap].front();
    const auto& aaxFirst = entries[FormatIndex::aax].front();
    const auto& aaxBinary = entries[FormatIndex::aax].back();
    // The VST3 binary needs more than four segments so that leaving it after three still leaves
    // segments unread.
    ASSERT_GT (vst3Binary.segments.size(), 4u);
    // The first AAX entry must be small; it is the small entry asked for before the large ones.
    ASSERT_LT (aaxFirst.plain.size(), 4096u);

    // As a `taken` value, this means every segment. As `damagedAt`, the default means no segment,
    // because the index never reaches it.
    constexpr auto all = std::numeric_limits<size_t>::max();
    struct Ask
    {
        const Entry* entry;
        size_t taken;
        bool continues;             // the line runs on into it, nothing inflated again
        size_t damagedAt = all;     // the segment that does not inflate to its bytes, where the writer stops
    };

    struct Case
    {
        const char* name;
        std::vector<EmbeddedData> line;
        std::vector<Ask> asks;
    };

    const auto archive = [] (FormatIndex format) { return archiveFor (format); };
    // A case whose first ask skips ahead in the line, goes back to an earlier archive, or asks for
    // an entry that is not in the line expects a fresh inflater (handed-back count 0). An ask that
    // follows on in line order expects the count to continue from the previous inflater.
    const Case cases[] = {
        { "in the order of the line", { archive (FormatIndex::vst3), archive (FormatIndex::vst2), archive (FormatIndex::clap) },
          { { &moduleInfo, all, true }, { &vst3Binary, all, true }, { &vst2Binary, all, true }, { &clapBinary, all, true } } },
        { "a format kept, then the rest", { archive (FormatIndex::vst3), archive (FormatIndex::vst2), archive (FormatIndex::clap) },
          { { &vst2Binary, all, false }, { &clapBinary, all, true } } },
        { "an entry left after three segments", { archive (FormatIndex::vst3), archive (FormatIndex::vst2), archive (FormatIndex::clap) },
          { { &moduleInfo, all, true }, { &vst3Binary, 3, true }, { &vst2Binary, all, false }, { &clapBinary, all, true } } },
        { "started again at a small entry before a large one", { archive (FormatIndex::clap), archive (FormatIndex::aax) },
          { { &aaxFirst, all, false }, { &entries[FormatIndex::aax][1], all, true }, { &aaxBinary, all, true } } },
        { "a damaged segment, then the next format", { damaged, archive (FormatIndex::clap) },
          { { &damagedEntries.front(), all, true, 1 }, { &clapBinary, all, false } } },
        { "back to an earlier one", { archive (FormatIndex::vst2), archive (FormatIndex::clap) },
          { { &clapBinary, all, false }, { &vst2Binary, all, false } } },
        { "an entry not in the line", { archive (FormatIndex::vst2) },
          { { &clapBinary, all, false }, { &vst2Binary, all, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InflateAhead ahead (c.line);
        size_t handedBefore = 0;

        for (const auto& ask : c.asks)
        {
            // The budget Staging gives an entry of its own.
            auto& inflater = ahead.inflaterFor (ask.entry->segments, ask.entry->plain.size());
            // A continuing inflater must report the same count that the previous one reached,
            // showing that the line ran on without inflating anything again.
            EXPECT_EQ (inflater.handedBack(), ask.continues ? handedBefore : 0u);

            // A large entry is inflated on other cores wherever the line
            // started, as it would be alone.
            if (ask.entry->segments.size() > 2 && std::thread::hardware_concurrency() > 1)
            {
                EXPECT_GT (inflater.threads(), 1u);
            }

            size_t at = 0;
            // An ask with taken of 3 leaves the entry after three segments, and the next ask shows
            // whether the line still counts as continuing.
            for (size_t i = 0; i < std::min (ask.taken, ask.entry->segments.size()); ++i)
            {
                const auto size = ask.entry->segments[i].size;
                const auto piece = inflater.next();

                // A changed byte may still inflate, to other bytes; the
                // checksum tells.
                if (i == ask.damagedAt)
                {
                    EXPECT_TRUE (piece.bytes == nullptr || piece.crc != crc32 (0, ask.entry->plain.data() + at, (uInt) size));
                    break;
                }

                ASSERT_NE (piece.bytes, nullptr) << "segment " << i;
                ASSERT_EQ (std::memcmp (piece.bytes, ask.entry->plain.data() + at, size), 0) << "segment " << i;
                EXPECT_EQ (piece.crc, crc32 (0, ask.entry->plain.data() + at, (uInt) size)) << "segment " << i;
                at += size;
            }

            // The count after this ask is what a continuing next ask must start from.
            handedBefore = inflater.handedBack();
        }
    }
}

/*
 * Checks that each entry of an embedded zip archive inflates to the size and CRC-32 its directory
 * record gives, and returns a reason naming the first entry that does not. whyNotWhole reads the
 * directory, locates each entry's packed bytes and hands them to inflatedChecksum.
 * inflatedChecksum checksums stored bytes as they lie. It sends segmented deflated entries through
 * SegmentInflater, and inflates every other deflated entry a slice at a time with zlib.
 */
#include "ArchiveCheck.h"
#include "InflateAhead.h"
#include "Staging.h"
#include "ZipDirectory.h"
#include <zlib.h>

namespace
{
    /** The CRC-32 of an entry's bytes as they inflate, or none when they do
        not inflate to exactly its size. The program's own segmented entries
        go through the inflater the install uses, on the other cores. */
    std::optional<uint32_t> inflatedChecksum (const uint8_t* packed, const ZipDirectory::Entry& entry)
    {
        // A stored entry is whole only when its packed and unpacked sizes agree; its CRC is then
        // taken over the packed bytes directly.
        if (entry.method == ZipDirectory::stored)
            return entry.packedSize == entry.size ? std::optional<uint32_t> ((uint32_t) crc32 (0, packed, (uInt) entry.size)) : std::nullopt;

        // Any method other than stored or deflated counts as not whole.
        if (entry.method != ZipDirectory::deflated)
            return std::nullopt;

        // Segmented entries try the segment inflater first. A bad_alloc from it falls through to
        // the slice-at-a-time path below, and any other failure ends the check.
        if (! entry.segments.empty())
        {
            const auto segments = InflateAhead::segmentsOf (packed, entry, Staging::wholeEntryLimit);
            if (! segments)
                return std::nullopt;

            try
            {
                SegmentInflater inflater (*segments, (size_t) std::min (entry.size, Staging::wholeEntryLimit));
                uint32_t crc = 0;

                for (const auto& segment : *segments)
                {
                    const auto piece = inflater.next();
                    if (piece.bytes == nullptr)
                        return std::nullopt;

                    // crc32_combine appends a segment's own CRC to the running one, given the
                    // segment's size, so the segments must be combined in order.
                    crc = (uint32_t) crc32_combine (crc, piece.crc, (z_off_t) segment.size);
                }

                return crc;
            }
            catch (const std::bad_alloc&) {}     // inflated a slice at a time below
        }

        z_stream stream {};
        if (inflateInit2 (&stream, -MAX_WBITS) != Z_OK)
            return std::nullopt;

        const juce::ScopeGuard end { [&stream] { inflateEnd (&stream); } };
        // A 1 MiB window is reused by every pass; only the running CRC and the count of bytes
        // produced carry over between passes.
        std::vector<Bytef> slice (1 << 20);
        uLong crc = crc32 (0, nullptr, 0);
        uint64_t produced = 0;
        stream.next_in = const_cast<Bytef*> (packed);
        stream.avail_in = (uInt) entry.packedSize;

        for (int status = Z_OK; status != Z_STREAM_END;)
        {
            stream.next_out = slice.data();
            stream.avail_out = (uInt) slice.size();
            status = inflate (&stream, Z_NO_FLUSH);

            if (status != Z_OK && status != Z_STREAM_END)
                return std::nullopt;

            const auto got = slice.size() - stream.avail_out;
            // A pass that yields nothing short of the stream's end stops the loop rather than
            // letting it spin.
            if (got == 0 && status != Z_STREAM_END)
                return std::nullopt;

            crc = crc32 (crc, slice.data(), (uInt) got);
            produced += got;
        }

        // A stream that ends short of, or past, the recorded size fails even if its CRC would
        // match.
        return produced == entry.size ? std::optional<uint32_t> ((uint32_t) crc) : std::nullopt;
    }
}

namespace ArchiveCheck
{
    juce::String whyNotWhole (const EmbeddedData& archive)
    {
        if (archive.data == nullptr || archive.size <= 0)
            return "an archive is missing";

        const auto entries = ZipDirectory::read (archive.data, (size_t) archive.size);
        if (entries.empty())
            return "an archive's directory cannot be read";

        for (const auto& entry : entries)
        {
            const auto* packed = ZipDirectory::packedBytesOf (archive.data, (size_t) archive.size, entry);
            // Bit 0 of the zip general-purpose flags marks an encrypted entry. Such entries, and
            // entries whose packed bytes cannot be located, get no checksum and so count as not
            // whole.
            const auto crc = packed != nullptr && (entry.flags & 1) == 0 ? inflatedChecksum (packed, entry) : std::nullopt;

            if (! crc || *crc != entry.crc)
                return "its archive's entry " + entry.name + " does not inflate to what its record says";
        }

        return {};
    }
}

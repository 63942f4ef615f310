#include "PeImageProof.h"
#include "PeCertificateTable.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace PeImageProof
{
    namespace
    {
        // The data directories this reads, by their index.
        constexpr int importDirectory = 1, securityDirectory = 4, relocationDirectory = 5, tlsDirectory = 9, loadConfigDirectory = 10;

        constexpr uint32_t sectionIsWritable = 0x80000000;
        constexpr uint16_t pe32Plus = 0x20b;

        uint16_t u16 (const uint8_t* p)  { return (uint16_t) (p[0] | (p[1] << 8)); }
        uint32_t u32 (const uint8_t* p)  { return (uint32_t) u16 (p) | ((uint32_t) u16 (p + 2) << 16); }
        uint64_t u64 (const uint8_t* p)  { return (uint64_t) u32 (p) | ((uint64_t) u32 (p + 4) << 32); }

        std::string hex (uint64_t value)
        {
            char text[24];
            std::snprintf (text, sizeof (text), "0x%llx", (unsigned long long) value);
            return text;
        }

        struct Range
        {
            uint32_t rva, size;
        };

        struct Section
        {
            uint32_t rva, virtualSize, rawSize, rawOffset;
            bool writable;
        };

        /** The parts of a loaded image's headers that the proof reads. */
        struct Headers
        {
            const uint8_t* module;
            size_t optional;            /**< where the optional header starts */
            uint16_t magic;
            uint64_t imageBase;
            uint32_t sectionAlignment, sizeOfHeaders, numDirectories;
            std::vector<Section> sections;

            explicit Headers (const uint8_t* m) : module (m)
            {
                const auto nt = (size_t) u32 (m + 0x3c);
                const auto numSections = u16 (m + nt + 6);
                const auto optionalSize = u16 (m + nt + 20);
                optional = nt + 24;
                magic = u16 (m + optional);
                imageBase = u64 (m + optional + 24);
                sectionAlignment = u32 (m + optional + 32);
                sizeOfHeaders = u32 (m + optional + 60);
                numDirectories = u32 (m + optional + 108);

                for (size_t i = 0; i < numSections; ++i)
                {
                    const auto* s = m + optional + optionalSize + 40 * i;
                    sections.push_back ({ u32 (s + 12), u32 (s + 8), u32 (s + 16), u32 (s + 20), (u32 (s + 36) & sectionIsWritable) != 0 });
                }
            }

            size_t imageBaseAt() const  { return optional + 24; }

            Range directory (int index) const
            {
                if ((uint32_t) index >= numDirectories)
                    return { 0, 0 };

                const auto* d = module + optional + 112 + 8 * (size_t) index;
                return { u32 (d), u32 (d + 4) };
            }
        };

        /** What the loader writes into the image as it loads it, and
            nothing more: the address table of each statically imported
            DLL, the thread-local storage index, and the load
            configuration's cookie and guard pointers. The address tables
            of delay-loaded DLLs are the program's own data until their
            first call (and compared as such): the loader never writes them,
            so whatever they point at is what would run. */
        std::vector<Range> writtenByTheLoader (const Headers& headers)
        {
            const auto* module = headers.module;
            std::vector<Range> written;

            if (const auto imports = headers.directory (importDirectory); imports.size > 0)
            {
                for (const auto* d = module + imports.rva; u32 (d + 12) != 0; d += 20)
                {
                    // Counted on the name table, which the loader leaves alone.
                    const auto listed = u32 (d) != 0 ? u32 (d) : u32 (d + 16);
                    uint32_t count = 0;
                    for (const auto* t = module + listed; u64 (t) != 0; t += 8)
                        ++count;

                    written.push_back ({ u32 (d + 16), (count + 1) * 8 });
                }
            }

            const auto rvaOf = [module] (uint64_t address) { return (uint32_t) (address - (uint64_t) (uintptr_t) module); };

            if (const auto tls = headers.directory (tlsDirectory); tls.size >= 40)
                if (const auto index = u64 (module + tls.rva + 16); index != 0)
                    written.push_back ({ rvaOf (index), 4 });

            if (const auto config = headers.directory (loadConfigDirectory); config.size >= 4)
            {
                // At the offsets of the 64-bit layout: the security cookie,
                // and the two guard pointers.
                const auto* load = module + config.rva;
                const auto size = u32 (load);

                for (const uint32_t offset : { 88u, 112u, 120u })
                    if (size >= offset + 8)
                        if (const auto address = u64 (load + offset); address != 0)
                            written.push_back ({ rvaOf (address), 8 });
            }

            return written;
        }

        struct Relocation
        {
            uint32_t rva;
            uint8_t width;     /**< 8 for a 64-bit address, 4 for a 32-bit one */
        };

        /** The base relocations of the loaded image, in address order; false
            for a kind this reader does not know. */
        bool relocationsOf (const Headers& headers, std::vector<Relocation>& out)
        {
            const auto directory = headers.directory (relocationDirectory);

            for (uint32_t offset = 0; offset + 8 <= directory.size;)
            {
                const auto* block = headers.module + directory.rva + offset;
                const auto blockRva = u32 (block), blockSize = u32 (block + 4);
                if (blockSize < 8)
                    break;

                for (uint32_t i = 0; i < (blockSize - 8) / 2; ++i)
                {
                    const auto entry = u16 (block + 8 + 2 * i);
                    switch (entry >> 12)
                    {
                        case 0:   break;                                                   // padding
                        case 10:  out.push_back ({ blockRva + (entry & 0xfffu), 8 }); break;  // a 64-bit address
                        case 3:   out.push_back ({ blockRva + (entry & 0xfffu), 4 }); break;  // a 32-bit one
                        default:  return false;
                    }
                }

                offset += blockSize;
            }

            std::sort (out.begin(), out.end(), [] (const Relocation& a, const Relocation& b) { return a.rva < b.rva; });
            return true;
        }

        class Proof
        {
        public:
            Proof (const ReadAt& r, const uint8_t* m) : readAt (r), module (m), headers (m) {}

            std::string whyNot (uint64_t fileSize, Writable writable, const SectionCopy* copies, size_t numCopies)
            {
                if (headers.magic != pe32Plus)
                    return "it is not a 64-bit image";

                // The headers, but for the base the loader may write there.
                const auto headersSize = headers.sizeOfHeaders;
                std::vector<uint8_t> headerBytes (headersSize);
                if (! readAt (0, headerBytes.data(), headersSize))
                    return "its headers cannot be read";

                const auto fileBase = u64 (headerBytes.data() + headers.imageBaseAt());
                std::memcpy (headerBytes.data() + headers.imageBaseAt(), module + headers.imageBaseAt(), 8);

                if (std::memcmp (headerBytes.data(), module, headersSize) != 0)
                    return "its headers differ from the running image's";

                if (! relocationsOf (headers, relocations))
                    return "its relocations are of a kind not known here";

                loaderWrites = writtenByTheLoader (headers);
                delta = (int64_t) ((uint64_t) (uintptr_t) module - fileBase);

                // Which bytes of the file the image accounts for: the headers and
                // each section's raw data.
                std::vector<std::pair<uint64_t, uint64_t>> covered { { 0, headersSize } };

                for (const auto& section : headers.sections)
                {
                    const auto raw = section.rawSize;
                    const auto mapped = mappedRawSize (raw, section.virtualSize, headers.sectionAlignment);
                    const auto exact = std::min (raw, section.virtualSize);

                    if (raw == 0)
                        continue;

                    covered.push_back ({ section.rawOffset, (uint64_t) section.rawOffset + raw });

                    // Raw data with no memory of the section's to go into is never mapped.
                    if (raw > mapped && ! zeroes ((uint64_t) section.rawOffset + mapped, raw - mapped))
                        return "its section at " + hex (section.rva) + " carries bytes beyond the memory it is given";

                    const uint8_t* loaded = module + section.rva;

                    if (section.writable && writable != Writable::asMapped)
                    {
                        // As it was before the program wrote to it, or not at all.
                        loaded = nullptr;
                        for (size_t c = 0; c < numCopies; ++c)
                            if (copies[c].rva == section.rva && copies[c].size == mapped)
                                loaded = copies[c].bytes;

                        if (loaded == nullptr)
                        {
                            if (writable == Writable::fromCopies)
                                return "its writable section at " + hex (section.rva) + " was not copied at start";

                            continue;
                        }
                    }

                    if (auto why = compare (section.rawOffset, section.rva, mapped, exact, loaded); ! why.empty())
                        return why;
                }

                // Between the parts of the image, nothing that is not zero.
                std::sort (covered.begin(), covered.end());
                uint64_t imageEnd = 0;
                for (const auto& [from, to] : covered)
                {
                    if (from > imageEnd && ! zeroes (imageEnd, from - imageEnd))
                        return "it carries bytes between its sections, at " + hex (imageEnd);

                    imageEnd = std::max (imageEnd, to);
                }

                // After the image, its signature alone: a certificate table that
                // ends the file, after at most the zeroes that align it.
                const auto signature = headers.directory (securityDirectory);

                if (signature.size == 0)
                    return fileSize > imageEnd ? "it carries " + std::to_string (fileSize - imageEnd) + " bytes beyond its image" : std::string();

                const uint64_t tableAt = signature.rva, tableEnd = tableAt + signature.size;

                if (tableAt < imageEnd || tableAt - imageEnd >= 8 || (tableAt & 7) != 0 || tableEnd != fileSize)
                    return "its certificate table is not where a signature goes, at the end of the file after its image";

                if (! zeroes (imageEnd, tableAt - imageEnd))
                    return "it carries bytes between its image and its certificate table";

                return whyNotACertificateTable (tableAt, signature.size);
            }

        private:
            /** Compares the file's bytes at `fileOffset` with the image's at
                `rva` (read from `loaded`), `size` bytes, as the loader would
                have made them: relocated, and taking the loader's own writes as
                they are. From `exact` on (a section's raw data past its own
                size, which the loader may map or not), a byte of the file may
                also be zero where the image's is not. Empty when equal, else
                where they differ. */
            std::string compare (uint64_t fileOffset, uint32_t rva, uint32_t size, uint32_t exact, const uint8_t* loaded)
            {
                constexpr uint32_t chunk = 1 << 20;
                std::vector<uint8_t> bytes (chunk + 8);
                auto next = std::lower_bound (relocations.begin(), relocations.end(), rva,
                                              [] (const Relocation& r, uint32_t value) { return r.rva < value; });

                for (uint32_t at = 0; at < size;)
                {
                    auto end = std::min (size, at + chunk);

                    // No relocated address is cut in two by the chunk's end.
                    for (auto r = next; r != relocations.end() && r->rva < rva + end; ++r)
                        if (r->rva + r->width > rva + end)
                            end = std::min (size, r->rva + r->width - rva);

                    const auto length = end - at;
                    if (! readAt (fileOffset + at, bytes.data(), length))
                        return "it cannot be read at " + hex (fileOffset + at);

                    for (; next != relocations.end() && next->rva < rva + end; ++next)
                    {
                        if (next->rva < rva + at)
                            continue;

                        auto* target = bytes.data() + (next->rva - rva - at);
                        if (next->width == 8)
                        {
                            uint64_t value;
                            std::memcpy (&value, target, 8);
                            value += (uint64_t) delta;
                            std::memcpy (target, &value, 8);
                        }
                        else
                        {
                            uint32_t value;
                            std::memcpy (&value, target, 4);
                            value += (uint32_t) delta;
                            std::memcpy (target, &value, 4);
                        }
                    }

                    for (const auto& w : loaderWrites)
                    {
                        const auto from = std::max (w.rva, rva + at), to = std::min (w.rva + w.size, rva + end);
                        if (from < to)
                            std::memcpy (bytes.data() + (from - rva - at), loaded + (from - rva), to - from);
                    }

                    for (auto i = std::max (at, exact); i < end; ++i)
                        if (bytes[i - at] == 0)
                            bytes[i - at] = loaded[i];

                    if (std::memcmp (bytes.data(), loaded + at, length) != 0)
                    {
                        uint32_t first = 0;
                        while (bytes[first] == loaded[at + first])
                            ++first;

                        std::string fileBytes, imageBytes;
                        for (uint32_t i = first; i < std::min (length, first + 8); ++i)
                        {
                            char pair[3];
                            std::snprintf (pair, sizeof (pair), "%02x", bytes[i]);
                            fileBytes += pair;
                            std::snprintf (pair, sizeof (pair), "%02x", loaded[at + i]);
                            imageBytes += pair;
                        }

                        return "its bytes differ from the running image's at address " + hex (rva + at + first)
                               + " (the file's " + fileBytes + ", the image's " + imageBytes + ")";
                    }

                    at = end;
                }

                return {};
            }

            /** Whether `size` bytes of the file from `offset` are all zero. */
            bool zeroes (uint64_t offset, uint64_t size)
            {
                std::vector<uint8_t> bytes (64 * 1024);
                for (uint64_t at = 0; at < size;)
                {
                    const auto length = (size_t) std::min<uint64_t> (bytes.size(), size - at);
                    if (! readAt (offset + at, bytes.data(), length))
                        return false;

                    if (std::any_of (bytes.begin(), bytes.begin() + (std::ptrdiff_t) length, [] (uint8_t b) { return b != 0; }))
                        return false;

                    at += length;
                }

                return true;
            }

            std::string whyNotACertificateTable (uint64_t offset, uint64_t size)
            {
                constexpr uint64_t largest = 64 * 1024 * 1024;
                if (size > largest)
                    return "its certificate table is larger than any signature";

                std::vector<uint8_t> table ((size_t) size);
                if (! readAt (offset, table.data(), (size_t) size))
                    return "its certificate table cannot be read";

                return PeCertificateTable::whyNot (table.data(), table.size(), offset);
            }

            const ReadAt& readAt;
            const uint8_t* module;
            Headers headers;
            std::vector<Relocation> relocations;
            std::vector<Range> loaderWrites;
            int64_t delta = 0;
        };
    }

    std::string whyNot (const ReadAt& readAt, uint64_t fileSize, const LoadedImage& image)
    {
        return Proof (readAt, image.module).whyNot (fileSize, image.writable, image.copies, image.numCopies);
    }
}

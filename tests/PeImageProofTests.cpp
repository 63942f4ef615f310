/*
 * Tests two checks: PeCertificateTable::whyNot against certificate tables built by hand, and
 * PeImageProof::whyNot against a small 64-bit image that is built byte by byte and then mapped
 * into a vector the way a loader maps it. makeImage writes the file, load copies and relocates it
 * and writes the values a loader fills in, and the local whyNot hands the file to the proof
 * through a bounds-checked read callback. Each case runs makeImage, then its optional `shape`,
 * then load, then its optional `change`, then whyNot. A case passes when the reason is empty, or
 * when the reason contains the case's expected phrase.
 */
#include "TestEnvironment.h"
#include "../pe/PeCertificateTable.h"
#include "../pe/PeImageProof.h"
#include <cstring>

//==============================================================================
// The signatures a signed image ends with: WIN_CERTIFICATE entries of PKCS#7
// signed data, eight-byte aligned, filling the table, and nothing else.
namespace
{
    /** One WIN_CERTIFICATE entry around `content`, padded to eight bytes
        with `padding` (zeroes in a real table). */
    std::vector<uint8_t> certificate (const std::vector<uint8_t>& content, uint16_t revision = 0x0200, uint16_t kind = 2,
                                      uint8_t padding = 0)
    {
        // The length counts the 8-byte header plus the content, and the entry is rounded up to a
        // multiple of eight. For the 15-byte signature, length is 23 and the entry is (23 + 7) &
        // ~7 = 24 bytes, so one byte is padding.
        const auto length = (uint32_t) (8 + content.size());
        std::vector<uint8_t> entry ((length + 7u) & ~7u, padding);
        std::memcpy (entry.data(), &length, 4);
        std::memcpy (entry.data() + 4, &revision, 2);
        std::memcpy (entry.data() + 6, &kind, 2);
        // Content goes right after the 8-byte header. Any bytes past it keep the `padding` value
        // the vector was filled with.
        std::copy (content.begin(), content.end(), entry.begin() + 8);
        return entry;
    }

    // `a` is taken by value, so the caller's vector is left untouched and the result is `a`
    // followed by `b`.
    std::vector<uint8_t> joined (std::vector<uint8_t> a, const std::vector<uint8_t>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }
}

TEST (PeCertificateTable, OnlySignaturesThatFillTheTableExactlyAreOne)
{
    // SEQUENCE { signedData's identifier, [0] {} }: the shape of a signature.
    const std::vector<uint8_t> signature { 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02, 0xa0, 0x00 };
    // Sixteen bytes, so this entry is exactly 24 bytes with no padding, and only its content is
    // wrong.
    const std::vector<uint8_t> text { 'n', 'o', 't', ' ', 'a', ' ', 's', 'i', 'g', 'n', 'a', 't', 'u', 'r', 'e', '!' };
    // The cut leaves 16 of the 24 bytes, while the length field still says 23. The entry therefore
    // claims more than the table holds.
    auto cutShort = certificate (signature);
    cutShort.resize (cutShort.size() - 8);

    // An empty `why` means the table must be accepted. Otherwise the returned reason must contain
    // `why`. In the padding case, 0x90 fills the one spare byte after the 23-byte entry. In the
    // last case, three bytes follow a 24-byte entry, too few to hold another entry's header.
    const struct { const char* name; std::vector<uint8_t> table; const char* why; } cases[] = {
        { "one signature",                        certificate (signature),                                   "" },
        { "two signatures",                       joined (certificate (signature), certificate (signature)), "" },
        { "an entry of revision 1.0",             certificate (signature, 0x0100),                           "is not PKCS#7 signed data" },
        { "an X.509 entry",                       certificate (signature, 0x0200, 1),                        "is not PKCS#7 signed data" },
        { "text in an entry's place",             certificate (text),                                        "holds no PKCS#7 signed data" },
        { "bytes hidden in an entry's padding",   certificate (signature, 0x0200, 2, 0x90),                  "carries bytes beyond its signature" },
        { "an entry cut short",                   cutShort,                                                  "does not fit it" },
        { "a signature, then a few bytes more",   joined (certificate (signature), { 1, 2, 3 }),             "ends inside an entry" },
    };

    for (const auto& c : cases)
    {
        const auto why = PeCertificateTable::whyNot (c.table.data(), c.table.size(), 0x1000);
        // An expected phrase of length zero asks for an empty reason. Any other phrase only has to
        // appear somewhere in the reason.
        if (*c.why == 0)
            EXPECT_EQ (why, "") << c.name;
        else
            EXPECT_NE (why.find (c.why), std::string::npos) << c.name << ": " << why;
    }
}

//==============================================================================
// The proof that a file is the image a loader mapped, tried against a small
// image laid out as a linker lays one out and mapped here as a loader maps it.
namespace
{
    // The preferred base written into the optional header. load rewrites it, and every relocated
    // address, to the real address of its memory vector.
    constexpr uint64_t fileBase = 0x140000000;
    // The PE signature sits at 0x80 (the value put at 0x3c). After its 4 bytes and the 20-byte
    // file header, the optional header starts at 0x80 + 24 = 0x98.
    constexpr size_t optionalHeader = 0x98;
    // imageSize covers the last section at 0x4000 plus one page. headersSize equals the first
    // section's raw offset. fileEnd is the relocation section's raw offset 0xc00 plus its 0x200
    // raw bytes.
    constexpr uint32_t imageSize = 0x5000, headersSize = 0x400, fileEnd = 0xe00;
    // What the loader writes: the imports' address table, the thread-local
    // index (4 bytes), and the load configuration's cookie and guard pointers.
    constexpr uint32_t addressTable = 0x2140, tlsIndex = 0x3020, cookie = 0x3030, guardCheck = 0x3040, guardDispatch = 0x3048;
    // Both directories lie inside the read-only section at 0x2000, and the relocation block for
    // page 0x2000 lists their address fields.
    constexpr uint32_t tlsDirectory = 0x2030, loadConfig = 0x2060;

    // One row per section header: rva and virtualSize place the section in memory, rawOffset and
    // rawSize place it in the file. The writable section's raw data ends at 0xa00, leaving a zero
    // gap up to 0xc00.
    struct SectionPlan
    {
        uint32_t rva, virtualSize, rawOffset, rawSize, flags;
    };

    // Code; read-only data with the imports; writable data; the relocations,
    // after a gap of zeroes in the file.
    const SectionPlan plan[] = { { 0x1000, 0x180, 0x400, 0x200, 0x60000020 },
                                 { 0x2000, 0x200, 0x600, 0x200, 0x40000040 },
                                 { 0x3000, 0x100, 0x800, 0x200, 0xc0000040 },
                                 { 0x4000, 0x02c, 0xc00, 0x200, 0x42000040 } };

    // Writes `width` bytes least significant first, whatever the host's byte order.
    void put (std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes[at + (size_t) i] = (uint8_t) (value >> (8 * i));
    }

    // Matches against the raw size, not the virtual size. So 0x1190, past code's 0x180 bytes but
    // inside its 0x200 raw bytes, maps to 0x400 + 0x190 = 0x590.
    size_t fileOffsetOf (uint32_t rva)
    {
        for (const auto& s : plan)
            if (rva >= s.rva && rva < s.rva + s.rawSize)
                return s.rawOffset + (rva - s.rva);

        // Addresses outside every section fall back to offset 0. Every caller here passes an
        // address inside a section.
        return 0;
    }

    /** The image's file, signed with `signature` (a certificate table) when given. */
    std::vector<uint8_t> makeImage (const std::vector<uint8_t>& signature = {})
    {
        // Everything not written below stays zero, including section tails and the gap between the
        // writable data and the relocations.
        std::vector<uint8_t> f (fileEnd, 0);
        f[0] = 'M'; f[1] = 'Z';
        // Offset 0x3c holds the PE signature's file offset.
        put (f, 0x3c, 0x80, 4);
        f[0x80] = 'P'; f[0x81] = 'E';
        put (f, 0x84, 0x8664, 2);
        // The section count is 4. The next field, 0xf0, is the optional header's size: 112 fixed
        // bytes plus 16 directories of 8 bytes.
        put (f, 0x86, std::size (plan), 2);
        put (f, 0x94, 0xf0, 2);
        put (f, 0x96, 0x2022, 2);

        const auto opt = optionalHeader;
        // The test case "a 32-bit image" overwrites this field's first byte before mapping and
        // expects "not a 64-bit image".
        put (f, opt, 0x20b, 2);
        put (f, opt + 16, 0x1000, 4);
        put (f, opt + 24, fileBase, 8);
        // Section and file alignment. The plan keeps every rva a multiple of 0x1000 and every raw
        // offset a multiple of 0x200.
        put (f, opt + 32, 0x1000, 4);
        put (f, opt + 36, 0x200, 4);
        put (f, opt + 56, imageSize, 4);
        put (f, opt + 60, headersSize, 4);
        // The number of directory entries, 16, matching the 0xf0 size written above.
        put (f, opt + 108, 16, 4);
        // Directory entry `index` is 8 bytes at opt + 112 + 8 * index: its rva first, then its
        // size.
        const auto directory = [&] (int index, uint32_t rva, uint32_t size)
        {
            put (f, opt + 112 + 8 * (size_t) index, rva, 4);
            put (f, opt + 116 + 8 * (size_t) index, size, 4);
        };
        // Forty bytes hold two 20-byte import descriptors. Only the first is filled, so the zeroed
        // second one ends the list.
        directory (1, 0x2000, 40);
        // 0x2c = 44 bytes: relocation blocks of 16, 12 and 16 bytes.
        directory (5, 0x4000, 0x2c);
        directory (9, tlsDirectory, 40);
        // The load configuration's size, 128, is also written into its first field further down.
        directory (10, loadConfig, 128);

        for (size_t i = 0; i < std::size (plan); ++i)
        {
            // Section headers follow the 0xf0-byte optional header, 40 bytes each, named ".a",
            // ".b" and so on.
            const auto at = opt + 0xf0 + 40 * i;
            f[at] = '.'; f[at + 1] = (uint8_t) ('a' + i);
            put (f, at + 8, plan[i].virtualSize, 4);
            put (f, at + 12, plan[i].rva, 4);
            put (f, at + 16, plan[i].rawSize, 4);
            put (f, at + 20, plan[i].rawOffset, 4);
            put (f, at + 36, plan[i].flags, 4);
        }

        // Code, holding a 64-bit and a 32-bit address for the loader to relocate.
        for (uint32_t i = 0; i < plan[0].virtualSize; ++i)
            f[plan[0].rawOffset + i] = (uint8_t) (i * 37 + 11);
        // The relocation entries 0xa010 and 0x3020 in the block for page 0x1000 point at these two
        // slots, 0x1010 and 0x1020, with the slot's width in the high four bits.
        put (f, fileOffsetOf (0x1010), fileBase + 0x2000, 8);
        put (f, fileOffsetOf (0x1020), (uint32_t) (fileBase + 0x3000), 4);

        // One DLL's imports, two functions by name, listed twice as a linker
        // lists them: the names' table, and the address table the loader fills.
        put (f, fileOffsetOf (0x2000), 0x2100, 4);
        // The descriptor holds the names' table rva at +0, the DLL name's rva at +12 and the
        // address table's rva at +16.
        put (f, fileOffsetOf (0x2000) + 12, 0x2180, 4);
        put (f, fileOffsetOf (0x2000) + 16, addressTable, 4);
        // Both tables get the same two 8-byte entries, followed by an 8-byte zero that ends each
        // list. Each table therefore spans 24 bytes, and 0x2140 + 24 = 0x2158 is the first byte
        // past the address table.
        for (const uint32_t table : { 0x2100u, addressTable })
        {
            put (f, fileOffsetOf (table), 0x21a0, 8);
            put (f, fileOffsetOf (table) + 8, 0x21b0, 8);
        }
        std::memcpy (&f[fileOffsetOf (0x2180)], "x.dll", 5);
        // Each name starts two bytes past its entry's rva. Those two bytes are left zero.
        std::memcpy (&f[fileOffsetOf (0x21a2)], "f1", 2);
        std::memcpy (&f[fileOffsetOf (0x21b2)], "f2", 2);

        // Where the loader finds what it writes: the index's address, and
        // the load configuration's own size and its three addresses.
        put (f, fileOffsetOf (tlsDirectory + 16), fileBase + tlsIndex, 8);
        // The TLS directory's field at +16 holds the index's address. The load configuration holds
        // the cookie's address at +88 and the guard pointers at +112 and +120. load relocates all
        // four of these addresses.
        put (f, fileOffsetOf (loadConfig), 128, 4);
        put (f, fileOffsetOf (loadConfig + 88), fileBase + cookie, 8);
        put (f, fileOffsetOf (loadConfig + 112), fileBase + guardCheck, 8);
        put (f, fileOffsetOf (loadConfig + 120), fileBase + guardDispatch, 8);

        // Writable data, holding an address and a value, and the cookie's
        // value as linked.
        put (f, fileOffsetOf (cookie), 0x2b992ddfa232, 8);
        // 0x3008 holds an address the loader relocates. 0x3010 holds a plain value the loader
        // leaves alone, which the tests flip.
        put (f, fileOffsetOf (0x3008), fileBase + 0x1000, 8);
        put (f, fileOffsetOf (0x3010), 0x1234, 8);

        // The relocations, a block for each page.
        put (f, fileOffsetOf (0x4000), 0x1000, 4);
        // The block for page 0x1000 is 16 bytes: an 8-byte header, entries at 0x4008 and 0x400a,
        // and four zero bytes before the next block at 0x4010.
        put (f, fileOffsetOf (0x4004), 16, 4);
        put (f, fileOffsetOf (0x4008), 0xa010, 2);
        put (f, fileOffsetOf (0x400a), 0x3020, 2);
        // The block for page 0x3000 is 12 bytes: its header and one entry, 0xa008, for the address
        // at 0x3008, followed by two zero bytes.
        put (f, fileOffsetOf (0x4010), 0x3000, 4);
        put (f, fileOffsetOf (0x4014), 12, 4);
        put (f, fileOffsetOf (0x4018), 0xa008, 2);
        // The block for page 0x2000 holds four entries, ending at 0x401c + 16 = 0x402c, the
        // directory's size.
        put (f, fileOffsetOf (0x401c), 0x2000, 4);
        put (f, fileOffsetOf (0x4020), 16, 4);
        // Entry offsets are relative to page 0x2000: 0x2030 + 16 - 0x2000 = 0x40, then 0xb8, 0xd0
        // and 0xd8 for the load configuration's three addresses.
        put (f, fileOffsetOf (0x4024), 0xa000 | (tlsDirectory + 16 - 0x2000), 2);
        put (f, fileOffsetOf (0x4026), 0xa000 | (loadConfig + 88 - 0x2000), 2);
        put (f, fileOffsetOf (0x4028), 0xa000 | (loadConfig + 112 - 0x2000), 2);
        put (f, fileOffsetOf (0x402a), 0xa000 | (loadConfig + 120 - 0x2000), 2);

        // The signature is appended at fileEnd, and directory 4 points at it by file offset, not
        // by rva. Because this happens before load copies the headers, the mapped headers carry
        // the same entry.
        if (! signature.empty())
        {
            directory (4, fileEnd, (uint32_t) signature.size());
            f.insert (f.end(), signature.begin(), signature.end());
        }

        return f;
    }

    /** Maps the file into `memory` as a loader does: the headers, each
        section's raw data at its address, the addresses relocated to where
        it lies, and the imports' address table filled. */
    void load (const std::vector<uint8_t>& file, std::vector<uint8_t>& memory)
    {
        // Memory starts zeroed, so every byte past each section's copied data is zero.
        memory.assign (imageSize, 0);
        // The vector's own address becomes the image's base. Unsigned arithmetic makes `delta`
        // correct even when the base lies below fileBase.
        const auto base = (uint64_t) (uintptr_t) memory.data();
        const auto delta = base - fileBase;

        std::memcpy (memory.data(), file.data(), headersSize);
        // The header's image base is rewritten to the real base, as a loader rewrites it.
        put (memory, optionalHeader + 24, base, 8);

        // Each section gets as many bytes as PeImageProof::mappedRawSize gives, the same count the
        // proof itself works with.
        for (const auto& s : plan)
            std::memcpy (&memory[s.rva], &file[s.rawOffset], PeImageProof::mappedRawSize (s.rawSize, s.virtualSize, 0x1000));

        // These seven slots are exactly the ones the relocation blocks list. Any slot added to
        // makeImage's blocks must be added here too.
        for (const auto& [rva, width] : { std::pair { 0x1010u, 8 }, { 0x1020u, 4 }, { 0x3008u, 8 }, { tlsDirectory + 16, 8 },
                                          { loadConfig + 88, 8 }, { loadConfig + 112, 8 }, { loadConfig + 120, 8 } })
        {
            uint64_t value = 0;
            std::memcpy (&value, &memory[rva], (size_t) width);
            // For the 4-byte slot, put keeps only the low 32 bits of value + delta.
            put (memory, rva, value + delta, width);
        }

        // The loader's own values: two function addresses, TLS index 7, a fresh cookie and the two
        // guard pointers. They are written after relocation, and none of their slots is relocated.
        put (memory, addressTable, 0x7ffa00001000, 8);
        put (memory, addressTable + 8, 0x7ffa00002000, 8);
        put (memory, tlsIndex, 7, 4);
        put (memory, cookie, 0x5d1e00c0ffee, 8);
        put (memory, guardCheck, 0x7ffa00003000, 8);
        put (memory, guardDispatch, 0x7ffa00004000, 8);
    }

    std::string whyNot (const std::vector<uint8_t>& file, const PeImageProof::LoadedImage& image)
    {
        return PeImageProof::whyNot ([&] (uint64_t offset, void* destination, size_t size)
                                     {
                                         // Reads past the end fail. The test is written as two
                                         // comparisons so offset + size cannot overflow.
                                         if (offset > file.size() || size > file.size() - offset)
                                             return false;
                                         std::memcpy (destination, file.data() + offset, size);
                                         return true;
                                     },
                                     file.size(), image);
    }

    // The same signed-data bytes the certificate-table test uses.
    const std::vector<uint8_t> signedData { 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02, 0xa0, 0x00 };
}

TEST (PeImageProof, EveryByteOfTheFileIsAccountedFor)
{
    using Change = std::function<void (std::vector<uint8_t>&)>;
    // `flip` toggles the low bit of the file byte behind an rva, `setAt` sets a raw file offset to
    // 1, and `append` adds three bytes at the end.
    const auto flip = [] (uint32_t rva) { return [rva] (std::vector<uint8_t>& f) { f[fileOffsetOf (rva)] ^= 1; }; };
    const auto setAt = [] (size_t offset) { return [offset] (std::vector<uint8_t>& f) { f[offset] = 1; }; };
    const auto append = [] (std::vector<uint8_t>& f) { f.insert (f.end(), { 1, 2, 3 }); };

    // `shape` changes the file before it is mapped (the loader maps it so),
    // `change` after (the file is no longer what was mapped).
    const struct { const char* name; bool isSigned; Change shape, change; const char* why; } cases[] = {
        { "the image as built",                      false, {}, {},                     "" },
        { "the image as signed",                     true,  {}, {},                     "" },
        { "another address in the loader's table",   false, {}, flip (addressTable),    "" },
        { "the byte after the loader's table",       false, {}, flip (addressTable + 24), "at address 0x2158" },
        { "the byte after the thread-local index",   false, {}, flip (tlsIndex + 4),    "at address 0x3024" },
        { "the byte after the guard pointers",       false, {}, flip (guardDispatch + 8), "at address 0x3050" },
        { "a byte in code's tail past its size",     false, {}, flip (0x1190),          "at address 0x1190" },
        { "a byte of code",                          false, {}, flip (0x1040),          "differ from the running image's at address 0x1040" },
        { "an address the loader relocates",         false, {}, flip (0x1011),          "at address 0x1011" },
        { "a byte of the names' table",              false, {}, flip (0x2100),          "at address 0x2100" },
        { "a byte of writable data",                 false, {}, flip (0x3010),          "at address 0x3010" },
        { "a byte of the headers' padding",          false, {}, setAt (0x300),          "its headers differ" },
        { "a byte in the gap between sections",      false, {}, setAt (0xb00),          "between its sections, at 0xa00" },
        { "bytes after the image",                   false, {}, append,                 "carries 3 bytes beyond its image" },
        { "bytes after the signature",               true,  {}, append,                 "not where a signature goes" },
        { "a signature that is none",                true,  {}, setAt (fileEnd + 8),    "holds no PKCS#7 signed data" },
        { "a relocation of a kind not known",        false, [] (auto& f) { f[fileOffsetOf (0x4009)] = 0x50; }, {},
                                                                                        "relocations are of a kind not known" },
        { "a 32-bit image",                          false, setAt (optionalHeader), {}, "not a 64-bit image" },
    };

    // Changes confined to the loader's slots must pass, and the byte right after each slot must
    // fail. For example, tlsIndex 0x3020 + 4 gives 0x3024. A change in the gap at 0xb00 is
    // reported from the gap's start, 0xa00. fileEnd + 8 is the first content byte of the
    // signature.
    for (const auto& c : cases)
    {
        // A signed case appends one certificate entry before anything is mapped.
        auto file = makeImage (c.isSigned ? certificate (signedData) : std::vector<uint8_t> {});
        if (c.shape)
            c.shape (file);

        std::vector<uint8_t> memory;
        load (file, memory);

        if (c.change)
            c.change (file);

        // With Writable::asMapped the writable section is compared against memory as it stands
        // now.
        const auto why = whyNot (file, { memory.data(), PeImageProof::Writable::asMapped });
        if (*c.why == 0)
            EXPECT_EQ (why, "") << c.name;
        else
            EXPECT_NE (why.find (c.why), std::string::npos) << c.name << ": " << why;
    }
}

TEST (PeImageProof, WritableDataIsHeldAgainstItsCopyFromBeforeTheProgramRan)
{
    const auto file = makeImage();
    std::vector<uint8_t> memory;
    load (file, memory);

    // The writable section (plan[2], at 0x3000) is snapshotted right after mapping, before the
    // program "runs". `before` must outlive every whyNot call that uses `copy`.
    const auto mapped = PeImageProof::mappedRawSize (plan[2].rawSize, plan[2].virtualSize, 0x1000);
    const std::vector<uint8_t> before (memory.begin() + plan[2].rva, memory.begin() + plan[2].rva + mapped);
    const PeImageProof::SectionCopy copy { plan[2].rva, mapped, before.data() };
    memory[0x3010] ^= 0xff;     // what the program wrote since it started

    using PeImageProof::Writable;
    // Against the snapshot the later write to 0x3010 is excused. Compared as mapped it is
    // reported. With fromCopies but no copy given, the section is reported as never copied.
    EXPECT_EQ (whyNot (file, { memory.data(), Writable::fromCopies, &copy, 1 }), "");
    EXPECT_NE (whyNot (file, { memory.data(), Writable::asMapped }).find ("at address 0x3010"), std::string::npos);
    EXPECT_NE (whyNot (file, { memory.data(), Writable::fromCopies }).find ("was not copied at start"), std::string::npos);

    // A file whose data differs is caught against the copy, and passes only
    // where the writable sections are left out, unproved.
    auto changed = file;
    // 0x3018 lies in the writable section, so the file no longer matches the snapshot. Only
    // leftOut, which skips writable sections, passes it.
    changed[fileOffsetOf (0x3018)] ^= 1;
    EXPECT_NE (whyNot (changed, { memory.data(), Writable::fromCopies, &copy, 1 }).find ("at address 0x3018"), std::string::npos);
    EXPECT_EQ (whyNot (changed, { memory.data(), Writable::leftOut }), "");
}

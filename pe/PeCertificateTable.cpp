/*
 * Checks that a byte range is a certificate table holding nothing but signatures, walking its
 * entries in order and returning words about the first one that fails. Each entry's header gives
 * its length, which is rounded up to eight bytes to find the next entry. derLength measures the
 * DER sequence inside, so that whatever follows it up to that padded end can be required to be
 * zero. Failures name the entry by the table's offset plus the entry's place in it.
 */
#include "PeCertificateTable.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace PeCertificateTable
{
    namespace
    {
        std::string hex (uint64_t value)
        {
            char text[24];
            std::snprintf (text, sizeof (text), "0x%llx", (unsigned long long) value);
            return text;
        }

        /** The length of a DER element that starts at `bytes`, its header
            included; 0 when it does not parse within `size`. */
        size_t derLength (const uint8_t* bytes, size_t size)
        {
            if (size < 2)
                return 0;

            // Short form: the second byte is the length itself. For example, 30 05 spans 7 bytes
            // and fits only when `size` is at least 7.
            if ((bytes[1] & 0x80) == 0)
                return 2 + (size_t) bytes[1] <= size ? 2 + (size_t) bytes[1] : 0;

            // Long form: the low seven bits count the big-endian length bytes that follow. Zero or
            // more than four is refused, which keeps `length` within 32 bits.
            const size_t count = bytes[1] & 0x7fu;
            if (count == 0 || count > 4 || size < 2 + count)
                return 0;

            size_t length = 0;
            for (size_t i = 0; i < count; ++i)
                length = (length << 8) | bytes[2 + i];

            // Compared against what is left rather than by adding, so the sum cannot overflow.
            return length <= size - 2 - count ? 2 + count + length : 0;
        }
    }

    std::string whyNot (const uint8_t* table, size_t size, uint64_t offset)
    {
        static constexpr uint8_t signedData[] = { 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02 };

        // WIN_CERTIFICATE: its length, revision 2.0 and kind, then the signature.
        constexpr size_t headerSize = 8;
        constexpr uint16_t revision2 = 0x0200, pkcsSignedData = 0x0002;

        for (size_t at = 0; at < size;)
        {
            if (size - at < headerSize)
                return "its certificate table ends inside an entry";

            uint32_t length32 = 0;
            uint16_t revision = 0, kind = 0;
            std::memcpy (&length32, table + at, 4);
            std::memcpy (&revision, table + at + 4, 2);
            std::memcpy (&kind, table + at + 6, 2);
            // For example, a length of 0x1234 pads to 0x1238 and 0x1238 stays 0x1238. The padded
            // end decides where the next entry starts.
            const size_t length = length32, padded = (length + 7) & ~(size_t) 7;
            const auto where = "its certificate table's entry at " + hex (offset + at);

            if (length <= headerSize || padded > size - at)
                return where + " does not fit it";

            if (revision != revision2 || kind != pkcsSignedData)
                return where + " is not PKCS#7 signed data";

            const auto* content = table + at + headerSize;
            const auto contentSize = length - headerSize;
            const auto element = content[0] == 0x30 ? derLength (content, contentSize) : 0;
            // bodyAt skips the sequence's header, so the comparison below starts at its first
            // inner element.
            const auto bodyAt = element == 0 ? 0 : (content[1] & 0x80) == 0 ? 2 : 2 + (size_t) (content[1] & 0x7f);

            if (element == 0 || element < bodyAt + sizeof (signedData)
                 || std::memcmp (content + bodyAt, signedData, sizeof (signedData)) != 0)
                return where + " holds no PKCS#7 signed data";

            // Bytes after the DER element, both inside the declared length and in the alignment
            // padding, must all be zero.
            if (std::any_of (content + element, table + at + padded, [] (uint8_t b) { return b != 0; }))
                return where + " carries bytes beyond its signature";

            at += padded;
        }

        // Empty means every entry passed, and a zero-sized table passes too.
        return {};
    }
}

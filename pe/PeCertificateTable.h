#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/** The table of signatures a signed Windows PE image ends with, which the
    image's security directory names by file offset (not by address: it is
    never mapped). Plain C++ with no framework, so that it can be tested and
    fuzzed on any system. */
namespace PeCertificateTable
{
    /** Why `size` bytes at `table` are not a certificate table made of
        signatures alone, in words naming the file offset of the entry at
        fault (the table lies at `offset`); empty when they are. Such a table
        is WIN_CERTIFICATE entries, each eight-byte aligned, that fill it
        exactly: revision 2.0, PKCS#7 signed data (a DER sequence led by that
        kind's identifier), padded with zeroes and nothing else. */
    std::string whyNot (const uint8_t* table, size_t size, uint64_t offset);
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

/** Whether a file is the very image that a 64-bit Windows loader mapped into
    memory: a program proves with it that the file it holds is the one that
    runs, before it copies that file anywhere. Plain C++ with no framework,
    so that it can be tested on any system against an image laid out as the
    loader lays it. */
namespace PeImageProof
{
    /** Reads `size` bytes of the file at `offset` into `destination`; false when it cannot. */
    using ReadAt = std::function<bool (uint64_t offset, void* destination, size_t size)>;

    /** A writable section as the loader left it, copied before the program wrote to it. */
    struct SectionCopy
    {
        uint32_t rva, size;
        const uint8_t* bytes;
    };

    /** How the image's writable sections are known as loaded. */
    enum class Writable
    {
        leftOut,        /**< not known: they are not compared */
        fromCopies,     /**< as the copies taken before the program ran */
        asMapped        /**< as they are in the image, which nothing has run in */
    };

    /** The image as the loader mapped it: its headers at `module`, and each
        section at its address from there. The loader checked its headers, so
        they are believed; only the file's bytes are not. */
    struct LoadedImage
    {
        const uint8_t* module = nullptr;
        Writable writable = Writable::leftOut;
        const SectionCopy* copies = nullptr;
        size_t numCopies = 0;
    };

    /** How much of a section's raw data lies in the memory the section is
        given (its size rounded up to whole sections' alignment): what may be
        mapped from the file, and run when the section is code. Needs no
        runtime, so that the process's entry can call it. */
    constexpr uint32_t mappedRawSize (uint32_t rawSize, uint32_t virtualSize, uint32_t sectionAlignment)
    {
        const auto memory = sectionAlignment == 0 ? virtualSize
                                                  : (uint32_t) (((uint64_t) virtualSize + sectionAlignment - 1) / sectionAlignment * sectionAlignment);
        return rawSize < memory ? rawSize : memory;
    }

    /** Why the file of `fileSize` bytes is not the image, in words for a
        log; empty when it is. Every byte of the file is accounted for: the
        headers (but for the base the loader writes there) and each section's
        whole raw data against what is mapped, as the loader would have made
        it: relocated, with the loader's own writes (the import address
        tables, the thread-local index, the load configuration's cookie and
        guard pointers) taken as they are; raw data past a section's own size
        may also be zero, as a loader may leave it; raw data with no memory
        to go into must be zero; the gaps between the parts zero; and after
        the image only a certificate table (PeCertificateTable). */
    std::string whyNot (const ReadAt& readAt, uint64_t fileSize, const LoadedImage& image);
}

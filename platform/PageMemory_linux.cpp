/*
 * Gives non-Windows builds buffers that are mapped anonymously, aligned to 2 MB when they span at
 * least that much, and asked to be made present at once. The deleter unmaps exactly the length
 * recorded when the buffer was made. Under AddressSanitizer the same calls fall back to new[] with
 * a zero length, which tells the deleter to use delete[]. Every madvise result is ignored, so a
 * kernel that refuses only loses the head start.
 */
#include "PageMemory.h"

#if ! defined (_WIN32)

#include <algorithm>
#include <new>
#include <tuple>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_READ      // headers older than the kernels that have them
 #define MADV_POPULATE_READ 22
 #define MADV_POPULATE_WRITE 23
#endif

#if defined (__SANITIZE_ADDRESS__)
 #define TSR_PLAIN_PAGES 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define TSR_PLAIN_PAGES 1
 #endif
#endif

namespace platform
{
    namespace
    {
        // 2u << 20 is 2,097,152 bytes, the 2 MB boundary that large buffers are aligned to.
        constexpr size_t hugePage = 2u << 20;

        size_t pageSize()
        {
            // Asked of the system once; the function-local static is set on the first call.
            static const auto size = (size_t) ::sysconf (_SC_PAGESIZE);
            return size;
        }
    }

    void PagesDeleter::operator() (uint8_t* pages) const noexcept
    {
        // Zero marks memory from new[]; a mapping always has a nonzero length, because
        // allocatePages rounds even a zero size up to one page.
        if (length == 0)
            delete[] pages;
        else
            ::munmap (pages, length);
    }

    Pages allocatePages (size_t size)
    {
       #if TSR_PLAIN_PAGES
        return Pages (new uint8_t[size], PagesDeleter {});
       #else
        // Keeps the sums below from wrapping: rounding up to a page and then adding 2 MB of room
        // must stay within size_t.
        if (size > SIZE_MAX / 2)
            throw std::bad_alloc();

        const auto page = pageSize();
        // Rounds up to whole pages, and a size of 0 gets one page: with 4096-byte pages, 5000
        // becomes 8192.
        const auto length = (std::max<size_t> (size, 1) + page - 1) / page * page;

        // A whole 2 MB page needs a start on a 2 MB boundary: mapped with
        // room to find one, and what lies before and after given back.
        const auto room = length >= hugePage ? length + hugePage : length;
        auto* mapped = static_cast<uint8_t*> (::mmap (nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();

        auto* start = mapped;
        // Only a mapping of at least 2 MB is aligned and asked for huge pages; a smaller one keeps
        // the start mmap gave.
        if (room > length)
        {
            // Rounds the start up to the next 2 MB boundary, so 0x7f0000123000 becomes
            // 0x7f0000200000; the extra room is a whole 2 MB, so `length` bytes still fit after
            // the new start.
            start = reinterpret_cast<uint8_t*> ((reinterpret_cast<uintptr_t> (mapped) + hugePage - 1) & ~(uintptr_t) (hugePage - 1));
            if (start > mapped)
                ::munmap (mapped, (size_t) (start - mapped));
            if (start + length < mapped + room)
                ::munmap (start + length, (size_t) (mapped + room - (start + length)));

            std::ignore = ::madvise (start, length, MADV_HUGEPAGE);
        }

        // Refused by a kernel older than 5.14: the pages fault in as written.
        std::ignore = ::madvise (start, length, MADV_POPULATE_WRITE);
        // The deleter gets the trimmed length, so it unmaps exactly the aligned part that remains.
        return Pages (start, PagesDeleter { length });
       #endif
    }

    void mapInAhead (const void* data, size_t size)
    {
        if (data == nullptr || size == 0)
            return;

        const auto page = pageSize();
        // madvise needs a page-aligned start, so the address is rounded down to its page and the
        // span grows by the same amount: 16 bytes at 0x1000f0 become 0x100000 up to 0x100100.
        const auto from = reinterpret_cast<uintptr_t> (data) & ~(uintptr_t) (page - 1);
        const auto to = reinterpret_cast<uintptr_t> (data) + size;
        std::ignore = ::madvise (reinterpret_cast<void*> (from), to - from, MADV_POPULATE_READ);
    }
}

#endif

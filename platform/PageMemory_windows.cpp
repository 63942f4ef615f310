/*
 * On Windows both allocations come from plain new[] with a zero-length deleter, and mapInAhead
 * does nothing.
 */
#include "PageMemory.h"

#if defined (_WIN32)

namespace platform
{
    void PagesDeleter::operator() (uint8_t* pages) const noexcept
    {
        delete[] pages;
    }

    Pages allocatePages (size_t size)
    {
        return Pages (new uint8_t[size], PagesDeleter {});
    }

    void mapInAhead (const void*, size_t) {}
}

#endif

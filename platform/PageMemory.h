#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

/** Memory that a large buffer's work finds already in place. A page of new
    memory, or of data the program carries, is otherwise made present the
    first time it is touched, one trap for each 4 KB page (or a few of
    them), in the middle of the work that touches it; in a virtual machine
    each trap costs several microseconds. */
namespace platform
{
    /** Gives back what allocatePages gave. */
    struct PagesDeleter
    {
        size_t length = 0;      /**< as the system gave it; 0: from new[] */
        void operator() (uint8_t*) const noexcept;
    };

    using Pages = std::unique_ptr<uint8_t[], PagesDeleter>;

    /** At least `size` bytes for a buffer that is written whole, again and
        again (a segment inflated into it), with every page made present at
        once, in whole 2 MB pages where the buffer spans them and the system
        gives them. Plain memory where the system has no such calls, and in
        a build checked by AddressSanitizer, which watches only that. Throws
        std::bad_alloc when there is none. */
    Pages allocatePages (size_t size);

    /** Makes the pages of read-only data the program carries (an archive in
        its image) present before they are read, in one call. Nothing where
        the system has no such call or refuses it: they are then made
        present as they are read, as before. */
    void mapInAhead (const void* data, size_t size);
}

/*
 * On Linux there is no pending list: nothing can be scheduled, and a cancellation succeeds with
 * nothing removed.
 */
#include "PendingOperations.h"

#if ! JUCE_WINDOWS

namespace platform
{
    std::vector<PendingOperation> pendingOperations()                   { return {}; }
    bool schedule (const PendingOperation&)                             { return false; }

    std::vector<PendingOperation> cancelPendingOperations (const juce::File&, bool& ok)
    {
        ok = true;
        return {};
    }
}

#endif

#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** Renames and removals the system carries out as it next starts, before
    any program can hold the files: on Windows the Session Manager's
    PendingFileRenameOperations, which MoveFileExW with
    MOVEFILE_DELAY_UNTIL_REBOOT appends to. Linux removes and renames held
    files at once and has none. */
namespace platform
{
    /** One rename or removal the system carries out as it next starts. */
    struct PendingOperation
    {
        juce::File from;
        juce::File to;              /**< where it is renamed; none for a removal */
        bool replaces = false;      /**< a rename that replaces what is at `to` */

        [[nodiscard]] bool isRemoval() const  { return to == juce::File(); }

        /** Whether its source or target is `path` or lies inside it. */
        [[nodiscard]] bool touches (const juce::File& path) const
        {
            const auto within = [&path] (const juce::File& f) { return f != juce::File() && (f == path || f.isAChildOf (path)); };
            return within (from) || within (to);
        }
    };

    /** Every operation pending, in the order the system will carry them out. */
    std::vector<PendingOperation> pendingOperations();

    /** Adds one at the end; false when the system refuses (or has none). */
    bool schedule (const PendingOperation&);

    /** Removes every pending operation whose source or target is `path` or
        lies inside it, keeping all others as they were and in their order.
        The ones removed; none when nothing named it, or when the list could
        not be rewritten (then `ok` is false). */
    std::vector<PendingOperation> cancelPendingOperations (const juce::File& path, bool& ok);
}

// The parts of the file seam that are the same on every system.

#include "FileSystem.h"

namespace platform
{
    void pauseUnlessStopped (int milliseconds, const std::function<bool()>& stopWaiting)
    {
        constexpr int slice = 20;

        for (int left = milliseconds; left > 0; left -= slice)
        {
            if (stopWaiting && stopWaiting())
                return;

            juce::Thread::sleep (std::min (left, slice));
        }
    }

    FileResult FileSystem::scheduleAtRestart (const PendingOperation& operation)
    {
        if (schedule (operation))
            return {};

        return { FileError::other, 0, "the system refused to carry this out at the next restart", operation.from.getFullPathName() };
    }

    std::vector<PendingOperation> FileSystem::pendingAtRestart()
    {
        return pendingOperations();
    }

    FileResult FileSystem::cancelAtRestart (const juce::File& path, std::vector<PendingOperation>& cancelled)
    {
        // Rewriting the list needs an administrator: a run that has nothing
        // pending does not ask.
        const auto pending = pendingOperations();
        if (std::none_of (pending.begin(), pending.end(), [&path] (const PendingOperation& o) { return o.touches (path); }))
            return {};

        bool ok = false;
        const auto dropped = cancelPendingOperations (path, ok);
        cancelled.insert (cancelled.end(), dropped.begin(), dropped.end());
        return ok ? FileResult {} : FileResult { FileError::accessDenied, 0, "the operations pending at the next restart could not be rewritten",
                                                 path.getFullPathName() };
    }
}

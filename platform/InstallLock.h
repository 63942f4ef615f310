#pragma once

#include "FileSystem.h"
#include <memory>

namespace platform
{
    /** Keeps other copies of the program out of one install folder while this
        one installs, removes or recovers there, or out of one product's whole
        run, from what it finds installed to the last value of the product's
        entry. Copies may run side by side; each takes a folder's lock before
        it touches the folder's working items, and the product's lock for the
        whole of a run.

        It is taken on the open folder, never by its path again, so a link put
        in the folder's place meanwhile cannot make two copies lock different
        folders, and it is named after the folder's identity (device or volume,
        and file number), so two spellings of one folder share it. Nobody but
        an administrator can take it: elevated on Linux it is an flock on a
        file in a folder only root may enter (/run/tsr_installer), and on
        Windows a mutex in a namespace only Administrators may create or
        open. Run as a user, it is an flock on the folder itself. A second
        lock taken on another thread of the same process waits too. */
    class InstallLock
    {
    public:
        explicit InstallLock (const Folder& folder);

        /** The lock of the product of this code (the entry's key), taken
            the same way, by name: on Linux not elevated, a file of the
            user's data folder. */
        explicit InstallLock (const juce::String& productCode);
        ~InstallLock();

        /** Waits up to the given time for the lock (0: one try), less when
            `stopWaiting` says so. Fails with FileError::inUse when another
            copy holds it, and with the system's own error when the lock
            cannot be made at all. */
        [[nodiscard]] FileResult enter (int timeoutMilliseconds, const std::function<bool()>& stopWaiting = {});

        /** How long a run waits for another copy of the program: installing
            four formats takes under a second. */
        static constexpr int usualWaitMilliseconds = 5000;

    private:
        struct Native;
        std::unique_ptr<Native> native;
        juce::String path;          /**< for messages */
        juce::String busy = "another installer is working in this folder";

        JUCE_DECLARE_NON_COPYABLE (InstallLock)
    };
}

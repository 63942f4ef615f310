#include "TrustedFiles.h"

#if ! JUCE_WINDOWS

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    bool isElevated()
    {
        return ::geteuid() == 0;
    }

    void enableRedirectionGuard() {}

    namespace
    {
        /** Why a folder or file is not to be believed, or "": root's own, and
            nobody else may change it (group and others; an ACL's named
            entries show in the group bits as its mask). Others may add to a
            folder with the sticky bit, which keeps them from removing or
            renaming root's entries. */
        juce::String distrustOf (const struct stat& st)
        {
            if (! isElevated())
                return {};

            if (st.st_uid != 0)
                return "it is not owned by root";

            const bool othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
            if (othersMayWrite && ! (S_ISDIR (st.st_mode) && (st.st_mode & S_ISVTX) != 0))
                return S_ISDIR (st.st_mode) ? "others may remove or rename what is in it" : "others may change it";

            return {};
        }
    }

    juce::String whyOpenEntryUntrusted (std::intptr_t handle, TrustedEntry)
    {
        struct stat st;
        if (::fstat ((int) handle, &st) != 0)
            return "its owner and rights cannot be read";

        return distrustOf (st);
    }

    bool isOwnFile (const Folder& folder, const juce::String& name)
    {
        struct stat st;
        return isSingleName (name) && ::fstatat ((int) folder.getHandle(), name.toRawUTF8(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG (st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
    }
}

#endif

#include "TrustedFiles.h"

#if ! JUCE_WINDOWS

#include <cerrno>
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

        /** Links are followed only for a user's own files. */
        int noFollowWhenElevated()
        {
            return isElevated() ? O_NOFOLLOW : 0;
        }
    }

    juce::String whyFolderUntrusted (const Folder& folder)
    {
        struct stat st;
        if (::fstat ((int) folder.getHandle(), &st) != 0)
            return "its owner and rights cannot be read";

        return distrustOf (st);
    }

    FileResult readTrustedFile (const Folder& folder, const juce::String& name, juce::int64 maxBytes, FileContent& out)
    {
        const auto path = folder.pathOf (name);

        if (! isSingleName (name))
            return fileResultFor (EINVAL, path);

        // Looked at before it is opened: only a plain file of root's is opened
        // at all, without waiting (a pipe could block), and checked again open.
        struct stat listed, st;
        if (::fstatat ((int) folder.getHandle(), name.toRawUTF8(), &listed, isElevated() ? AT_SYMLINK_NOFOLLOW : 0) != 0)
            return fileResultFor (errno, path);

        if (S_ISLNK (listed.st_mode))
            return untrusted (path, "it is a link");

        if (! S_ISREG (listed.st_mode))
            return untrusted (path, "it is not a plain file");

        if (const auto why = distrustOf (listed); why.isNotEmpty())
            return untrusted (path, why);

        const auto fd = ::openat ((int) folder.getHandle(), name.toRawUTF8(),
                                  O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollowWhenElevated());
        if (fd < 0)
            return errno == ELOOP ? untrusted (path, "it is a link") : fileResultFor (errno, path);

        const juce::ScopeGuard closeFile { [fd] { ::close (fd); } };

        if (::fstat (fd, &st) != 0)
            return fileResultFor (errno, path);

        if (st.st_dev != listed.st_dev || st.st_ino != listed.st_ino || ! S_ISREG (st.st_mode))
            return untrusted (path, "it was replaced while it was read");

        if (const auto why = distrustOf (st); why.isNotEmpty())
            return untrusted (path, why);

        const auto read = readNoMoreThan (st.st_size, maxBytes, path, [fd] (char* into, size_t wanted, int& error) -> juce::int64
        {
            for (;;)
            {
                const auto n = ::read (fd, into, wanted);
                if (n >= 0 || errno != EINTR)
                    return n < 0 ? (error = errno, -1) : (juce::int64) n;
            }
        }, out.bytes);

        if (! read.ok())
            return read;

        out.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::faccessat ((int) folder.getHandle(), name.toRawUTF8(), W_OK, AT_EACCESS) != 0;
        return {};
    }

    bool isOwnFile (const Folder& folder, const juce::String& name)
    {
        struct stat st;
        return isSingleName (name) && ::fstatat ((int) folder.getHandle(), name.toRawUTF8(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG (st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
    }
}

#endif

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

        bool isUsable (const juce::File& base)
        {
            return base != juce::File() && base.getFullPathName().startsWithChar ('/');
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

    FileResult openTrustedFolder (const Folder& parent, const juce::String& name, bool create, Folder& out)
    {
        const auto path = parent.pathOf (name);

        if (! isSingleName (name))
            return fileResultFor (EINVAL, path);

        const auto parentFd = (int) parent.getHandle();
        const auto flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollowWhenElevated();
        auto fd = ::openat (parentFd, name.toRawUTF8(), flags);

        if (fd < 0 && errno == ENOENT && create)
        {
            // Made by root with no write for others, it is trusted as made.
            if (::mkdirat (parentFd, name.toRawUTF8(), 0755) != 0 && errno != EEXIST)
                return fileResultFor (errno, path);

            fd = ::openat (parentFd, name.toRawUTF8(), flags);
        }

        if (fd < 0)
        {
            // Said as what it is: a link (which an elevated program never
            // follows here), or something other than a folder.
            const auto error = errno;
            struct stat what;
            if (::fstatat (parentFd, name.toRawUTF8(), &what, AT_SYMLINK_NOFOLLOW) == 0)
            {
                if (S_ISLNK (what.st_mode))
                    return untrusted (path, "it is a link");

                if (! S_ISDIR (what.st_mode))
                    return untrusted (path, "it is not a folder");
            }

            return fileResultFor (error, path);
        }

        Folder folder (fd, parent.getPath().getChildFile (name));
        struct stat st;
        if (::fstat (fd, &st) != 0)
            return fileResultFor (errno, path);

        if (const auto why = distrustOf (st); why.isNotEmpty())
            return untrusted (path, why);

        out = std::move (folder);
        return {};
    }

    FileResult openTrustedBase (const juce::File& base, bool create, Folder& out)
    {
        if (! isUsable (base))
            return fileResultFor (ENOENT, base.getFullPathName());

        if (! isElevated())
        {
            // A user's data folder may not exist yet on a new account.
            if (create)
                std::ignore = base.createDirectory();

            return systemFileSystem().openFolder (base, out);
        }

        // Root takes no folder from the environment on trust: each one on
        // the way is entered from the one before, so a link a user planted
        // (or a home kept by sudo -E) is never followed, and each must be
        // root's alone.
        const auto fd = ::open ("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return fileResultFor (errno, "/");

        Folder folder (fd, juce::File ("/"));
        struct stat st;
        if (::fstat (fd, &st) != 0)
            return fileResultFor (errno, "/");

        if (const auto why = distrustOf (st); why.isNotEmpty())
            return untrusted ("/", why);

        for (const auto& name : juce::StringArray::fromTokens (base.getFullPathName(), "/", {}))
        {
            if (name.isEmpty())
                continue;

            Folder next;
            if (auto result = openTrustedFolder (folder, name, create, next); ! result.ok())
                return result;

            folder = std::move (next);
        }

        out = std::move (folder);
        return {};
    }

    FileResult openTrustedFolder (const juce::File& base, const juce::String& name, bool create, Folder& out)
    {
        Folder parent;
        if (auto result = openTrustedBase (base, create, parent); ! result.ok())
            return result;

        return openTrustedFolder (parent, name, create, out);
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

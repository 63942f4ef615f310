/*
 * Implements the platform file layer on non-Windows systems with POSIX calls that work relative to
 * open folder descriptors (openat, fstatat, renameat, unlinkat), so each step acts on the folder
 * already opened instead of resolving a path again. A Folder holds a directory descriptor, and an
 * OpenFile owns a Native that holds a file descriptor, its name in the folder it was made in, and
 * the state of a background flush. While a file is written, writeAll and copyAll count bytes and
 * start an asynchronous data sync once at least 2 MiB are unflushed. flushFile waits for that sync
 * and then calls fdatasync, and closeFile and the Native's destructor also wait for it before
 * closing. Every failure becomes a FileResult through fileResultFor, which turns errno into a
 * FileError kind and the system's message.
 */
#include "FileSystem.h"
#include "TrustedFiles.h"

#if ! JUCE_WINDOWS

#include <aio.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    // Turns an errno value into a FileResult: 0 gives the empty, successful result, and anything
    // else keeps the code, the strerror text and the path.
    FileResult fileResultFor (int code, const juce::String& path)
    {
        const auto kind = [code]
        {
            switch (code)
            {
                case 0:                         return FileError::none;
                // Several codes share one kind, so callers branch on the kind rather than on the
                // errno, for example ENOTEMPTY and EEXIST both read as alreadyExists.
                case EACCES: case EPERM:
                case EROFS:                     return FileError::accessDenied;
                case EBUSY: case ETXTBSY:       return FileError::inUse;
                case ENOSPC: case EDQUOT:       return FileError::diskFull;
                case EEXIST: case ENOTEMPTY:    return FileError::alreadyExists;
                case ENOENT:                    return FileError::missing;
                default:                        return FileError::other;
            }
        }();

        if (kind == FileError::none)
            return {};

        return { kind, code, juce::String (std::strerror (code)), path };
    }

    //==============================================================================
    void Folder::close() noexcept
    {
        // The handle is swapped to invalid before it is closed, so a second call, or a later
        // destructor, finds nothing to close.
        if (handle != invalid)
            ::close ((int) std::exchange (handle, invalid));
    }

    //==============================================================================
    namespace
    {
        // Reads errno at once, so it must be called straight after the failing call, before
        // anything else can change errno.
        FileResult fromErrno (const juce::String& path)              { return fileResultFor (errno, path); }
        // For calls that return 0 on success and -1 with errno set otherwise.
        FileResult fromCall (int returned, const juce::String& path) { return returned == 0 ? FileResult {} : fromErrno (path); }
        int fdOf (const Folder& f)                                   { return (int) f.getHandle(); }
        // The pointer is used only inside the call it is passed to, while the string it came from
        // still exists.
        const char* utf8 (const juce::String& s)                     { return s.toRawUTF8(); }

        // A large file is flushed in the background every few megabytes while
        // it is still being written, so that the disk (and, in a virtual
        // machine, the host's own flush) works alongside the decompression and
        // the flush before the swap only waits for the tail.
        constexpr uint64_t backgroundFlushStep = 2 * 1024 * 1024;

    }

    /** A descriptor, what has been written to it, and the flush started in
        the background while it is written. */
    struct OpenFile::Native
    {
        // Takes ownership of the descriptor f, which the destructor closes unless closeFile has
        // already set it to -1.
        Native (int f, const juce::String& n) : fd (f), name (n) {}
        ~Native();

        int fd;
        juce::String name;      /**< in the folder it was made in, where a replace renames it from */
        // Bytes accepted by the system through writeAll and copyAll, counted from the start of the
        // file.
        uint64_t written = 0;
        uint64_t flushedUpTo = 0;      /**< how much a flush in the background has been asked for */
        // Held apart: glibc's aiocb ends in a zero-size array, which may
        // not sit inside another struct in standard C++.
        std::unique_ptr<aiocb> request = std::make_unique<aiocb>();
        // True only while an accepted aio_fsync has not yet been collected by
        // finishBackgroundFlush.
        bool pending = false;

        JUCE_DECLARE_NON_COPYABLE (Native)
    };

    namespace
    {
        /** Waits for a flush started in the background; its error, or 0. */
        int finishBackgroundFlush (OpenFile::Native& file)
        {
            if (! file.pending)
                return 0;

            // aio_suspend takes a list of requests, and this list holds just the one.
            const aiocb* const requests[] = { file.request.get() };
            // A null timeout waits without limit, but aio_suspend can return early on a signal, so
            // the state is checked again each time.
            while (::aio_error (file.request.get()) == EINPROGRESS)
                ::aio_suspend (requests, 1, nullptr);

            file.pending = false;
            const auto error = ::aio_error (file.request.get());
            // aio_return is called once to collect the finished request, so the same aiocb can be
            // reused for the next flush.
            std::ignore = ::aio_return (file.request.get());
            return error;
        }

        // Example: after writes totalling 3 MiB with flushedUpTo at 0, this hands bytes 0 to 3 MiB
        // to the disk and sets flushedUpTo to 3 MiB, and writeAll starts the next flush once
        // written reaches 5 MiB.
        void startBackgroundFlush (OpenFile::Native& file)
        {
            if (file.pending && ::aio_error (file.request.get()) == EINPROGRESS)
                return;     // the disk is still busy with the last one

            if (finishBackgroundFlush (file) != 0)
                return;     // flush() reports it

            // Hand the new range to the disk now; the flush then only confirms it.
            std::ignore = ::sync_file_range (file.fd, (off64_t) file.flushedUpTo,
                                             (off64_t) (file.written - file.flushedUpTo), SYNC_FILE_RANGE_WRITE);
            *file.request = {};
            file.request->aio_fildes = file.fd;
            // If the request cannot be queued, pending stays false while flushedUpTo still moves
            // on; flushFile's fdatasync covers that range in either case.
            file.pending = ::aio_fsync (O_DSYNC, file.request.get()) == 0;
            file.flushedUpTo = file.written;
        }
    }

    OpenFile::Native::~Native()
    {
        std::ignore = finishBackgroundFlush (*this);     // never close under a running flush
        // closeFile sets fd to -1 after closing it itself, so it is not closed a second time here.
        if (fd >= 0)
            ::close (fd);
    }

    // Defined here, where Native is a complete type, so an OpenFile can delete its Native without
    // seeing this struct.
    void OpenFile::NativeDeleter::operator() (Native* native) const noexcept  { delete native; }

    namespace
    {
        class SystemFileSystem final : public FileSystem
        {
        private:
            FileResult openPath (const juce::File& path, Folder& out) override
            {
                // O_DIRECTORY makes the open fail unless the path names a folder, and O_CLOEXEC
                // keeps the descriptor out of child processes.
                const auto fd = ::open (utf8 (path.getFullPathName()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd < 0)
                    return fromErrno (path.getFullPathName());

                out = Folder (fd, path);
                return {};
            }

            FileResult openChild (const Folder& parent, const juce::String& name, Folder& out) override
            {
                // O_NOFOLLOW makes a child that is a link fail rather than lead elsewhere, so each
                // folder opened this way is a real child of its parent.
                const auto fd = ::openat (fdOf (parent), utf8 (name), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    return fromErrno (parent.pathOf (name));

                out = Folder (fd, parent.getPath().getChildFile (name));
                return {};
            }

            FileResult makeFolder (const Folder& parent, const juce::String& name, NewEntry) override
            {
                // The NewEntry kind is not used here; the mode 0755 is still narrowed by the
                // process umask.
                return fromCall (::mkdirat (fdOf (parent), utf8 (name), 0755), parent.pathOf (name));
            }

            FileResult makeFile (const Folder& parent, const juce::String& name, OpenFile& out, NewEntry kind) override
            {
                // Made by root in root's folder, with no write for others, a
                // file (or folder) is protected as it is made.
                const mode_t mode = kind == NewEntry::protectedProgram ? 0755 : 0644;
                // O_EXCL fails with EEXIST (alreadyExists) if the name is already there, even as a
                // link, so a new file is never written through an existing entry.
                const auto fd = ::openat (fdOf (parent), utf8 (name), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
                if (fd < 0)
                    return fromErrno (parent.pathOf (name));

                // The name is kept in the Native so that renameOver can later rename the entry by
                // the name it was made under.
                out = OpenFile (parent.pathOf (name), OpenFile::NativePtr (new OpenFile::Native (fd, name)));
                return {};
            }

            FileResult openForReading (const Folder& parent, const juce::String& name, OpenFile& out, FileFacts& facts) override
            {
                const auto path = parent.pathOf (name);
                struct stat listed, st;
                // Looks at the entry itself, without following a link, before anything is opened.
                if (::fstatat (fdOf (parent), utf8 (name), &listed, AT_SYMLINK_NOFOLLOW) != 0)
                    return fromErrno (path);

                if (S_ISLNK (listed.st_mode))
                    return untrusted (path, "it is a link");

                if (! S_ISREG (listed.st_mode))
                    return untrusted (path, "it is not a plain file");

                // O_NONBLOCK keeps the open from waiting if a FIFO is put in place between the
                // check and the open, and O_NOFOLLOW turns a link put there into ELOOP.
                const auto fd = ::openat (fdOf (parent), utf8 (name), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
                if (fd < 0)
                    return errno == ELOOP ? untrusted (path, "it is a link") : fromErrno (path);

                // Built before the checks below, so any early return closes fd through the
                // Native's destructor.
                OpenFile file (path, OpenFile::NativePtr (new OpenFile::Native (fd, name)));

                if (::fstat (fd, &st) != 0)
                    return fromErrno (path);

                // The device and inode of what was opened must match what was looked at; a
                // mismatch means the name was swapped between the two steps.
                if (st.st_dev != listed.st_dev || st.st_ino != listed.st_ino || ! S_ISREG (st.st_mode))
                    return untrusted (path, "it was replaced while it was opened");

                facts.size = (juce::int64) st.st_size;
                // Read-only when no write bit is set for anyone, or when the effective user may
                // not write the named entry.
                facts.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::faccessat (fdOf (parent), utf8 (name), W_OK, AT_EACCESS) != 0;
                out = std::move (file);
                return {};
            }

            FileResult readSome (OpenFile& file, uint64_t offset, void* into, size_t size, size_t& got) override
            {
                for (;;)
                {
                    // pread reads at the given offset without moving the descriptor's own
                    // position; 0 bytes means the end of the file.
                    const auto n = ::pread (file.getNative()->fd, into, size, (off_t) offset);
                    if (n >= 0)
                    {
                        got = (size_t) n;
                        return {};
                    }

                    // An interrupted read is retried; any other error ends the call.
                    if (errno != EINTR)
                        return fromErrno (file.getPath());
                }
            }

            juce::String othersMayChangeFile (const OpenFile& file) override
            {
                // Asks about the open descriptor, so the answer concerns the very file that is
                // read.
                return whyOpenEntryUntrusted (file.getNative()->fd, TrustedEntry::file);
            }

            FileResult writeAll (OpenFile& file, const void* data, size_t size) override
            {
                auto& native = *file.getNative();
                const auto* bytes = static_cast<const char*> (data);

                // The system may take fewer bytes than asked, or be interrupted
                // by a signal before taking any: neither is a refusal.
                while (size > 0)
                {
                    const auto n = ::write (native.fd, bytes, size);
                    if (n < 0)
                    {
                        if (errno == EINTR)
                            continue;

                        return fromErrno (file.getPath());
                    }

                    bytes += n;
                    size -= (size_t) n;
                    // Counts only bytes the system accepted, which the background flush ranges are
                    // built from.
                    native.written += (uint64_t) n;
                }

                // Checked once per call, so one large write starts at most one background flush.
                if (native.written - native.flushedUpTo >= backgroundFlushStep)
                    startBackgroundFlush (native);

                return {};
            }

            FileResult copyAll (OpenFile& file, std::intptr_t source) override
            {
                auto& native = *file.getNative();
                const auto from = (int) source;

                // The source offset is kept here and passed through at, so the source descriptor's
                // own position is never moved, while the destination's position advances with each
                // copy.
                for (off64_t offset = 0;;)
                {
                    auto at = offset;
                    // Copies up to 8 MiB per call; 8 << 20 is 8 × 1,048,576 bytes.
                    const auto n = ::copy_file_range (from, &at, native.fd, nullptr, 8 << 20, 0);
                    if (n < 0 && errno == EINTR)
                        continue;

                    // Where the system cannot copy between these two files,
                    // this process copies: read, then write.
                    if (n < 0 && offset == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
                        return copyThroughMemory (file, from);

                    if (n < 0)
                        return fromErrno (file.getPath());

                    // A return of 0 means the source has reached its end, and the copy is
                    // complete.
                    if (n == 0)
                        return {};

                    offset += n;
                    native.written += (uint64_t) n;

                    if (native.written - native.flushedUpTo >= backgroundFlushStep)
                        startBackgroundFlush (native);
                }
            }

            // Copies in 1 MiB blocks through writeAll, so the byte count and the background
            // flushes work as they do for direct copies.
            FileResult copyThroughMemory (OpenFile& file, int from)
            {
                std::vector<char> buffer (1 << 20);

                for (off64_t offset = 0;;)
                {
                    const auto got = ::pread (from, buffer.data(), buffer.size(), offset);
                    if (got < 0 && errno == EINTR)
                        continue;

                    if (got <= 0)
                        return got == 0 ? FileResult {} : fromErrno (file.getPath());

                    if (auto written = writeAll (file, buffer.data(), (size_t) got); ! written.ok())
                        return written;

                    offset += got;
                }
            }

            FileResult flushFile (OpenFile& file) override
            {
                auto& native = *file.getNative();
                // Waits for a background flush first, so its error is reported with this file's
                // path before the final sync.
                if (const auto error = finishBackgroundFlush (native); error != 0)
                    return fileResultFor (error, file.getPath());

                // fdatasync writes the data and the metadata needed to read it back, for the whole
                // file.
                return fromCall (::fdatasync (native.fd), file.getPath());
            }

            FileResult closeFile (OpenFile& file) override
            {
                // The file gives up its Native here, so the OpenFile no longer holds a descriptor
                // after this call.
                const auto native = file.release();
                std::ignore = finishBackgroundFlush (*native);    // never close under a running flush
                // fd is swapped to -1 before close, so the Native's destructor finds nothing left
                // to close.
                return fromCall (::close (std::exchange (native->fd, -1)), file.getPath());
            }

            FileResult rename (const Folder& from, const juce::String& fromName, const Folder& to, const juce::String& toName) override
            {
                // RENAME_NOREPLACE makes the rename fail with EEXIST rather than replace an entry
                // at the target name.
                if (::renameat2 (fdOf (from), utf8 (fromName), fdOf (to), utf8 (toName), RENAME_NOREPLACE) == 0)
                    return {};

                // EINVAL or ENOSYS means the flag or the call is not supported here; any other
                // error is a real failure.
                if (errno != EINVAL && errno != ENOSYS)
                    return fromErrno (from.pathOf (fromName));

                // A file system without the no-replace flag (some network ones):
                // the engine holds the folder's lock, so checking first is enough.
                struct stat st;
                // An existing target, even a link, gives alreadyExists, just as the no-replace
                // flag would.
                if (::fstatat (fdOf (to), utf8 (toName), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    return fileResultFor (EEXIST, to.pathOf (toName));

                return fromCall (::renameat (fdOf (from), utf8 (fromName), fdOf (to), utf8 (toName)), from.pathOf (fromName));
            }

            FileResult renameOver (OpenFile& file, const Folder& folder, const juce::String& name) override
            {
                // By the name it was made under: nobody else may rename or
                // replace an entry of ours in a folder that is ours, or
                // root's with the sticky bit.
                auto& native = *file.getNative();
                // Unlike rename, plain renameat replaces an existing entry at name in one step.
                if (::renameat (fdOf (folder), utf8 (native.name), fdOf (folder), utf8 (name)) != 0)
                    return fromErrno (folder.pathOf (name));

                // Updated so that a later renameOver renames the entry by its current name.
                native.name = name;
                return {};
            }

            FileResult unlinkFile (const Folder& folder, const juce::String& name) override
            {
                return fromCall (::unlinkat (fdOf (folder), utf8 (name), 0), folder.pathOf (name));
            }

            FileResult unlinkFolder (const Folder& folder, const juce::String& name) override
            {
                return fromCall (::unlinkat (fdOf (folder), utf8 (name), AT_REMOVEDIR), folder.pathOf (name));
            }

            FileResult flushEntries (const Folder& folder) override
            {
                // fsync on the folder descriptor makes entries created, renamed or removed in it
                // durable.
                return fromCall (::fsync (fdOf (folder)), folder.getPath().getFullPathName());
            }

            EntryKind kindOfEntry (const Folder& folder, const juce::String& name) override
            {
                struct stat st;
                // Any failure to look, not only a missing name, is reported as missing.
                if (::fstatat (fdOf (folder), utf8 (name), &st, AT_SYMLINK_NOFOLLOW) != 0)
                    return EntryKind::missing;

                if (S_ISLNK (st.st_mode))  return EntryKind::link;
                if (S_ISDIR (st.st_mode))  return EntryKind::folder;
                return EntryKind::file;
            }

            std::vector<juce::String> listNames (const Folder& folder) override
            {
                std::vector<juce::String> names;

                // fdopendir takes over the descriptor it is given: hand it its own.
                const auto fd = ::openat (fdOf (folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                // If it cannot be opened, an empty list is returned, the same as for an empty
                // folder.
                if (fd < 0)
                    return names;

                auto* dir = ::fdopendir (fd);
                if (dir == nullptr)
                {
                    ::close (fd);
                    return names;
                }

                // Names come in the order readdir gives them, which is not sorted.
                while (auto* entry = ::readdir (dir))
                {
                    const juce::String name (juce::CharPointer_UTF8 (entry->d_name));
                    if (name != "." && name != "..")
                        names.push_back (name);
                }

                ::closedir (dir);
                return names;
            }
        };
    }

    FileSystem& systemFileSystem()
    {
        // Created on the first call; every later call returns the same instance.
        static SystemFileSystem instance;
        return instance;
    }

    juce::String identityOf (const Folder& folder)
    {
        struct stat st;
        if (::fstat ((int) folder.getHandle(), &st) != 0)
            return {};

        // Device and inode in hex, for example device 0x803 and inode 0x1a2b give "803-1a2b", so
        // two handles to the same folder give the same text. It is empty when fstat fails.
        return juce::String::toHexString ((juce::int64) st.st_dev) + "-" + juce::String::toHexString ((juce::int64) st.st_ino);
    }

    juce::File restartVolumeOf (const Folder&)
    {
        // The empty File means no volume to hand to a restart step.
        return {};      // a held file is removed or renamed at once here
    }
}

#endif

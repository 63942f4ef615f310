// The parts of trusted files that are the same on every system.

#include "TrustedFiles.h"
#include "Platform.h"
#include <mutex>

#if JUCE_WINDOWS
 #include <winerror.h>
#else
 #include <cerrno>
#endif

namespace platform
{
    namespace
    {
        std::mutex sourceLock;
        std::function<juce::String (const juce::String&)> nameSource;     // guarded by sourceLock
    }

    juce::String temporaryNameFor (const juce::String& name)
    {
        {
            const std::lock_guard<std::mutex> guard (sourceLock);
            if (nameSource)
                return nameSource (name);
        }

        return "." + name + "." + juce::String::toHexString ((juce::int64) unpredictableNumber()).paddedLeft ('0', 16) + ".tsr-new";
    }

    void setTemporaryNameSource (std::function<juce::String (const juce::String&)> source)
    {
        const std::lock_guard<std::mutex> guard (sourceLock);
        nameSource = std::move (source);
    }

    FileResult untrusted (const juce::String& path, const juce::String& why)
    {
       #if JUCE_WINDOWS
        return { FileError::accessDenied, ERROR_ACCESS_DENIED, why, path };
       #else
        return { FileError::accessDenied, EACCES, why, path };
       #endif
    }

    FileResult readNoMoreThan (juce::int64 size, juce::int64 maxBytes, const juce::String& path,
                               const std::function<juce::int64 (char*, size_t, int&)>& readSome, std::string& out)
    {
        if (size > maxBytes)
            return untrusted (path, "it is larger than a settings file can be");

        out.assign ((size_t) size + 1, '\0');
        size_t got = 0;

        for (;;)
        {
            int error = 0;
            const auto n = readSome (out.data() + got, out.size() - got, error);
            if (n < 0)
                return fileResultFor (error, path);

            if (n == 0 || (got += (size_t) n) == out.size())
                break;
        }

        if (got > (size_t) size)
           #if JUCE_WINDOWS
            return fileResultFor (ERROR_FILE_TOO_LARGE, path);
           #else
            return fileResultFor (EFBIG, path);
           #endif

        out.resize (got);
        return {};
    }

    //==============================================================================
    FileResult openTrustedFolder (const Folder& parent, const juce::String& name, bool create, Folder& out, FileSystem& fs)
    {
        const auto path = parent.pathOf (name);
        Folder folder;
        auto opened = fs.openFolder (parent, name, folder);

        if (! opened.ok() && create && fs.kindOf (parent, name) == EntryKind::missing)
        {
            // Made by an administrator for administrators alone, it is
            // trusted as made; and it is on the disk before anything is
            // written in it, or a power cut could take all that with it.
            if (auto made = fs.createFolder (parent, name, NewEntry::protectedData); made.ok())
            {
                if (auto flushed = fs.flushFolder (parent); ! flushed.ok())
                    return flushed;
            }
            else if (made.error != FileError::alreadyExists)
            {
                return made;
            }

            opened = fs.openFolder (parent, name, folder);
        }

        if (! opened.ok())
        {
            // Said as what it is: a link (which an elevated program never
            // follows here), or something other than a folder.
            switch (fs.kindOf (parent, name))
            {
                case EntryKind::link:
                    if (isElevated())
                        return untrusted (path, "it is a link");

                    opened = fs.openFolder (parent.getPath().getChildFile (name), folder);
                    break;

                case EntryKind::file:
                    return untrusted (path, "it is not a folder");

                case EntryKind::folder:
                case EntryKind::missing:
                    break;
            }

            if (! opened.ok())
                return opened;
        }

        if (const auto why = fs.whyOthersMayChange (folder); why.isNotEmpty())
            return untrusted (path, why);

        out = std::move (folder);
        return {};
    }

    FileResult openTrustedBase (const juce::File& base, bool create, Folder& out, FileSystem& fs)
    {
        if (! juce::File::isAbsolutePath (base.getFullPathName()))
            return { FileError::missing, 0, "no such folder", base.getFullPathName() };

       #if JUCE_WINDOWS
        const bool walkFromRoot = false;
       #else
        const bool walkFromRoot = isElevated();
       #endif

        if (! walkFromRoot)
        {
            // A user's data folder may not exist yet on a new account.
            if (create)
                std::ignore = base.createDirectory();

            return fs.openFolder (base, out);
        }

        // Root takes no folder from the environment on trust: each one on
        // the way is entered from the one before, so a link a user planted
        // (or a home kept by sudo -E) is never followed, and each must be
        // root's alone.
        return openFromRoot (fs, base, [&] (const Folder& parent, const juce::String& name, Folder& next)
        {
            return openTrustedFolder (parent, name, create, next, fs);
        }, [&fs] (const Folder& at)
        {
            const auto why = fs.whyOthersMayChange (at);
            return why.isEmpty() ? FileResult {} : untrusted (at.getPath().getFullPathName(), why);
        }, out);
    }

    FileResult openTrustedFolder (const juce::File& base, const juce::String& name, bool create, Folder& out, FileSystem& fs)
    {
        Folder parent;
        if (auto result = openTrustedBase (base, create, parent, fs); ! result.ok())
            return result;

        return openTrustedFolder (parent, name, create, out, fs);
    }

    namespace
    {
        /** Makes a new file beside `name` under a name nobody can know
            beforehand: others may add names to a shared folder, and one of
            theirs is passed over, never removed or used. */
        FileResult createBeside (FileSystem& fs, const Folder& folder, const juce::String& name, NewEntry kind,
                                 OpenFile& out, juce::String& temporary)
        {
            return createUnderFreeName (16, [&name] (int) { return temporaryNameFor (name); },
                                        [&] (const juce::String& candidate) { return fs.createFile (folder, candidate, out, kind); },
                                        temporary);
        }

        /** Lets go of a new file that will not take its name. */
        void discard (FileSystem& fs, const Folder& folder, OpenFile& file, const juce::String& temporary)
        {
            std::ignore = fs.close (file);
            std::ignore = fs.removeFile (folder, temporary);
        }

        /** A new file beside `name`, filled by `fill`, flushed and renamed
            over it in one step; discarded when any of that fails. */
        FileResult replaceWith (FileSystem& fs, const Folder& folder, const juce::String& name, NewEntry kind,
                                const std::function<FileResult (OpenFile&)>& fill)
        {
            // The seam's calls refuse a name that is not single.
            OpenFile file;
            juce::String temporary;
            if (auto created = createBeside (fs, folder, name, kind, file, temporary); ! created.ok())
                return created;

            auto result = fill (file);

            if (result.ok())
                result = fs.flush (file);

            if (result.ok())
                result = fs.replace (file, folder, name);

            if (! result.ok())
            {
                discard (fs, folder, file, temporary);
                return result;
            }

            // The new file holds its name, whole. Should the folder's flush
            // fail, a power cut could only bring the old file back, whole
            // too: that is not a failure to report.
            std::ignore = fs.close (file);
            std::ignore = fs.flushFolder (folder);
            return {};
        }
    }

    FileResult replaceTrustedFile (const Folder& folder, const juce::String& name, juce::InputStream& source,
                                   NewEntry kind, FileSystem& fs)
    {
        return replaceWith (fs, folder, name, kind, [&] (OpenFile& file)
        {
            FileResult result;
            std::vector<char> buffer (1 << 20);

            while (result.ok())
            {
                const auto got = source.read (buffer.data(), (int) buffer.size());
                if (got <= 0)
                    break;

                result = fs.write (file, buffer.data(), (size_t) got);
            }

            if (result.ok() && ! source.isExhausted())
                return FileResult { FileError::other, 0, "what was to be written could not be read whole", folder.pathOf (name) };

            return result;
        });
    }

    FileResult replaceTrustedFile (const Folder& folder, const juce::String& name, const ProgramFile& source, FileSystem& fs)
    {
        if (! source.isHeld())
            return { FileError::missing, 0, source.getProblem(), folder.pathOf (name) };

        // A program, so anyone may run it.
        return replaceWith (fs, folder, name, NewEntry::protectedProgram, [&] (OpenFile& file)
        {
            return fs.copyFrom (file, source.getHandle());
        });
    }

    FileResult createReplacing (const Folder& folder, const juce::String& name, OpenFile& out, FileSystem& fs)
    {
        juce::String temporary;
        if (auto created = createBeside (fs, folder, name, NewEntry::plain, out, temporary); ! created.ok())
            return created;

        if (auto replaced = fs.replace (out, folder, name); ! replaced.ok())
        {
            discard (fs, folder, out, temporary);
            return replaced;
        }

        return {};
    }
}

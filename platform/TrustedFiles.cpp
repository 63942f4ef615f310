// The parts of trusted files that are the same on every system.

#include "TrustedFiles.h"
#include "Platform.h"
#include <mutex>

#if JUCE_WINDOWS
 #include <winerror.h>
#else
 #include <cerrno>
 #include <cstdlib>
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

   #if ! JUCE_WINDOWS
    namespace
    {
        /** On Linux, not elevated, a user's own link to their file is theirs
            to have there: followed to where it leads, as any path they name,
            the system resolving every link on the way (a relative one from
            where it lies, not from the path's text). */
        FileResult openLinkedToRead (FileSystem& fs, const Folder& folder, const juce::String& name, OpenFile& file, FileFacts& facts)
        {
            const auto path = folder.pathOf (name);
            const std::unique_ptr<char, decltype (&::free)> resolved { ::realpath (path.toRawUTF8(), nullptr), &::free };
            if (resolved == nullptr)
                return fileResultFor (errno, path);

            const juce::File target (juce::CharPointer_UTF8 (resolved.get()));
            Folder at;
            if (auto opened = fs.openFolder (target.getParentDirectory(), at); ! opened.ok())
                return opened;

            return fs.openToRead (at, target.getFileName(), file, facts);
        }
    }
   #endif

    FileResult readTrustedFile (const Folder& folder, const juce::String& name, juce::int64 maxBytes, FileContent& out,
                                FileSystem& fs)
    {
        const auto path = folder.pathOf (name);
        OpenFile file;      // only read: let go of without a word
        FileFacts facts;

        auto opened = fs.openToRead (folder, name, file, facts);
       #if ! JUCE_WINDOWS
        if (! opened.ok() && ! isElevated() && fs.kindOf (folder, name) == EntryKind::link)
            opened = openLinkedToRead (fs, folder, name, file, facts);
       #endif

        if (! opened.ok())
            return opened;

        if (const auto why = fs.whyOthersMayChange (file); why.isNotEmpty())
            return untrusted (path, why);

        if (facts.size > maxBytes)
            return untrusted (path, "it is larger than a settings file can be");

        // One byte more than its size is asked for, so that a file growing
        // while it is read is refused rather than read past the limit.
        out.bytes.assign ((size_t) facts.size + 1, '\0');
        size_t got = 0;

        if (auto read = fs.readUpTo (file, 0, out.bytes.data(), out.bytes.size(), got); ! read.ok())
            return read;

        if (got > (size_t) facts.size)
           #if JUCE_WINDOWS
            return fileResultFor (ERROR_FILE_TOO_LARGE, path);
           #else
            return fileResultFor (EFBIG, path);
           #endif

        out.bytes.resize (got);
        out.readOnly = facts.readOnly;
        return {};
    }

    //==============================================================================
    namespace
    {
        /** Enters the folder `name` of `parent`, making it first for
            administrators alone when asked and it is missing; a link is
            refused (on Linux, not elevated, entered: a user's own folders
            are theirs to link). Whether it is to be believed is asked apart. */
        FileResult enterFolder (FileSystem& fs, const Folder& parent, const juce::String& name, bool create, Folder& out)
        {
            auto opened = fs.openFolder (parent, name, out);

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

                opened = fs.openFolder (parent, name, out);
            }

            if (opened.ok())
                return opened;

            // Said as what it is: a link, or something other than a folder.
            switch (fs.kindOf (parent, name))
            {
                case EntryKind::link:
                   #if ! JUCE_WINDOWS
                    if (! isElevated())
                        return fs.openFolder (parent.getPath().getChildFile (name), out);
                   #endif
                    return untrusted (parent.pathOf (name), "it is a link");

                case EntryKind::file:
                    return untrusted (parent.pathOf (name), "it is not a folder");

                case EntryKind::folder:
                case EntryKind::missing:
                    break;
            }

            return opened;
        }
    }

    FileResult openTrustedFolder (const Folder& parent, const juce::String& name, bool create, Folder& out, FileSystem& fs)
    {
        Folder folder;
        if (auto entered = enterFolder (fs, parent, name, create, folder); ! entered.ok())
            return entered;

        if (auto refused = fs.refusedIfOthersMayChange (folder); ! refused.ok())
            return refused;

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
            return enterFolder (fs, parent, name, create, next);
        }, [&fs] (const Folder& at) { return fs.refusedIfOthersMayChange (at); }, out);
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

        /** Removes what a write of `name` that was stopped (a killed run, a
            new file a scanner held as it was discarded) left beside it: the
            program's own files under names of the form temporaryNameFor
            gives, and nothing else. */
        void clearLeftovers (FileSystem& fs, const Folder& folder, const juce::String& name)
        {
            const auto prefix = "." + name + ".", suffix = juce::String (".tsr-new");

            for (const auto& entry : fs.namesIn (folder))
            {
                const auto middle = entry.fromFirstOccurrenceOf (prefix, false, false).upToLastOccurrenceOf (suffix, false, false);
                if (entry == prefix + middle + suffix && middle.length() == 16 && middle.containsOnly ("0123456789abcdef")
                     && isOwnFile (folder, entry))
                    std::ignore = fs.removeFile (folder, entry);
            }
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

            // The new file holds its name, whole; until the folder's flush,
            // a power cut could still bring back the old one (or, for a
            // first file, none), so a failed flush is said.
            std::ignore = fs.close (file);
            if (auto flushed = fs.flushFolder (folder); ! flushed.ok())
                return flushed;

            clearLeftovers (fs, folder, name);
            return {};
        }
    }

    FileResult replaceTrustedFile (const Folder& folder, const juce::String& name, juce::InputStream& source,
                                   NewEntry kind, FileSystem& fs)
    {
        return replaceWith (fs, folder, name, kind, [&] (OpenFile& file)
        {
            // No larger than what is left to read, when the stream knows:
            // a settings file or an entry is a few kilobytes.
            const auto left = source.getTotalLength() - source.getPosition();
            FileResult result;
            std::vector<char> buffer ((size_t) juce::jlimit<juce::int64> (1, 1 << 20, left >= 0 ? left + 1 : 1 << 20));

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
        if (auto created = createBeside (fs, folder, name, NewEntry::plainToReplace, out, temporary); ! created.ok())
            return created;

        if (auto replaced = fs.replace (out, folder, name); ! replaced.ok())
        {
            discard (fs, folder, out, temporary);
            return replaced;
        }

        return {};
    }
}

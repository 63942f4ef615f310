// The parts of the file seam that are the same on every system.

#include "FileSystem.h"
#include "Platform.h"
#include "TrustedFiles.h"
#if JUCE_WINDOWS
 #include <winerror.h>
#else
 #include <cerrno>
#endif

namespace platform
{
    // Accepts a name only when it can name one entry of the folder itself: not empty, not "." or
    // "..", with no separator and no NUL character.
    bool isSingleName (const juce::String& name)
    {
       #if JUCE_WINDOWS
        // On Windows the backslash and the colon are refused as well as the slash.
        const char* const notInAName = "/\\:";
       #else
        const char* const notInAName = "/";
       #endif

        return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf (notInAName) && ! name.containsChar (0);
    }

    namespace
    {
        /** A name that is not single, refused as the system refuses a bad name. */
        FileResult refusedName (const Folder& folder, const juce::String& name)
        {
           #if JUCE_WINDOWS
            // The refusal carries the system's own invalid-name code, so a caller sees it as it
            // would see the system refusing the name; the path is only for the message.
            return fileResultFor (ERROR_INVALID_NAME, folder.pathOf (name));
           #else
            return fileResultFor (EINVAL, folder.pathOf (name));
           #endif
        }
    }

    //==============================================================================
    FileResult FileSystem::openFolder (const Folder& parent, const juce::String& name, Folder& out)
    {
        // Each public call checks its names here and only then reaches the primitive, so a test's
        // seam that overrides the primitives is held to the same check.
        return isSingleName (name) ? openChild (parent, name, out) : refusedName (parent, name);
    }

    FileResult FileSystem::createFolder (const Folder& parent, const juce::String& name, NewEntry kind)
    {
        return isSingleName (name) ? makeFolder (parent, name, kind) : refusedName (parent, name);
    }

    FileResult FileSystem::createFile (const Folder& parent, const juce::String& name, OpenFile& out, NewEntry kind)
    {
        return isSingleName (name) ? makeFile (parent, name, out, kind) : refusedName (parent, name);
    }

    FileResult FileSystem::openToRead (const Folder& parent, const juce::String& name, OpenFile& out, FileFacts& facts)
    {
        return isSingleName (name) ? openForReading (parent, name, out, facts) : refusedName (parent, name);
    }

    FileResult FileSystem::readUpTo (OpenFile& file, uint64_t offset, void* into, size_t size, size_t& got)
    {
        // Starts from zero on every call; each pass reads at offset + got into the buffer past
        // what is already there. For size 100, reads of 60 then 40 give got 100; reads of 60 then
        // 0 give got 60 and success.
        for (got = 0; got < size;)
        {
            size_t n = 0;
            // On an error the result is returned at once, with got still counting the bytes read
            // before it.
            if (auto read = readSome (file, offset + got, static_cast<char*> (into) + got, size - got, n); ! read.ok())
                return read;

            // A read of zero bytes is the end of the file, so the loop stops short of size rather
            // than spinning.
            if (n == 0)
                break;

            got += n;
        }

        return {};
    }

    FileResult FileSystem::replace (OpenFile& file, const Folder& folder, const juce::String& name)
    {
        if (! isSingleName (name))
            return refusedName (folder, name);

        auto result = renameOver (file, folder, name);
        // The path is moved to the new name only on success, so later messages name where the file
        // now is; after a failure it keeps its old path.
        if (result.ok())
            file.path = folder.pathOf (name);

        return result;
    }

    FileResult FileSystem::move (const Folder& from, const juce::String& fromName, const Folder& to, const juce::String& toName)
    {
        // The source name is checked first, so when both names are bad the refusal names the
        // source.
        if (! isSingleName (fromName))
            return refusedName (from, fromName);

        return isSingleName (toName) ? rename (from, fromName, to, toName) : refusedName (to, toName);
    }

    FileResult FileSystem::removeFile (const Folder& folder, const juce::String& name)
    {
        return isSingleName (name) ? unlinkFile (folder, name) : refusedName (folder, name);
    }

    FileResult FileSystem::removeFolder (const Folder& folder, const juce::String& name)
    {
        return isSingleName (name) ? unlinkFolder (folder, name) : refusedName (folder, name);
    }

    EntryKind FileSystem::kindOf (const Folder& folder, const juce::String& name)
    {
        // A bad name is reported as missing rather than as an error.
        return isSingleName (name) ? kindOfEntry (folder, name) : EntryKind::missing;
    }

    juce::StringArray FileSystem::holdersOf (const juce::String&)
    {
        return {};
    }

    FileResult createUnderFreeName (int attempts, const std::function<juce::String (int)>& nameFor,
                                    const std::function<FileResult (const juce::String&)>& create, juce::String& used)
    {
        // Starts as alreadyExists so the loop runs at least once; with attempts of zero or less
        // this is returned as it is and used is left untouched.
        FileResult result { FileError::alreadyExists, 0, "no free name", {} };

        // Stops at the first outcome other than alreadyExists, a success or any other error. With
        // three attempts where names 0 and 1 are taken, used ends as nameFor (2).
        for (int attempt = 0; attempt < attempts && result.error == FileError::alreadyExists; ++attempt)
        {
            used = nameFor (attempt);
            result = create (used);
        }

        return result;
    }

    FileResult openFromRoot (FileSystem& fs, const juce::File& path, const EnterFolder& enter,
                             const std::function<FileResult (const Folder&)>& check, Folder& out)
    {
        juce::StringArray names;
        auto root = path;
        // Climbs until getParentDirectory returns the folder itself, which is the root; /a/b gives
        // the root / and the names a then b.
        for (; root.getParentDirectory() != root; root = root.getParentDirectory())
            names.insert (0, root.getFileName());

        Folder at;
        // The root is the only folder opened by its path.
        if (auto opened = fs.openFolder (root, at); ! opened.ok())
            return opened;

        // Runs names.size() + 1 times: check comes before the break, so the root, every folder on
        // the way and the last one are each checked.
        for (int i = 0;; ++i)
        {
            if (check)
                if (auto refused = check (at); ! refused.ok())
                    return refused;

            if (i == names.size())
                break;

            Folder next;
            if (auto entered = enter (at, names[i], next); ! entered.ok())
                return entered;

            // Move-assigning closes the handle of the folder just left.
            at = std::move (next);
        }

        out = std::move (at);
        return {};
    }

    void FileSystem::wait (int milliseconds, const std::function<bool()>& stopWaiting)
    {
        pauseUnlessStopped (milliseconds, stopWaiting);
    }

    //==============================================================================
    void pauseUnlessStopped (int milliseconds, const std::function<bool()>& stopWaiting)
    {
        // The stop is asked before each slice, so 50 milliseconds sleeps 20, 20 and 10; zero or
        // less returns without asking.
        constexpr int slice = 20;

        for (int left = milliseconds; left > 0; left -= slice)
        {
            if (stopWaiting && stopWaiting())
                return;

            juce::Thread::sleep (std::min (left, slice));
        }
    }

    FileResult FileSystem::addAtRestart (const PendingOperation& operation)
    {
        if (schedule (operation))
            return {};

        // The path named is the operation's source.
        return { FileError::other, 0, "the system refused to carry this out at the next restart", operation.from.getFullPathName() };
    }

    FileResult FileSystem::refusedIfOthersMayChange (const Folder& folder)
    {
        const auto why = whyOthersMayChange (folder);
        // An empty answer means nobody else may change the folder, so there is nothing to refuse.
        return why.isEmpty() ? FileResult {} : untrusted (folder.getPath().getFullPathName(), why);
    }

    juce::String FileSystem::othersMayChange (const Folder& folder)
    {
        // The question is asked of the open handle, not of the path.
        return whyOpenEntryUntrusted (folder.getHandle(), TrustedEntry::folder);
    }

    FileResult FileSystem::openRestartRoom (const Folder& onVolume, bool create, Folder& out)
    {
        const auto root = restartVolumeOf (onVolume);
        // An empty File stands for a volume whose system carries out nothing at restart.
        if (root == juce::File())
            return { FileError::other, 0, "the system carries out nothing at its next start on this volume", onVolume.getPath().getFullPathName() };

        return openRestartRoomIn (root, create, out);
    }

    FileResult FileSystem::openRestartRoomIn (const juce::File& root, bool create, Folder& out)
    {
        Folder volume;
        if (auto result = openFolder (root, volume); ! result.ok())
            return result;

        auto opened = openTrustedFolder (volume, restartFolderName, create, out, *this);

        // One someone else made first (users may make folders at a volume's
        // root) is never used: set aside under a name nobody can guess, as
        // it is, and a fresh one made in its place.
        if (create && opened.error == FileError::accessDenied && isElevated())
        {
            // The old folder's name followed by a dot and the number in hexadecimal, padded with
            // zeros to 16 digits.
            const auto aside = juce::String (restartFolderName) + "." + juce::String::toHexString ((juce::int64) unpredictableNumber()).paddedLeft ('0', 16);
            // The folder is flushed after the move so that the new name reaches the disk before a
            // fresh folder is made; if the move or the flush fails, the first accessDenied is what
            // is returned.
            if (move (volume, restartFolderName, volume, aside).ok() && flushFolder (volume).ok())
                opened = openTrustedFolder (volume, restartFolderName, true, out, *this);
        }

        return opened;
    }

    std::vector<PendingOperation> FileSystem::listAtRestart()
    {
        return pendingOperations();
    }

    FileResult FileSystem::dropAtRestart (const juce::File& path, std::vector<PendingOperation>& cancelled)
    {
        // Rewriting the list needs an administrator: a run that has nothing
        // pending does not ask.
        const auto pending = pendingOperations();
        // Nothing pending touches the path: success, with cancelled unchanged.
        if (std::none_of (pending.begin(), pending.end(), [&path] (const PendingOperation& o) { return o.touches (path); }))
            return {};

        bool ok = false;
        const auto dropped = cancelPendingOperations (path, ok);
        // The dropped operations are appended, not swapped in, so one list can gather them across
        // several paths; they are added even when ok is false.
        cancelled.insert (cancelled.end(), dropped.begin(), dropped.end());
        return ok ? FileResult {} : FileResult { FileError::accessDenied, 0, "the operations pending at the next restart could not be rewritten",
                                                 path.getFullPathName() };
    }
}

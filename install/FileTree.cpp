/*
 * Walks and changes folder trees through the platform FileSystem, opening each folder from its
 * parent's handle one level at a time, and retries calls that fail for a passing reason. retrying
 * is the shared loop that pauses with doubling waits. Walk keeps the opened folders as a stack on
 * the heap, each Level holding the names listed on entry and a cursor. removeTree, renameEntries
 * and listTree each drive a Walk with the same loop: take the next name, or leave an exhausted
 * level. openBelow, enterOne and enterEach open a path of names, making folders when asked, while
 * openMakingMissing and openFromRoot start from a full path.
 */
#include "FileTree.h"

namespace FileTree
{
    using platform::EntryKind;
    using platform::FileError;

    FileResult retrying (FileSystem& fs, const RetryPolicy& policy, const std::function<FileResult()>& call)
    {
        // Each wait doubles the last, capped at the longest single pause and at the budget left.
        // With a first pause of 50, longest 400 and total 1000, the waits are 50, 100, 200, 400
        // and 250, and the next failure is returned.
        int paused = 0, pause = policy.firstPauseMilliseconds;

        for (;;)
        {
            auto result = call();
            // Only accessDenied and inUse are waited out; success and any other error return at
            // once.
            const bool transient = result.error == FileError::accessDenied || result.error == FileError::inUse;

            // giveUp, when set, ends the retries before a wait and is also handed to pause.
            if (result.ok() || ! transient || paused >= policy.totalPauseMilliseconds || (policy.giveUp && policy.giveUp()))
                return result;

            // onWait hears each transient failure before its pause.
            if (policy.onWait)
                policy.onWait (result);

            pause = std::min ({ pause, policy.longestPauseMilliseconds, policy.totalPauseMilliseconds - paused });
            fs.pause (pause, policy.giveUp);
            paused += pause;
            pause *= 2;
        }
    }

    namespace
    {
        /** One folder of a walk: opened from the one before it (or from the
            folder the walk started in), with the names it held when listed. */
        struct Level
        {
            juce::String name;
            Folder folder;
            std::vector<juce::String> names;
            // next indexes the next listed name to handle; changed records that a rename happened
            // in this folder; looks counts how many times removeTree has emptied it.
            size_t next = 0;
            bool changed = false;
            int looks = 1;
        };

        /** The folders a walk has entered, deepest last. Kept on the heap and
            bounded, so that no tree, however deep, can exhaust the stack. */
        class Walk
        {
        public:
            Walk (FileSystem& f, const Folder& s) : fs (f), start (s) {}

            bool isEmpty() const noexcept      { return levels.empty(); }
            Level& deepest() noexcept          { return levels.back(); }
            const Folder& containerOfDeepest() const noexcept
            {
                // This is the deepest level's parent: the level above it, or the walk's start
                // folder when only one level is open.
                return levels.size() > 1 ? levels[levels.size() - 2].folder : start;
            }

            const Folder& current() const noexcept  { return levels.empty() ? start : levels.back().folder; }

            /** Opens a folder of the current one and goes into it. */
            FileResult enter (const juce::String& name, const RetryPolicy& policy)
            {
                const auto& container = current();

                // Depth is capped at maxDepth, and the refusal names the path that would have gone
                // deeper.
                if (levels.size() >= (size_t) maxDepth)
                    return { FileError::other, 0, "folders nested deeper than " + juce::String (maxDepth) + " levels", container.pathOf (name) };

                Level level { name, {}, {} };
                if (auto result = retrying (fs, policy, [&] { return fs.openFolder (container, name, level.folder); }); ! result.ok())
                    return result;

                // Names are read once on entry, so entries added later go unseen on this pass;
                // removeTree re-enters a folder whose removal then fails.
                level.names = fs.namesIn (level.folder);
                levels.push_back (std::move (level));
                return {};
            }

            /** Leaves the deepest folder, closing it. */
            Level leave()
            {
                auto level = std::move (levels.back());
                levels.pop_back();
                // The handle is released before the level is returned, so the caller can remove or
                // rename the folder by name.
                level.folder = {};
                return level;
            }

        private:
            FileSystem& fs;
            const Folder& start;
            std::vector<Level> levels;
        };
    }

    FileResult removeTree (FileSystem& fs, const Folder& parent, const juce::String& name, const RetryPolicy& policy)
    {
        const auto removeEntry = [&] (const Folder& folder, const juce::String& entry)
        {
            return retrying (fs, policy, [&] { return fs.removeFile (folder, entry); });
        };

        // A file or link is removed directly, and a missing name is success, so removing twice is
        // harmless.
        switch (fs.kindOf (parent, name))
        {
            case EntryKind::missing:  return {};
            case EntryKind::file:
            case EntryKind::link:     return removeEntry (parent, name);
            case EntryKind::folder:   break;
        }

        Walk walk (fs, parent);
        if (auto result = walk.enter (name, policy); ! result.ok())
            return result;

        while (! walk.isEmpty())
        {
            auto& level = walk.deepest();

            if (level.next < level.names.size())
            {
                const auto child = level.names[level.next++];
                FileResult result;

                // Each name's kind is asked again as it comes up, so an entry gone meanwhile is
                // skipped rather than failing.
                switch (fs.kindOf (level.folder, child))
                {
                    case EntryKind::missing:  break;
                    case EntryKind::file:
                    case EntryKind::link:     result = removeEntry (level.folder, child); break;
                    case EntryKind::folder:   result = walk.enter (child, policy); break;
                }

                if (! result.ok())
                    return result;

                continue;
            }

            // Emptied: the folder goes, closed first, as Windows keeps the name
            // of a folder that is still open.
            const auto& container = walk.containerOfDeepest();
            // looks is read before leave, which moves the level out of the stack.
            const auto looks = level.looks;
            const auto emptied = walk.leave();
            // The container was taken before leave; it is the level above, or the start folder.
            auto result = retrying (fs, policy, [&] { return fs.removeFolder (container, emptied.name); });

            if (result.ok())
                continue;

            // Someone may have put something under the name meanwhile: a link
            // in place of the folder goes as a link, and a folder that gained
            // entries is emptied again, a few times at most.
            switch (looks < 3 ? fs.kindOf (container, emptied.name) : EntryKind::folder)
            {
                case EntryKind::missing:  break;
                case EntryKind::file:
                case EntryKind::link:     if (result = removeEntry (container, emptied.name); ! result.ok()) return result; break;
                case EntryKind::folder:
                    // Looks start at 1 and each re-entry adds one, so a folder is emptied at most
                    // three times before the removal failure is returned.
                    if (looks >= 3 || ! walk.enter (emptied.name, policy).ok())
                        return result;
                    // The re-entered level carries the count forward, so it survives leaving and
                    // entering.
                    walk.deepest().looks = looks + 1;
                    break;
            }
        }

        return {};
    }

    FileResult renameEntries (FileSystem& fs, const Folder& parent, const juce::String& name,
                              const std::function<juce::String (const juce::String&)>& rename, bool flush)
    {
        if (fs.kindOf (parent, name) != EntryKind::folder)
            return {};

        Walk walk (fs, parent);
        // Renaming and listing open each folder with a single attempt, never waiting.
        if (auto result = walk.enter (name, RetryPolicy::once()); ! result.ok())
            return result;

        // A folder's own entries are renamed once everything inside them is.
        const auto renameChild = [&] (Level& level, const juce::String& child) -> FileResult
        {
            // A name the function leaves unchanged is not moved and does not mark its folder
            // changed.
            const auto renamed = rename (child);
            if (renamed == child)
                return {};

            level.changed = true;
            // The rename stays within the same folder.
            return fs.move (level.folder, child, level.folder, renamed);
        };

        while (! walk.isEmpty())
        {
            auto& level = walk.deepest();

            if (level.next < level.names.size())
            {
                const auto child = level.names[level.next++];

                // A folder is descended into before it is renamed: its contents are renamed under
                // its old name, and the folder itself is renamed once it is left.
                if (fs.kindOf (level.folder, child) == EntryKind::folder)
                {
                    if (auto result = walk.enter (child, RetryPolicy::once()); ! result.ok())
                        return result;
                }
                else if (auto result = renameChild (level, child); ! result.ok())
                {
                    return result;
                }

                continue;
            }

            // Only a folder where something was renamed is flushed, and only when flush is asked.
            if (flush && level.changed)
                if (auto result = fs.flushFolder (level.folder); ! result.ok())
                    return result;

            const auto finished = walk.leave();
            // Leaving the first level empties the walk, so the named folder itself is never
            // renamed, only what is below it.
            if (! walk.isEmpty())
                if (auto result = renameChild (walk.deepest(), finished.name); ! result.ok())
                    return result;
        }

        return {};
    }

    FileResult listTree (FileSystem& fs, const Folder& parent, const juce::String& name, juce::StringArray& out)
    {
        if (fs.kindOf (parent, name) != EntryKind::folder)
            return {};

        Walk walk (fs, parent);
        if (auto result = walk.enter (name, RetryPolicy::once()); ! result.ok())
            return result;

        juce::StringArray path;

        while (! walk.isEmpty())
        {
            auto& level = walk.deepest();

            if (level.next < level.names.size())
            {
                const auto child = level.names[level.next++];
                // Paths are relative to the listed folder: under a/b, the child c is written
                // "a/b/c", and a top-level child has no leading slash.
                out.add (path.joinIntoString ("/") + (path.isEmpty() ? "" : "/") + child);

                // Only actual folders are descended into; a link is listed but not followed.
                if (fs.kindOf (level.folder, child) == EntryKind::folder)
                {
                    if (auto result = walk.enter (child, RetryPolicy::once()); ! result.ok())
                        return result;

                    path.add (child);
                }

                continue;
            }

            walk.leave();
            path.remove (path.size() - 1);
        }

        return {};
    }

    FileResult openBelow (FileSystem& fs, const Folder& top, const juce::StringArray& names, bool make, Folder& out)
    {
        Folder at;
        const Folder* in = &top;

        // Each name is opened from the previous handle, which is released when at is replaced.
        for (const auto& name : names)
        {
            // Only with make are missing folders created, each flushed into its parent at once.
            if (make && fs.kindOf (*in, name) == EntryKind::missing)
            {
                if (auto result = fs.createFolder (*in, name); ! result.ok())
                    return result;

                if (auto result = fs.flushFolder (*in); ! result.ok())
                    return result;
            }

            Folder next;
            if (auto result = fs.openFolder (*in, name, next); ! result.ok())
                return result;

            at = std::move (next);
            in = &at;
        }

        // The top is the caller's, not to be handed out as a folder of its own.
        if (names.isEmpty())
            return { FileError::other, 0, "no entry named", top.getPath().getFullPathName() };

        out = std::move (at);
        return {};
    }

    namespace
    {
        /** Enters the folder `name` of `parent`, making it first when it is
            missing and that is asked, then opening it from there as it was
            made. A link is refused, never followed. */
        FileResult enterOne (FileSystem& fs, const Folder& parent, const juce::String& name, Missing missing, Folder& out)
        {
            // Opening is tried first; the folder is made only when that fails and nothing is
            // there.
            auto opened = fs.openFolder (parent, name, out);

            if (! opened.ok() && missing == Missing::make && fs.kindOf (parent, name) == EntryKind::missing)
            {
                // alreadyExists is accepted, for a folder made elsewhere between the check and the
                // create; the reopen that follows decides.
                if (auto made = fs.createFolder (parent, name); ! made.ok() && made.error != FileError::alreadyExists)
                    return made;

                opened = fs.openFolder (parent, name, out);
            }

            if (! opened.ok())
            {
                // On failure the kind found decides the error reported: a file becomes
                // alreadyExists, a link becomes accessDenied with linkNotFollowed, and otherwise
                // the open's own error stands.
                switch (fs.kindOf (parent, name))
                {
                    case EntryKind::file:  return { FileError::alreadyExists, opened.code, "a file is in the way", opened.path };
                    case EntryKind::link:  return { FileError::accessDenied, opened.code, linkNotFollowed, opened.path };
                    case EntryKind::folder:
                    case EntryKind::missing:
                        break;
                }
            }

            return opened;
        }

        /** Enters each of the names from `parent` on, as enterOne does. */
        FileResult enterEach (FileSystem& fs, Folder parent, const juce::StringArray& names, Missing missing, Folder& out)
        {
            for (const auto& name : names)
            {
                Folder child;
                if (auto entered = enterOne (fs, parent, name, missing, child); ! entered.ok())
                    return entered;

                // Each handle replaces its parent, so only the deepest is still open at the end.
                parent = std::move (child);
            }

            out = std::move (parent);
            return {};
        }
    }

    FileResult openMakingMissing (FileSystem& fs, const juce::File& path, Folder& out)
    {
        const auto opened = fs.openFolder (path, out);
        if (opened.ok() || opened.error != FileError::missing)
            return opened;

        juce::StringArray missing;
        Folder parent;

        // Climbs toward the root, collecting the missing names nearest-root first, until a parent
        // opens. For /a/b/c with only /a present, missing becomes b, c and parent is /a.
        for (auto f = path;; f = f.getParentDirectory())
        {
            // Reaching the root with no openable parent returns the first open's failure.
            if (f == f.getParentDirectory())
                return opened;

            missing.insert (0, f.getFileName());

            // Any error other than missing ends the climb with that error.
            if (auto result = fs.openFolder (f.getParentDirectory(), parent); result.ok())
                break;
            else if (result.error != FileError::missing)
                return result;
        }

        // Each missing name is made and entered in turn from the parent that opened.
        return enterEach (fs, std::move (parent), missing, Missing::make, out);
    }

    FileResult openFromRoot (FileSystem& fs, const juce::File& path, Missing missing, Folder& out)
    {
        // Each step from the root goes through enterOne, so a link anywhere on the path is
        // refused.
        return platform::openFromRoot (fs, path, [&] (const Folder& parent, const juce::String& name, Folder& child)
        {
            return enterOne (fs, parent, name, missing, child);
        }, {}, out);
    }

    juce::String whyOthersMayChangeOnTheWay (FileSystem& fs, const juce::File& path)
    {
        Folder folder;
        // Walks from the root without making folders, handing refusedIfOthersMayChange to
        // openFromRoot as its check. The first refusal or failure becomes "path: message", and the
        // result is empty when the walk succeeds.
        const auto walked = platform::openFromRoot (fs, path, [&] (const Folder& parent, const juce::String& name, Folder& child)
        {
            return enterOne (fs, parent, name, Missing::fail, child);
        }, [&fs] (const Folder& at) { return fs.refusedIfOthersMayChange (at); }, folder);

        return walked.ok() ? juce::String() : walked.path + ": " + walked.message;
    }
}

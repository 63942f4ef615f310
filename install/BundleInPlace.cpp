/*
 * Carries out the two-stage in-place bundle update, and its recovery, over the platform
 * FileSystem. InPlace binds one update's item, working folder, binary extension and retry policy.
 * update renames the staged copy to "aside", moves each old file into "retired" under hidden
 * names, renames the stage to "arriving", and then finishArriving moves each new file in under
 * revealed names and prunes folders. recover goes by which stage folder exists and either finishes
 * arriving or puts the old copy back. entriesOf and moveBetween address every entry by its path of
 * names below a top folder.
 */
#include "BundleInPlace.h"
#include "WorkingItems.h"
#include <set>

using platform::EntryKind;
using platform::FileError;
using platform::FileResult;
using platform::FileSystem;
using platform::Folder;

namespace
{
    /** An entry below a top folder, by the names leading to it. */
    struct Entry
    {
        // The path of names from the top folder to the entry, leaf last.
        juce::StringArray names;
        bool isFolder = false;
    };

    juce::StringArray namesOf (const juce::String& relative)
    {
        // Splits a slash-joined relative path as listTree writes it: "a/b/c" gives a, b, c.
        return juce::StringArray::fromTokens (relative, "/", {});
    }

    // Maps each name of a copied path, leaving the caller's path untouched, so a path is hidden or
    // revealed segment by segment.
    juce::StringArray mapped (juce::StringArray names, const std::function<juce::String (const juce::String&)>& map)
    {
        for (auto& name : names)
            name = map (name);

        return names;
    }

    /** The entries below `name` in `parent`, each folder before what it holds. */
    FileResult entriesOf (FileSystem& fs, const Folder& parent, const juce::String& name, std::vector<Entry>& out)
    {
        // listTree gives every entry below the named folder as a slash-joined relative path, each
        // folder before its contents. It gives nothing when the name is not a folder.
        juce::StringArray listed;
        if (auto result = FileTree::listTree (fs, parent, name, listed); ! result.ok())
            return result;

        Folder top;
        // The top is opened only when something was listed, so a missing item yields an empty list
        // and not an error.
        if (! listed.isEmpty())
            if (auto result = fs.openFolder (parent, name, top); ! result.ok())
                return result;

        for (const auto& relative : listed)
        {
            auto names = namesOf (relative);
            const auto leaf = names[names.size() - 1];
            names.remove (names.size() - 1);

            Folder in;
            // Entries directly under the top are looked up in it; deeper ones are looked up in
            // their parent, opened along the path.
            const Folder* container = &top;
            if (! names.isEmpty())
            {
                if (auto result = FileTree::openBelow (fs, top, names, false, in); ! result.ok())
                    return result;
                container = &in;
            }

            names.add (leaf);
            // The kind is asked of the entry's own parent, and only an actual folder counts: a
            // link is not taken for one.
            out.push_back ({ names, fs.kindOf (*container, leaf) == EntryKind::folder });
        }

        return {};
    }

    /** Moves a file from below one top folder to below another, making the
        folders it goes into, and flushes both folders it was renamed between. */
    FileResult moveBetween (FileSystem& fs, const Folder& fromTop, const juce::StringArray& from,
                            const Folder& toTop, const juce::StringArray& to, const FileTree::RetryPolicy& retry)
    {
        // Dropping the leaf gives the folders holding the entry on each side; only the target's
        // are made when missing.
        auto fromFolders = from, toFolders = to;
        fromFolders.remove (fromFolders.size() - 1);
        toFolders.remove (toFolders.size() - 1);

        Folder source, target;
        const Folder* sourceIn = &fromTop;
        const Folder* targetIn = &toTop;

        if (! fromFolders.isEmpty())
        {
            if (auto result = FileTree::openBelow (fs, fromTop, fromFolders, false, source); ! result.ok())
                return result;
            sourceIn = &source;
        }

        if (! toFolders.isEmpty())
        {
            if (auto result = FileTree::openBelow (fs, toTop, toFolders, true, target); ! result.ok())
                return result;
            targetIn = &target;
        }

        const auto fromName = from[from.size() - 1], toName = to[to.size() - 1];
        // Only the rename is retried under the policy, since accessDenied or inUse may pass once
        // the holder lets go.
        if (auto result = FileTree::retrying (fs, retry, [&] { return fs.move (*sourceIn, fromName, *targetIn, toName); }); ! result.ok())
            return result;

        // Both containers are flushed so the rename is durable on each side before the next step
        // relies on it.
        if (auto result = fs.flushFolder (*sourceIn); ! result.ok())
            return result;

        return fs.flushFolder (*targetIn);
    }

    /** One update's folders and names. */
    class InPlace
    {
    public:
        InPlace (FileSystem& f, const Folder& fo, const juce::String& i, const Folder& w, const juce::String& e, const FileTree::RetryPolicy& r)
            : fs (f), folder (fo), item (i), work (w), extension (e), retry (r) {}

        FileResult update()
        {
            // The stage is renamed to aside first, so that from here on a run cut short is seen by
            // recover and undone by putBack.
            if (auto result = renameStage (WorkingItems::staged, BundleInPlace::aside); ! result.ok())
                return result;

            std::vector<Entry> old;
            // The listing is taken before any move, so it is the old item's whole layout. Folders
            // are listed too but only files are moved, so the folder skeleton stays in the item.
            if (auto result = entriesOf (fs, folder, item, old); ! result.ok())
                return undo (result);

            // The binary last, so that a host finds it as long as it can.
            std::stable_partition (old.begin(), old.end(), [this] (const Entry& e) { return ! isBinary (e); });

            Folder itemFolder, retiredFolder;
            // retired is made here when absent, since the first move needs it.
            if (auto result = openTops (true, itemFolder, retiredFolder); ! result.ok())
                return undo (result);

            // Each old file goes to the same path in retired under hidden names. A failure at any
            // file undoes every move made so far through putBack.
            for (const auto& entry : old)
                if (! entry.isFolder)
                    if (auto result = moveBetween (fs, itemFolder, entry.names, retiredFolder, hidden (entry.names), retry); ! result.ok())
                        return undo (result);

            // From this rename on, recover finishes the new copy instead of restoring the old one.
            if (auto result = renameStage (BundleInPlace::aside, BundleInPlace::arriving); ! result.ok())
                return undo (result);

            return finishArriving();
        }

        FileResult recover()
        {
            // The stage folder's name alone decides the way back: arriving finishes the new copy,
            // aside restores the old, and with neither there is nothing to do.
            if (fs.kindOf (work, BundleInPlace::arriving) == EntryKind::folder)
                return finishArriving();

            if (fs.kindOf (work, BundleInPlace::aside) == EntryKind::folder)
                return putBack();

            return {};
        }

    private:
        bool isBinary (const Entry& entry) const
        {
            // Only a file whose leaf name ends with the extension, compared without case, counts
            // as the binary.
            return ! entry.isFolder && entry.names[entry.names.size() - 1].endsWithIgnoreCase (extension);
        }

        juce::StringArray hidden (const juce::StringArray& names) const
        {
            return mapped (names, [this] (const juce::String& n) { return WorkingItems::hiddenName (n, extension); });
        }

        juce::StringArray revealed (const juce::StringArray& names) const
        {
            return mapped (names, [this] (const juce::String& n) { return WorkingItems::revealedName (n, extension); });
        }

        // Renames a stage folder within the working folder and flushes it, so the stage name
        // recover goes by is durable.
        FileResult renameStage (const char* from, const char* to)
        {
            if (auto result = fs.move (work, from, work, to); ! result.ok())
                return result;

            return fs.flushFolder (work);
        }

        /** Opens the item and, making it when asked, the folder of retired files. */
        FileResult openTops (bool makeRetired, Folder& itemFolder, Folder& retiredFolder)
        {
            if (auto result = fs.openFolder (folder, item, itemFolder); ! result.ok())
                return result;

            if (makeRetired && fs.kindOf (work, BundleInPlace::retired) == EntryKind::missing)
            {
                if (auto result = fs.createFolder (work, BundleInPlace::retired); ! result.ok())
                    return result;

                if (auto result = fs.flushFolder (work); ! result.ok())
                    return result;
            }

            return fs.openFolder (work, BundleInPlace::retired, retiredFolder);
        }

        /** The old copy's files go back where they were; the staged copy is
            "new" again. */
        FileResult putBack()
        {
            // With no retired folder nothing was moved yet, so only the stage is renamed back.
            if (fs.kindOf (work, BundleInPlace::retired) == EntryKind::folder)
            {
                std::vector<Entry> retiredEntries;
                if (auto result = entriesOf (fs, work, BundleInPlace::retired, retiredEntries); ! result.ok())
                    return result;

                Folder itemFolder, retiredFolder;
                if (auto result = openTops (false, itemFolder, retiredFolder); ! result.ok())
                    return result;

                // Each retired file returns to its old path under revealed names, its folders
                // already in place in the item.
                for (const auto& entry : retiredEntries)
                    if (! entry.isFolder)
                        if (auto result = moveBetween (fs, retiredFolder, entry.names, itemFolder, revealed (entry.names), retry); ! result.ok())
                            return result;

                // Only the folders are left of it.
                retiredFolder = {};
                // The handle on retired is released on the line above, so removeTree can take out
                // the folders left under that name.
                if (auto result = FileTree::removeTree (fs, work, BundleInPlace::retired, retry); ! result.ok())
                    return result;
            }

            // The stage is renamed back to the staged name, so the update can be tried again from
            // the start.
            return renameStage (BundleInPlace::aside, WorkingItems::staged);
        }

        /** Gives up in the first stage: the old copy is put back, and the
            reason stands (when putting back fails too, the next start does it). */
        FileResult undo (const FileResult& reason)
        {
            // putBack's own failure is dropped so the first cause is the one reported; a stage
            // left as aside is picked up by recover.
            std::ignore = putBack();
            return reason;
        }

        /** Moves every file still arriving into the item, the binary first,
            then removes the folders the new version does not have. An empty
            staged copy is an uninstall: the item goes too. */
        FileResult finishArriving()
        {
            std::vector<Entry> incoming;
            if (auto result = entriesOf (fs, work, BundleInPlace::arriving, incoming); ! result.ok())
                return result;

            if (incoming.empty())
            {
                // An empty arriving stage removes the whole item, flushes its parent, and only
                // then marks the stage discarded.
                if (auto result = FileTree::removeTree (fs, folder, item, retry); ! result.ok())
                    return result;

                if (auto result = fs.flushFolder (folder); ! result.ok())
                    return result;

                return renameStage (BundleInPlace::arriving, WorkingItems::discarded);
            }

            // The binary goes first here and last when retiring, which limits the time the item
            // has no binary at all to the two moves between them.
            std::stable_partition (incoming.begin(), incoming.end(), [this] (const Entry& e) { return isBinary (e); });

            Folder itemFolder, arrivingFolder;
            if (auto result = fs.openFolder (folder, item, itemFolder); ! result.ok())
                return result;

            if (auto result = fs.openFolder (work, BundleInPlace::arriving, arrivingFolder); ! result.ok())
                return result;

            // Holds the revealed, slash-joined paths of the folders the new version has, so the
            // pruning below spares them.
            std::set<juce::String> kept;
            for (const auto& entry : incoming)
            {
                const auto to = revealed (entry.names);
                if (entry.isFolder)
                {
                    kept.insert (to.joinIntoString ("/"));
                    continue;
                }

                // Each file goes into the item under revealed names, its folders made as needed.
                // Files moved in by a run cut short are no longer listed, so a rerun moves only
                // the rest.
                if (auto result = moveBetween (fs, arrivingFolder, entry.names, itemFolder, to, retry); ! result.ok())
                    return result;
            }

            // Folders only the old version had go, deepest first, when empty.
            std::vector<Entry> now;
            // The item is listed again after the moves, so pruning sees its present layout, old
            // folders included.
            if (auto result = entriesOf (fs, folder, item, now); ! result.ok())
                return result;

            // Walking the list backwards meets each folder's contents before the folder itself, so
            // inner folders are tried before their parents.
            for (auto e = now.rbegin(); e != now.rend(); ++e)
            {
                if (! e->isFolder || kept.count (e->names.joinIntoString ("/")) != 0)
                    continue;

                auto parentNames = e->names;
                parentNames.remove (parentNames.size() - 1);
                Folder parent;
                const Folder* in = &itemFolder;

                if (! parentNames.isEmpty())
                {
                    if (auto result = FileTree::openBelow (fs, itemFolder, parentNames, false, parent); ! result.ok())
                        return result;
                    in = &parent;
                }

                // Only ever an empty one: a file in the item is never removed here.
                if (fs.removeFolder (*in, e->names[e->names.size() - 1]).ok())
                    if (auto result = fs.flushFolder (*in); ! result.ok())
                        return result;
            }

            // Done: what is left of the stage is clutter, which must not be
            // taken for an update to finish once it is partly removed.
            return renameStage (BundleInPlace::arriving, WorkingItems::discarded);
        }

        FileSystem& fs;
        // The caller's folders and policy are held by reference; each InPlace lives for a single
        // call.
        const Folder& folder;
        const juce::String item;
        const Folder& work;
        const juce::String extension;
        const FileTree::RetryPolicy& retry;
    };
}

namespace BundleInPlace
{
    FileResult update (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names, const Folder& work,
                       const juce::String& extension, const FileTree::RetryPolicy& retry)
    {
        const auto& item = names.item;
        // Only the item name of names is used.
        return InPlace (fs, folder, item, work, extension, retry).update();
    }

    bool isUnderway (FileSystem& fs, const Folder& work)
    {
        // An entry named aside or arriving, of any kind, counts as underway.
        return fs.kindOf (work, aside) != EntryKind::missing || fs.kindOf (work, arriving) != EntryKind::missing;
    }

    FileResult recover (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names, const Folder& work,
                        const juce::String& extension, const FileTree::RetryPolicy& retry)
    {
        const auto& item = names.item;
        return InPlace (fs, folder, item, work, extension, retry).recover();
    }
}

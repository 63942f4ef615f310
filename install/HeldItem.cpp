#include "HeldItem.h"
#include "WorkingItems.h"
#include "../platform/Platform.h"

using platform::EntryKind;
using platform::FileError;
using platform::FileResult;
using platform::FileSystem;
using platform::Folder;
using platform::PendingOperation;

namespace HeldItem
{
    namespace
    {
        /** A key of the install folder that stays the same from run to run
            and for every spelling of its path (64-bit FNV-1a of its identity,
            or where the system cannot say, of its path case folded as the
            system folds names), so that each item has rooms of its own. */
        juce::String keyOf (const Folder& installFolder)
        {
            auto identity = platform::identityOf (installFolder);
            if (identity.isEmpty())
            {
                identity = installFolder.getPath().getFullPathName();
                if (! juce::File::areFileNamesCaseSensitive())
                    identity = identity.toLowerCase();
            }

            juce::uint64 hash = 0xcbf29ce484222325ull;
            for (auto* c = identity.toRawUTF8(); *c != 0; ++c)
                hash = (hash ^ (juce::uint8) *c) * 0x100000001b3ull;

            return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
        }
    }

    juce::String roomNameFor (const Folder& installFolder, const WorkingItems::ItemNames& names, Room room)
    {
        return names.item + "." + keyOf (installFolder) + (room == Room::work ? ".work" : ".gone");
    }

    FileResult openRoom (FileSystem& fs, const Folder& installFolder, const WorkingItems::ItemNames& names, Room room, bool create, Folder& out)
    {
        Folder restart;
        if (auto result = fs.openRestartFolder (installFolder, create, restart); ! result.ok())
            return result;

        const auto name = roomNameFor (installFolder, names, room);

        if (create && fs.kindOf (restart, name) == EntryKind::missing)
        {
            // Made in a folder only administrators can change, it inherits
            // that folder's rights.
            if (auto result = fs.createFolder (restart, name); ! result.ok() && result.error != FileError::alreadyExists)
                return result;

            if (auto result = fs.flushFolder (restart); ! result.ok())
                return result;
        }

        Folder opened;
        if (auto result = fs.openFolder (restart, name, opened); ! result.ok())
            return result;

        if (auto refused = fs.refusedIfOthersMayChange (opened); ! refused.ok())
            return refused;

        out = std::move (opened);
        return {};
    }

    //==============================================================================
    SetAside removeWorkingFolder (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names)
    {
        const auto& workName = names.work;
        SetAside done;
        // A refusal that passes at once (a scanner's look) is tried again
        // for a moment; a host's hold is not waited for.
        done.held = FileTree::removeTree (fs, folder, workName, { 20, 100, 150, {}, {} });

        if (done.held.ok() || done.held.error != FileError::inUse)
            return done;

        juce::StringArray left;
        Folder opened, gone;

        if (! FileTree::listTree (fs, folder, workName, left).ok() || ! fs.openFolder (folder, workName, opened).ok()
             || ! openRoom (fs, folder, names, Room::gone, true, gone).ok())
            return done;

        bool setAnyAside = false;
        for (const auto& entry : left)
        {
            auto path = juce::StringArray::fromTokens (entry, "/", {});
            const auto name = path[path.size() - 1];
            path.remove (path.size() - 1);

            Folder parent;
            const Folder* in = &opened;
            if (! path.isEmpty())
            {
                if (! FileTree::openBelow (fs, opened, path, false, parent).ok())
                    continue;
                in = &parent;
            }

            if (fs.kindOf (*in, name) != EntryKind::file || fs.removeFile (*in, name).ok())
                continue;

            // Out of the install folder at once, by the handles already open,
            // under a name nobody can guess. The working folder goes only
            // when this is on the disk: should it not be, the file stays
            // there for the next run, and nothing is scheduled for it.
            const auto aside = juce::String::toHexString ((juce::int64) platform::unpredictableNumber()).paddedLeft ('0', 16);
            if (fs.move (*in, name, gone, aside).ok())
            {
                if (! (fs.flushFolder (*in).ok() && fs.flushFolder (gone).ok()))
                    return done;

                setAnyAside = true;
            }
        }

        opened = {};
        std::ignore = FileTree::removeTree (fs, folder, workName, FileTree::RetryPolicy::once());

        // A hold that passed meanwhile (a scanner's) leaves nothing for the restart.
        if (! setAnyAside)
        {
            done.held = {};
            return done;
        }

        // The gone folder's removal is scheduled again after every file in
        // it, so that it comes last.
        const auto gonePath = gone.getPath();
        std::vector<PendingOperation> cancelled, operations;
        std::ignore = fs.cancelAtRestart (gonePath, cancelled);

        for (const auto& name : fs.namesIn (gone))
            operations.push_back ({ gonePath.getChildFile (name), {} });

        operations.push_back ({ gonePath, {} });

        for (const auto& operation : operations)
            if (! fs.scheduleAtRestart (operation).ok())
                return done;     // the next run removes what nobody holds any more

        done.scheduled = operations;
        return done;
    }

    namespace
    {
        /** Why someone other than an administrator could change a folder of
            the item (the ones listed in `entries`, and the item itself); empty
            when nobody could. */
        juce::String whyOthersMayChangeTheItem (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names, const juce::StringArray& entries)
        {
            const auto& item = names.item;
            Folder top;
            if (fs.kindOf (folder, item) != EntryKind::folder)
                return {};

            if (auto result = fs.openFolder (folder, item, top); ! result.ok())
                return result.path + ": " + result.message;

            const auto why = [&fs] (const Folder& f) -> juce::String
            {
                const auto said = fs.whyOthersMayChange (f);
                return said.isEmpty() ? said : f.getPath().getFullPathName() + ": " + said;
            };

            if (const auto said = why (top); said.isNotEmpty())
                return said;

            for (const auto& entry : entries)
            {
                Folder below;
                if (FileTree::openBelow (fs, top, juce::StringArray::fromTokens (entry, "/", {}), false, below).ok())
                    if (const auto said = why (below); said.isNotEmpty())
                        return said;
            }

            return {};
        }
    }

    //==============================================================================
    LeftToRestart finishAtRestart (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names, const juce::String& extension,
                                   Folder& work, bool installing, const FileTree::RetryPolicy& retry)
    {
        const auto& item = names.item;
        const auto refused = [] (const FileResult& why) { return LeftToRestart { why, {} }; };

        // The restart renames the item by its path in the install folder:
        // only where nobody but an administrator could swap a folder on that
        // path for a link before then.
        if (const auto why = FileTree::whyOthersMayChangeOnTheWay (fs, folder.getPath()); why.isNotEmpty())
            return refused ({ FileError::accessDenied, 0, why + ", so nothing is left to the restart there", {} });

        Folder room;
        if (auto result = openRoom (fs, folder, names, Room::work, true, room); ! result.ok())
            return refused (result);

        // Whatever an earlier run left in it has no operation left (they were
        // taken back before this run began).
        for (const auto& name : fs.namesIn (room))
            if (auto result = FileTree::removeTree (fs, room, name, retry); ! result.ok())
                return refused (result);

        const auto clearRoom = [&]
        {
            for (const auto& name : fs.namesIn (room))
                std::ignore = FileTree::removeTree (fs, room, name, FileTree::RetryPolicy::once());
        };

        // The staged copy waits there, where no host looks: its names need
        // no hiding.
        if (installing)
        {
            if (auto result = FileTree::retrying (fs, retry, [&] { return fs.move (work, WorkingItems::staged, room, WorkingItems::staged); });
                 ! result.ok())
                return refused (result);

            if (auto result = fs.flushFolder (work); ! result.ok() || ! (result = fs.flushFolder (room)).ok()
                 || ! (result = WorkingItems::revealNames (fs, room, WorkingItems::staged, extension)).ok())
            {
                clearRoom();
                return refused (result);
            }
        }

        juce::StringArray entries;
        if (auto result = FileTree::listTree (fs, folder, item, entries); ! result.ok())
        {
            clearRoom();
            return refused (result);
        }

        // The old copy's entries are removed by their paths below the room:
        // only when nobody else could put a link among them meanwhile.
        if (const auto why = whyOthersMayChangeTheItem (fs, folder, names, entries); why.isNotEmpty())
        {
            clearRoom();
            return refused ({ FileError::accessDenied, 0, why + ", so nothing is left to the restart there", {} });
        }

        // Nothing of this program's stays in the install folder.
        const auto& workName = names.work;
        work = {};
        if (auto result = FileTree::removeTree (fs, folder, workName, retry); ! result.ok() || ! (result = fs.flushFolder (folder)).ok())
        {
            clearRoom();
            return refused (result);
        }

        // The item out, the staged copy in, then the old copy's entries
        // removed, deepest first, and the room. Any prefix of this leaves
        // what the next run puts right (recover()).
        const juce::File itemPath (folder.pathOf (item)), roomPath (room.getPath());
        const auto aside = roomPath.getChildFile (installing ? WorkingItems::previous : WorkingItems::discarded);
        std::vector<PendingOperation> operations { { itemPath, aside } };

        if (installing)
            operations.push_back ({ roomPath.getChildFile (WorkingItems::staged), itemPath });

        for (int i = entries.size(); --i >= 0;)
            operations.push_back ({ aside.getChildFile (entries[i]), {} });

        operations.push_back ({ aside, {} });
        operations.push_back ({ roomPath, {} });

        for (const auto& operation : operations)
        {
            if (auto result = fs.scheduleAtRestart (operation); ! result.ok())
            {
                // The staged copy goes only with every operation of the item's:
                // should any stay, the restart still finds what it moves in.
                std::vector<PendingOperation> cancelled;
                if (fs.cancelAtRestart (itemPath, cancelled).ok() && fs.cancelAtRestart (roomPath, cancelled).ok())
                    clearRoom();

                return refused (result);
            }
        }

        return { {}, operations };
    }

    //==============================================================================
    PendingChange pendingChangeOf (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names)
    {
        const auto& itemName = names.item;
        // Earlier versions left their operations in the working folder
        // beside the item; they are read the same way.
        const juce::File item (folder.pathOf (itemName)), earlierWork (folder.pathOf (names.work));
        auto change = PendingChange::none;

        for (const auto& operation : fs.pendingAtRestart())
        {
            if (! operation.isRemoval() && operation.to == item)
                return PendingChange::newCopy;

            if (operation.touches (item) || operation.touches (earlierWork))
                change = PendingChange::removal;
        }

        return change;
    }

    FileResult cancelPending (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names, std::vector<PendingOperation>& cancelled)
    {
        const auto& item = names.item;
        for (const auto& name : { item, names.work })
            if (auto result = fs.cancelAtRestart (juce::File (folder.pathOf (name)), cancelled); ! result.ok())
                return result;

        Folder room;
        if (! openRoom (fs, folder, names, Room::work, false, room).ok())
            return {};      // none: nothing was left there

        return fs.cancelAtRestart (room.getPath(), cancelled);
    }

    bool hasLeftovers (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names)
    {
        Folder restart;
        if (! fs.openRestartFolder (folder, false, restart).ok())
            return false;

        return fs.kindOf (restart, roomNameFor (folder, names, Room::work)) != EntryKind::missing
                || fs.kindOf (restart, roomNameFor (folder, names, Room::gone)) != EntryKind::missing;
    }

    FileResult recover (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names, const FileTree::RetryPolicy& retry)
    {
        const auto& item = names.item;
        Folder restart;
        if (! fs.openRestartFolder (folder, false, restart).ok())
            return {};

        // What nobody holds any more of the set-aside files goes now; the
        // rest stays for the restart, as scheduled.
        if (const auto goneName = roomNameFor (folder, names, Room::gone); fs.kindOf (restart, goneName) != EntryKind::missing)
        {
            if (FileTree::removeTree (fs, restart, goneName, FileTree::RetryPolicy::once()).ok())
            {
                std::vector<PendingOperation> cancelled;
                std::ignore = fs.cancelAtRestart (restart.getPath().getChildFile (goneName), cancelled);
            }
        }

        const auto workName = roomNameFor (folder, names, Room::work);
        if (fs.kindOf (restart, workName) == EntryKind::missing)
            return {};

        // The restart took the item out to put the new copy in, and did not:
        // the list was cut short as it was written. The item comes back, as
        // the run that wrote it had not registered the new copy. (An
        // uninstall's item, taken out, is gone as it was to be.)
        {
            Folder room;
            if (auto result = openRoom (fs, folder, names, Room::work, false, room); ! result.ok())
                return result;

            if (fs.kindOf (folder, item) == EntryKind::missing && fs.kindOf (room, WorkingItems::previous) != EntryKind::missing)
            {
                if (auto result = FileTree::retrying (fs, retry, [&] { return fs.move (room, WorkingItems::previous, folder, item); });
                     ! result.ok())
                    return result;

                if (auto result = fs.flushFolder (folder); ! result.ok())
                    return result;
            }
        }

        return FileTree::removeTree (fs, restart, workName, retry);
    }
}

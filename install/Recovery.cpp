#include "Recovery.h"
#include "WorkingItems.h"
#include "BundleInPlace.h"
#include "../platform/InstallLock.h"
#include "../platform/Platform.h"

using platform::EntryKind;
using platform::FileError;
using platform::FileResult;
using platform::FileSystem;
using platform::Folder;

namespace
{
    /** Earlier versions staged and set aside beside the item under these names,
        with a number appended when the name was taken; their copies were not
        hidden. Only "previous" was ever a whole copy that the item lacks. */
    constexpr const char* earlierRoles[] = { "staging", "previous", "removed" };

    bool hasEarlierLeftovers (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names)
    {
        return std::any_of (std::begin (earlierRoles), std::end (earlierRoles), [&] (const char* role)
                            { return fs.kindOf (folder, names.earlier (role)) != EntryKind::missing; });
    }

    FileResult recoverEarlierLeftovers (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names,
                                        const FileTree::RetryPolicy& retry)
    {
        const auto& itemName = names.item;
        if (! hasEarlierLeftovers (fs, folder, names))
            return {};

        const auto previous = names.earlier ("previous");

        if (fs.kindOf (folder, itemName) == EntryKind::missing && fs.kindOf (folder, previous) != EntryKind::missing)
        {
            if (auto result = FileTree::retrying (fs, retry, [&] { return fs.move (folder, previous, folder, itemName); }); ! result.ok())
                return result;

            if (auto result = fs.flushFolder (folder); ! result.ok())
                return result;
        }

        for (const auto& name : fs.namesIn (folder))
        {
            for (const auto* role : earlierRoles)
            {
                const auto prefix = names.earlier (role);
                if (name.startsWith (prefix) && name.substring (prefix.length()).containsOnly ("0123456789"))
                    if (auto result = FileTree::removeTree (fs, folder, name, retry); ! result.ok())
                        return result;
            }
        }

        return {};
    }
}

namespace
{
    /** Empties that folder of what nobody holds any more, and removes it
        when that is all; its operations at restart go with it. Once, without
        waiting: what is still held stays for the restart. */
    void clearEarlierGoneFolder (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names)
    {
        const auto goneName = names.earlierGone;
        if (fs.kindOf (folder, goneName) == EntryKind::missing)
            return;

        if (FileTree::removeTree (fs, folder, goneName, FileTree::RetryPolicy::once()).ok())
        {
            std::vector<platform::PendingOperation> cancelled;
            std::ignore = fs.cancelAtRestart (folder.pathOf (goneName), cancelled);
        }
    }
}

bool hasLeftovers (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names)
{
    return fs.kindOf (folder, names.work) != EntryKind::missing
            || fs.kindOf (folder, names.earlierGone) != EntryKind::missing
            || hasEarlierLeftovers (fs, folder, names)
            || HeldItem::hasLeftovers (fs, folder, names);
}

FileResult recoverInterruptedWork (FileSystem& fs, const Folder& folder, const WorkingItems::ItemNames& names, FormatIndex format,
                                   const FileTree::RetryPolicy& retry)
{
    const auto& itemName = names.item;
    if (auto result = recoverEarlierLeftovers (fs, folder, names, retry); ! result.ok())
        return result;

    clearEarlierGoneFolder (fs, folder, names);

    // The system finishes this item as it next starts; until then it is
    // whole as it is, and what waits for then is the system's to use.
    if (HeldItem::pendingChangeOf (fs, folder, names) != PendingChange::none)
        return {};

    if (auto result = HeldItem::recover (fs, folder, names, retry); ! result.ok())
        return result;

    const auto workName = names.work;
    const auto extension = juce::String (formatTable[format].itemExtension);

    switch (fs.kindOf (folder, workName))
    {
        case EntryKind::missing:  return {};
        case EntryKind::folder:   break;
        case EntryKind::file:
        case EntryKind::link:     return FileTree::removeTree (fs, folder, workName, retry);
    }

    bool putBack = false;

    {
        Folder work;
        if (auto result = fs.openFolder (folder, workName, work); ! result.ok())
            return result;

        // A bundle updated in place goes on the way its stage says.
        if (BundleInPlace::isUnderway (fs, work))
            if (auto result = BundleInPlace::recover (fs, folder, names, work, extension, retry); ! result.ok())
                return result;

        const bool oldCopyAside = fs.kindOf (work, WorkingItems::previous) != EntryKind::missing;
        auto itemKind = fs.kindOf (folder, itemName);

        // A link in the item's place is never a copy of ours: it goes, and the
        // old copy comes back. Until it can go, the old copy stays aside.
        if (oldCopyAside && itemKind == EntryKind::link)
        {
            if (auto result = FileTree::retrying (fs, retry, [&] { return fs.removeFile (folder, itemName); }); ! result.ok())
                return result;

            itemKind = EntryKind::missing;
        }

        if (itemKind == EntryKind::missing && oldCopyAside)
        {
            if (auto result = FileTree::retrying (fs, retry, [&] { return fs.move (work, WorkingItems::previous, folder, itemName); });
                 ! result.ok())
                return result;

            putBack = true;
        }
    }

    // The item must be whole on the disk before the working folder, which is
    // what tells a later run to look, goes.
    if (auto result = WorkingItems::revealNames (fs, folder, itemName, extension); ! result.ok())
        return result;

    if (putBack)
        if (auto result = fs.flushFolder (folder); ! result.ok())
            return result;

    // An old file a host still holds goes at the restart instead.
    const auto setAside = HeldItem::removeWorkingFolder (fs, folder, names);
    return setAside.scheduled.empty() ? setAside.held : FileResult();
}

bool recoverInstallFolder (const juce::File& installFolder, const juce::String& productName, FormatIndex format,
                           FileSystem& fs, int lockWaitMilliseconds)
{
    const auto item = pluginItemFor (installFolder, productName, format);
    if (item == juce::File())
        return true;

    Folder folder;
    if (auto result = fs.openFolder (installFolder, folder); ! result.ok())
        return result.error == FileError::missing || ! installFolder.isDirectory();

    // Almost always nothing was left: a few lookups then, and no lock to take.
    const WorkingItems::ItemNames names (item.getFileName());
    if (! hasLeftovers (fs, folder, names))
        return true;

    platform::InstallLock lock (folder);
    if (! lock.enter (lockWaitMilliseconds).ok())
        return false;

    return recoverInterruptedWork (fs, folder, names, format, FileTree::RetryPolicy::once()).ok();
}

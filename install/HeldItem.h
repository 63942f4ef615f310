#pragma once

#include "WorkingItems.h"

/** What the system will do to an item as it next starts. */
enum class PendingChange
{
    none,
    newCopy,        /**< the pending copy takes the item's place */
    removal         /**< the item goes */
};

/** A plug-in item a program (a host) holds open while a run replaces or
    removes it. What can be done now is done now; the rest is left to the
    system's next start, before any program runs.

    The system carries that list out by path, as its most powerful account,
    so nothing on it may be a path a user can redirect: everything left for
    then lies in the program's folder at the root of the item's volume
    (FileSystem::openRestartFolder, which only administrators can change, as
    Windows Installer keeps its Config.Msi), in two folders of the item's
    own there, named after the item and its install folder:
      - "<item>.<key>.gone": files a host held that were to go, moved there
        at once by their open handles (a loaded plug-in's binary may be
        renamed, not removed); the system removes them then;
      - "<item>.<key>.work": the staged copy "new" that takes the item's
        place then, and the item itself, renamed there then as "old" (an
        uninstall's as "discard") and removed.
    The only paths on the list outside that folder are the item's own, in
    the two renames that take it out and put the new copy in; and those are
    scheduled only where the install folder and every folder above it are
    ones only administrators can change, so nobody can put a link there
    before the restart. Where they are not, nothing is scheduled: the item
    stays whole, to be updated once it is let go of.

    Everything here works on the folders as they were opened, by single
    names. */
namespace HeldItem
{
    enum class Room
    {
        work,       /**< what the restart swaps in and takes out */
        gone        /**< files set aside now, removed at the restart */
    };

    /** The name of one of the item's folders in the restart folder: the
        item's name, a key of its install folder (its identity, the same for
        every spelling of its path), and the room. */
    juce::String roomNameFor (const platform::Folder& installFolder, const WorkingItems::ItemNames& names, Room);

    /** Opens one of the item's folders in the restart folder of the install
        folder's volume, making both when asked. One found there is used only
        when it is no link and only administrators can change it. */
    platform::FileResult openRoom (platform::FileSystem&, const platform::Folder& installFolder, const WorkingItems::ItemNames& names,
                                   Room, bool create, platform::Folder& out);

    /** What removing an item's working folder left to the restart. */
    struct SetAside
    {
        platform::FileResult held;                          /**< the refusal of a held file, when there was one */
        std::vector<platform::PendingOperation> scheduled;  /**< the removals left to the restart; none when all went */
    };

    /** Removes an item's working folder in its install folder (WorkingItems.h).
        A file in it that a program holds is not waited for beyond a moment:
        it is moved into the item's gone folder and its removal left to the
        restart. What cannot be moved there stays for the next run, and
        nothing is scheduled for it. */
    SetAside removeWorkingFolder (platform::FileSystem&, const platform::Folder& installFolder, const WorkingItems::ItemNames& names);

    /** What finishAtRestart did. */
    struct LeftToRestart
    {
        platform::FileResult refused;                       /**< why nothing is left to the restart; none when it is */
        std::vector<platform::PendingOperation> scheduled;  /**< in the order the system carries them out */
    };

    /** Leaves the replacement (or, without a staged copy, the removal) of an
        item to the restart, because a program holds a file of it that cannot
        even be renamed. The item's names are revealed; `work`, the item's
        working folder in the install folder, holds the staged copy "new"
        when installing. On success that copy waits in the item's work
        folder of the restart folder, and the working folder in the install
        folder is gone. Refused, nothing is scheduled, the item is as it was,
        and the staged copy is where it was or gone. */
    LeftToRestart finishAtRestart (platform::FileSystem&, const platform::Folder& installFolder, const WorkingItems::ItemNames& names,
                                   const juce::String& extension, platform::Folder& work, bool installing, const FileTree::RetryPolicy&);

    /** Whether the system's pending operations name the item, and what they
        do to it: a new copy when one is renamed into its place. */
    PendingChange pendingChangeOf (platform::FileSystem&, const platform::Folder& installFolder, const WorkingItems::ItemNames& names);

    /** Takes back every operation left to the restart for the item (and for
        its working folder in the install folder, as earlier versions left
        them), so that a run decides afresh; what it took back is added to
        `cancelled`. The set-aside files' removals stay. */
    platform::FileResult cancelPending (platform::FileSystem&, const platform::Folder& installFolder, const WorkingItems::ItemNames& names,
                                        std::vector<platform::PendingOperation>& cancelled);

    /** True when the restart folder holds anything of the item's. */
    bool hasLeftovers (platform::FileSystem&, const platform::Folder& installFolder, const WorkingItems::ItemNames& names);

    /** Puts right what the restart folder holds of the item, with nothing
        pending for it: an item the restart took out without putting the new
        copy in (a list cut short as it was written) is put back; what else
        is in its work folder goes, and what nobody holds any more of its
        gone folder. */
    platform::FileResult recover (platform::FileSystem&, const platform::Folder& installFolder, const WorkingItems::ItemNames& names,
                                  const FileTree::RetryPolicy&);
}

#pragma once

#include "FileTree.h"
#include "PluginItems.h"
#include "HeldItem.h"

/** Puts an item's folder right after a run that was cut short, with the
    folder's lock already held:
      - when the item is missing and a set-aside old copy exists, it is put back;
      - the item's names are revealed;
      - everything else of the working folder is removed.
    Leftovers of the program's earlier versions (".Vantorix3.vst3.staging",
    ".previous", ".removed", numbered or not, and the folder of held files
    beside the item, ".Vantorix3.vst3.tsr-gone") are dealt with the same way.
    An item the system finishes at the next restart (HeldItem::pendingChangeOf)
    is left as it is; what the restart folder holds of it is put right
    (HeldItem::recover). Does nothing, at the cost of a few lookups, when
    nothing was left. */
platform::FileResult recoverInterruptedWork (platform::FileSystem&, const platform::Folder& installFolder,
                                             const WorkingItems::ItemNames& names, FormatIndex format, const FileTree::RetryPolicy&);

/** True when an item's folder holds anything a cut-short run may have left. */
bool hasLeftovers (platform::FileSystem&, const platform::Folder& installFolder, const WorkingItems::ItemNames& names);

/** The same for one format's install folder, taking the folder's lock for at
    most lockWaitMilliseconds. A folder another copy of the program is working
    in is left alone; so is a folder that does not exist. Returns whether the
    folder is now free of leftovers. */
bool recoverInstallFolder (const juce::File& installFolder, const juce::String& productName, FormatIndex format,
                           platform::FileSystem&, int lockWaitMilliseconds);

#pragma once

#include "WorkingItems.h"

/** A bundle updated file by file inside its own folder, for when the folder
    cannot be renamed: Windows refuses to rename a folder while a file in it
    is open, and a host keeps a loaded plug-in's binary open (with delete
    sharing, so the file itself may be renamed).

    The staged copy waits in the working folder as "new" (WorkingItems.h), and
    goes through two stages there, each named by the folder it is renamed
    to, so that a run cut short is put right the way its stage says:
      - "aside": every file of the installed item is moved into "retired",
        in the same layout, the binary last. Cut short here, the next start
        moves them back: the old copy, whole.
      - "arriving": every file of the staged copy is moved into the item,
        the binary first, and the folders the new version no longer has are
        removed; then the stage is renamed "discard". Cut short here, the
        next start moves in the rest: the new copy, whole.
    A host opening the bundle meanwhile finds the old binary until the two
    renames that swap it. The old files left in "retired" go with the working
    folder; one a host holds is set aside for the restart (Installer.cpp). */
namespace BundleInPlace
{
    inline constexpr const char* aside    = "aside";
    inline constexpr const char* arriving = "arriving";
    inline constexpr const char* retired  = "retired";

    /** Puts the staged copy "new" of the working folder `work` in place of
        the bundle `item` of `folder`, whose names are revealed. A file of
        the old copy that cannot be renamed (held without delete sharing)
        puts everything back as it was, the staged copy "new" again, and is
        reported as in use. */
    platform::FileResult update (platform::FileSystem&, const platform::Folder& folder, const WorkingItems::ItemNames& names,
                                 const platform::Folder& work, const juce::String& extension, const FileTree::RetryPolicy&);

    /** Whether the working folder holds an update cut short. */
    bool isUnderway (platform::FileSystem&, const platform::Folder& work);

    /** Finishes or undoes an update cut short, as its stage says; after it
        the working folder holds only what is to be removed. */
    platform::FileResult recover (platform::FileSystem&, const platform::Folder& folder, const WorkingItems::ItemNames& names,
                                  const platform::Folder& work, const juce::String& extension, const FileTree::RetryPolicy&);
}

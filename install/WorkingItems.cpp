/*
 * Builds the names an item's working folder and copies go by beside it, and hides or reveals
 * plug-in names inside a copy by adding or dropping one suffix, renaming through
 * FileTree::renameEntries.
 */
#include "WorkingItems.h"

using platform::EntryKind;
using platform::FileError;
using platform::FileResult;
using platform::FileSystem;
using platform::Folder;

namespace WorkingItems
{
    static const juce::String hiddenSuffix (".tsr-hidden");

    ItemNames::ItemNames (const juce::String& itemName)
        : item (itemName), work ("." + itemName + ".tsr-work"), earlierGone ("." + itemName + ".tsr-gone")
    {
    }

    juce::String ItemNames::earlier (const char* role) const
    {
        return "." + item + "." + role;
    }

    juce::File folderFor (const juce::File& item)
    {
        return item.getSiblingFile (ItemNames (item.getFileName()).work);
    }

    juce::String hiddenName (const juce::String& name, const juce::String& extension)
    {
        // The extension is matched ignoring case, so with ".vst3" the name "X.VST3" becomes
        // "X.VST3.tsr-hidden".
        return name.endsWithIgnoreCase (extension) ? name + hiddenSuffix : name;
    }

    juce::String revealedName (const juce::String& name, const juce::String& extension)
    {
        if (! name.endsWith (hiddenSuffix))
            return name;

        // The suffix itself is matched with case, as hiddenName appends it.
        const auto original = name.dropLastCharacters (hiddenSuffix.length());
        // Only names hiddenName would have suffixed are restored: "notes.txt.tsr-hidden" stays as
        // it is.
        return original.endsWithIgnoreCase (extension) ? original : name;
    }

    FileResult hideNames (FileSystem& fs, const Folder& parent, const juce::String& copy, const juce::String& extension)
    {
        return FileTree::renameEntries (fs, parent, copy, [&] (const juce::String& n) { return hiddenName (n, extension); }, false);
    }

    FileResult revealNames (FileSystem& fs, const Folder& parent, const juce::String& copy, const juce::String& extension)
    {
        return FileTree::renameEntries (fs, parent, copy, [&] (const juce::String& n) { return revealedName (n, extension); }, true);
    }
}

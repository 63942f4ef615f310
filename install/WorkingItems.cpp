#include "WorkingItems.h"
#include "../platform/Platform.h"

using platform::EntryKind;
using platform::FileError;
using platform::FileResult;
using platform::FileSystem;
using platform::Folder;

namespace WorkingItems
{
    static const juce::String hiddenSuffix (".tsr-hidden");

    juce::String folderNameFor (const juce::String& itemName)
    {
        return "." + itemName + ".tsr-work";
    }

    juce::String goneFolderNameFor (const juce::String& itemName)
    {
        return "." + itemName + ".tsr-gone";
    }

    juce::File folderFor (const juce::File& item)
    {
        return item.getSiblingFile (folderNameFor (item.getFileName()));
    }

    juce::String hiddenName (const juce::String& name, const juce::String& extension)
    {
        return name.endsWithIgnoreCase (extension) ? name + hiddenSuffix : name;
    }

    juce::String revealedName (const juce::String& name, const juce::String& extension)
    {
        if (! name.endsWith (hiddenSuffix))
            return name;

        const auto original = name.dropLastCharacters (hiddenSuffix.length());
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

    SetAside removeSettingAside (FileSystem& fs, const Folder& folder, const juce::String& item)
    {
        const auto workName = folderNameFor (item);
        SetAside done;
        // A refusal that passes at once (a scanner's look) is tried again
        // for a moment; a host's hold is not waited for.
        done.held = FileTree::removeTree (fs, folder, workName, { 20, 100, 150, {}, {} });

        if (done.held.ok() || done.held.error != FileError::inUse)
            return done;

        juce::StringArray left;
        Folder opened, gone;
        const auto goneName = goneFolderNameFor (item);

        if (! FileTree::listTree (fs, folder, workName, left).ok() || ! fs.openFolder (folder, workName, opened).ok())
            return done;

        if (fs.kindOf (folder, goneName) == EntryKind::missing)
            if (! fs.createFolder (folder, goneName).ok() || ! fs.flushFolder (folder).ok())
                return done;

        if (! fs.openFolder (folder, goneName, gone).ok())
            return done;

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

            // Both folders are flushed before the working folder goes, so
            // that the file is never left in neither.
            const auto aside = juce::String::toHexString ((juce::int64) platform::unpredictableNumber()).paddedLeft ('0', 16);
            if (fs.move (*in, name, gone, aside).ok())
                std::ignore = fs.flushFolder (*in).ok() && fs.flushFolder (gone).ok();
        }

        opened = {};
        std::ignore = FileTree::removeTree (fs, folder, workName, FileTree::RetryPolicy::once());

        // The gone folder's removal is scheduled again after every file in
        // it, so that it comes last.
        const juce::File gonePath (folder.pathOf (goneName));
        std::vector<platform::PendingOperation> cancelled, operations;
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
}

/*
 * Keeps the product's uninstall entry as an XML file named after the product code, in "uninstall"
 * under "tsr_installer" in the machine data folder. Every call reopens that chain through
 * openEntries, so each folder passes the trusted-folder checks again. Writes replace the whole
 * file in one rename, so stale values vanish with it. Reads are capped, checked and only then
 * parsed.
 */
#include "UninstallEntry.h"
#include "Platform.h"
#include "TrustedFiles.h"

#if ! JUCE_WINDOWS

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        juce::String fileNameOf (const juce::String& productCode)
        {
            return productCode + ".xml";
        }

        /** The folder of the entries, through trusted folders only. */
        FileResult openEntries (bool create, Folder& out, FileSystem& fs = systemFileSystem())
        {
            Folder base, program;

            if (auto result = openTrustedBase (machineDataFolder(), create, base, fs); ! result.ok())
                return result;

            if (auto result = openTrustedFolder (base, "tsr_installer", create, program, fs); ! result.ok())
                return result;

            return openTrustedFolder (program, "uninstall", create, out, fs);
        }

        std::unique_ptr<juce::XmlElement> read (const juce::String& productCode)
        {
            Folder entries;
            FileContent content;

            // The cap is 1 << 16 = 65536 bytes. Any file containing "<!" (a DOCTYPE, comment or
            // CDATA start) is treated as no entry, before parsing.
            if (! openEntries (false, entries).ok() || ! readTrustedFile (entries, fileNameOf (productCode), 1 << 16, content).ok()
                 || content.bytes.find ("<!") != std::string::npos)
                return nullptr;

            return juce::parseXML (juce::String::fromUTF8 (content.bytes.data(), (int) content.bytes.size()));
        }
    }

    FileResult writeUninstallEntry (const juce::String& productCode, const UninstallEntry& entry, FileSystem& fs)
    {
        Folder entries;
        if (auto result = openEntries (true, entries, fs); ! result.ok())
            return result;

        juce::XmlElement root ("UninstallEntry");
        for (const auto& [name, value] : entry.text)
            root.createNewChildElement ("Text")->setAttribute (name, value);

        for (const auto& [name, value] : entry.numbers)
            root.createNewChildElement ("Number")->setAttribute (name, juce::String (value));

        // Each value becomes its own child with one attribute. For example, text {DisplayName:
        // "X"} and numbers {EstimatedSize: 12} give <Text DisplayName="X"/> then <Number
        // EstimatedSize="12"/>.
        return replaceTrustedFile (entries, fileNameOf (productCode), root.toString().toStdString(), fs);
    }

    juce::String uninstallEntryValue (const juce::String& productCode, const juce::String& name)
    {
        // The first child with the attribute wins, so a number's value is returned as text too.
        if (const auto root = read (productCode))
            for (const auto* value : root->getChildIterator())
                if (value->hasAttribute (name))
                    return value->getStringAttribute (name);

        return {};
    }

    bool hasUninstallEntry (const juce::String& productCode)
    {
        Folder entries;
        return openEntries (false, entries).ok() && systemFileSystem().kindOf (entries, fileNameOf (productCode)) != EntryKind::missing;
    }

    bool removeUninstallEntry (const juce::String& productCode, FileSystem& fs)
    {
        Folder entries;
        // When the folder cannot be opened, the answer comes from hasUninstallEntry, which opens
        // it again through the system seam. If that also fails, no entry is seen and the result is
        // true.
        if (! openEntries (false, entries, fs).ok())
            return ! hasUninstallEntry (productCode);

        const auto removed = fs.removeFile (entries, fileNameOf (productCode));
        // A file already gone counts as removed.
        return removed.ok() || removed.error == FileError::missing;
    }

    juce::File programsFolder()
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        // The result is empty when no home folder is known.
        return home == juce::File() ? juce::File() : home.getChildFile (".local/lib");
    }

    Removal removeKeptProgram (const Folder& parent, const juce::String& folderName, const juce::String& name, bool, FileSystem& fs)
    {
        // A running program's file may go: the process keeps what it maps.
        Folder folder;
        // Nothing is removed unless the folder itself can be trusted.
        if (! openTrustedFolder (parent, folderName, false, folder, fs).ok())
            return Removal::refused;

        if (const auto removed = fs.removeFile (folder, name); ! removed.ok() && removed.error != FileError::missing)
            return Removal::refused;

        // A failure here still reports done: the program file is gone.
        std::ignore = fs.removeFolder (parent, folderName);     // only when empty
        return Removal::done;
    }
}

#endif

#pragma once

#include "FileSystem.h"
#include <map>

/** What tells the system a product is installed, and how to remove it: on
    Windows the key of the product under
    HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall (the 64-bit view),
    which Apps & features, winget and deployment tools read. Elsewhere the same
    values are kept in a small file of the user's data folder, so that the
    program does and tests the same there; elevated, that file is reached
    only through folders root alone may change (platform/TrustedFiles.h). */
namespace platform
{
    /** The values of the product's entry in the list of installed programs. */
    struct UninstallEntry
    {
        std::map<juce::String, juce::String> text;          /**< string values by name */
        std::map<juce::String, juce::uint32> numbers;       /**< DWORD values by name */
    };

    /** Writes the entry of the product code in place of any before it: its
        values first, then the removal of those it no longer has, so that the
        product is never left without an entry on the way. Where the entry
        is a file (Linux), it is written through `fs`. */
    FileResult writeUninstallEntry (const juce::String& productCode, const UninstallEntry&, FileSystem& = systemFileSystem());

    /** One string value of the product's entry; "" when it or the entry is missing. */
    juce::String uninstallEntryValue (const juce::String& productCode, const juce::String& name);

    bool hasUninstallEntry (const juce::String& productCode);

    /** Removes the product's entry (where it is a file, through `fs`); true when none is left. */
    bool removeUninstallEntry (const juce::String& productCode, FileSystem& fs = systemFileSystem());

    /** Where programs are installed for the whole machine: %ProgramFiles%
        (only administrators may write there); on Linux ~/.local/lib. */
    juce::File programsFolder();

    enum class Removal { done, atRestart, refused };

    /** Removes the program file `name` from the folder `folderName` of
        `parent`, then that folder once it is empty. A program that is running
        goes at once where the system allows (Linux); where it does not
        (Windows), it and its folder go at the next restart, which the system
        records, when `mayLeaveToRestart` says that nobody but an
        administrator can change a folder on their path. Through `fs`. */
    Removal removeKeptProgram (const Folder& parent, const juce::String& folderName, const juce::String& name, bool mayLeaveToRestart,
                               FileSystem& fs);
}

/*
 * Keeps a product's entry under the local machine's Uninstall registry key, in the 64-bit view,
 * and removes a program left from an earlier install. writeUninstallEntry creates or opens the
 * key, sets every text value as REG_SZ and every number as REG_DWORD, then deletes each value it
 * did not set, so a successful call leaves the key holding only this entry's values. The reading,
 * testing and removing functions reach the same key through keyOf and registryView.
 * removeKeptProgram deletes one file and its then-empty folder; when the file cannot go now and
 * waiting is allowed, it schedules both for the next start.
 */
#include "UninstallEntry.h"
#include "PendingOperations.h"
#include "TrustedFiles.h"

#if JUCE_WINDOWS

#include "WindowsFiles.h"
#include <shlobj.h>
#include <cwchar>
#include <set>

namespace platform
{
    namespace
    {
        juce::String keyOf (const juce::String& productCode)
        {
            return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + productCode;
        }

        // Reads and deletes go through this 64-bit view, matching KEY_WOW64_64KEY in the write, so
        // a 32-bit build does not land in the redirected WOW6432Node copy.
        constexpr auto registryView = juce::WindowsRegistry::WoW64_64bit;

        /** The names of the key's values. */
        std::vector<juce::String> valueNames (HKEY key)
        {
            std::vector<juce::String> names;
            std::vector<wchar_t> name (16384);

            for (DWORD i = 0;; ++i)
            {
                // Reset on each pass: the call takes the buffer's size in characters and writes
                // back the name's length without its terminator, e.g. 11 for DisplayName.
                auto length = (DWORD) name.size();
                // Any failure ends the list, ERROR_NO_MORE_ITEMS past the last value among them;
                // names are gathered whole before the caller deletes any, since deleting shifts
                // the indexes.
                if (RegEnumValueW (key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                    break;

                names.emplace_back (name.data(), (size_t) length);
            }

            return names;
        }
    }

    FileResult writeUninstallEntry (const juce::String& productCode, const UninstallEntry& entry, FileSystem&)
    {
        const auto path = "HKEY_LOCAL_MACHINE\\" + keyOf (productCode);
        windows::RegistryKey opened;
        // Opens the key, or creates it and any missing parents; an existing entry keeps its old
        // values until they are overwritten or pruned below.
        const auto created = RegCreateKeyExW (HKEY_LOCAL_MACHINE, keyOf (productCode).toWideCharPointer(), 0, nullptr, 0,
                                              KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, opened.receive(), nullptr);
        if (created != ERROR_SUCCESS)
            return fileResultFor ((int) created, path);

        std::set<juce::String> written;

        for (const auto& [name, value] : entry.text)
        {
            const auto wide = value.toWideCharPointer();
            // The byte count includes the terminating null, as REG_SZ expects: "abc" gives (3 + 1)
            // * 2 = 8.
            const auto bytes = (DWORD) ((std::wcslen (wide) + 1) * sizeof (wchar_t));
            if (const auto error = RegSetValueExW (opened.get(), name.toWideCharPointer(), 0, REG_SZ, reinterpret_cast<const BYTE*> (wide), bytes);
                error != ERROR_SUCCESS)
                return fileResultFor ((int) error, path + "\\" + name);

            written.insert (name);
        }

        for (const auto& [name, value] : entry.numbers)
        {
            const DWORD number = value;
            if (const auto error = RegSetValueExW (opened.get(), name.toWideCharPointer(), 0, REG_DWORD, reinterpret_cast<const BYTE*> (&number), sizeof (number));
                error != ERROR_SUCCESS)
                return fileResultFor ((int) error, path + "\\" + name);

            written.insert (name);
        }

        // Values of an earlier run that this one does not write go last:
        // the commands of a run that kept no manager among them.
        for (const auto& name : valueNames (opened.get()))
            if (written.count (name) == 0)
                if (const auto error = RegDeleteValueW (opened.get(), name.toWideCharPointer()); error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
                    return fileResultFor ((int) error, path + "\\" + name);

        return {};
    }

    juce::String uninstallEntryValue (const juce::String& productCode, const juce::String& name)
    {
        return juce::WindowsRegistry::getValue ("HKEY_LOCAL_MACHINE\\" + keyOf (productCode) + "\\" + name, {}, registryView);
    }

    bool hasUninstallEntry (const juce::String& productCode)
    {
        return juce::WindowsRegistry::keyExists ("HKEY_LOCAL_MACHINE\\" + keyOf (productCode), registryView);
    }

    bool removeUninstallEntry (const juce::String& productCode, FileSystem&)
    {
        // The result is not used: success is judged by whether the key is gone afterwards, so an
        // entry that was already missing also counts as removed.
        std::ignore = juce::WindowsRegistry::deleteKey ("HKEY_LOCAL_MACHINE\\" + keyOf (productCode), registryView);
        return ! hasUninstallEntry (productCode);
    }

    juce::File programsFolder()
    {
        PWSTR path = nullptr;
        if (FAILED (SHGetKnownFolderPath (FOLDERID_ProgramFiles, 0, nullptr, &path)))
            return {};

        const juce::File folder ((juce::String (path)));
        CoTaskMemFree (path);
        return folder;
    }

    Removal removeKeptProgram (const Folder& parent, const juce::String& folderName, const juce::String& name, bool mayLeaveToRestart,
                               FileSystem& fs)
    {
        Folder folder;
        if (! openTrustedFolder (parent, folderName, false, folder, fs).ok())
            return Removal::refused;

        const auto removed = fs.removeFile (folder, name);

        if (removed.ok() || removed.error == FileError::missing)
        {
            std::ignore = fs.removeFolder (parent, folderName);     // only when empty
            return Removal::done;
        }

        // A running program's file cannot go while it runs; the system
        // removes it, then its folder (empty by then), as it next starts.
        const auto path = parent.getPath().getChildFile (folderName);
        if (! mayLeaveToRestart || ! fs.scheduleAtRestart ({ path.getChildFile (name), {}, false }).ok())
            return Removal::refused;

        // Scheduled after the file so it comes second; its own result does not change the answer.
        std::ignore = fs.scheduleAtRestart ({ path, {}, false });
        return Removal::atRestart;
    }
}

#endif

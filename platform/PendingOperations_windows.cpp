#include "PendingOperations.h"

#if JUCE_WINDOWS

#include <windows.h>
#include <cwchar>

namespace platform
{
    namespace
    {
        constexpr const wchar_t* sessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
        constexpr const wchar_t* valueName = L"PendingFileRenameOperations";

        /** The list is kept as pairs of NT paths ("\??\C:\..."): a source,
            then its target, empty for a removal and led by '!' when the
            rename replaces what is there. */
        juce::File fromNtPath (juce::String path)
        {
            if (path.startsWith ("\\??\\"))
                path = path.substring (4);

            return path.isEmpty() ? juce::File() : juce::File (path);
        }

        struct Key
        {
            explicit Key (REGSAM access)
            {
                if (RegOpenKeyExW (HKEY_LOCAL_MACHINE, sessionManager, 0, access | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
                    key = nullptr;
            }

            ~Key()  { if (key != nullptr) RegCloseKey (key); }

            HKEY key = nullptr;
        };

        /** The value's strings, empty ones included; false when it cannot be read. */
        bool readStrings (HKEY key, juce::StringArray& out)
        {
            DWORD type = 0, size = 0;
            const auto found = RegQueryValueExW (key, valueName, nullptr, &type, nullptr, &size);
            if (found == ERROR_FILE_NOT_FOUND)
                return true;

            if (found != ERROR_SUCCESS || type != REG_MULTI_SZ)
                return false;

            std::vector<wchar_t> data (size / sizeof (wchar_t) + 2, 0);
            if (RegQueryValueExW (key, valueName, nullptr, &type, reinterpret_cast<BYTE*> (data.data()), &size) != ERROR_SUCCESS)
                return false;

            const auto count = size / sizeof (wchar_t);
            for (size_t start = 0; start < count;)
            {
                auto end = start;
                while (end < count && data[end] != 0)
                    ++end;

                out.add (juce::String (data.data() + start, end - start));
                start = end + 1;
            }

            return true;
        }

        std::vector<PendingOperation> parse (const juce::StringArray& strings)
        {
            std::vector<PendingOperation> operations;

            for (int i = 0; i + 1 < strings.size() && strings[i].isNotEmpty(); i += 2)
            {
                auto target = strings[i + 1];
                const bool replaces = target.startsWithChar ('!');
                operations.push_back ({ fromNtPath (strings[i]), fromNtPath (replaces ? target.substring (1) : target), replaces });
            }

            return operations;
        }
    }

    std::vector<PendingOperation> pendingOperations()
    {
        Key session (KEY_QUERY_VALUE);
        juce::StringArray strings;
        return session.key != nullptr && readStrings (session.key, strings) ? parse (strings) : std::vector<PendingOperation>();
    }

    bool schedule (const PendingOperation& operation)
    {
        const auto from = operation.from.getFullPathName(), to = operation.to.getFullPathName();
        const DWORD flags = MOVEFILE_DELAY_UNTIL_REBOOT | (operation.replaces ? MOVEFILE_REPLACE_EXISTING : 0);
        return MoveFileExW (from.toWideCharPointer(), operation.isRemoval() ? nullptr : to.toWideCharPointer(), flags) != FALSE;
    }

    std::vector<PendingOperation> cancelPendingOperations (const juce::File& path, bool& ok)
    {
        ok = false;
        Key session (KEY_QUERY_VALUE | KEY_SET_VALUE);
        juce::StringArray strings;

        if (session.key == nullptr || ! readStrings (session.key, strings))
            return {};

        // Every other pair is written back as it was read, word for word.
        std::vector<PendingOperation> cancelled;
        juce::StringArray kept;
        const auto operations = parse (strings);

        for (size_t i = 0; i < operations.size(); ++i)
        {
            if (operations[i].touches (path))
                cancelled.push_back (operations[i]);
            else
                kept.addArray (strings, (int) i * 2, 2);
        }

        if (cancelled.empty())
        {
            ok = true;
            return {};
        }

        if (kept.isEmpty())
        {
            ok = RegDeleteValueW (session.key, valueName) == ERROR_SUCCESS;
            return ok ? cancelled : std::vector<PendingOperation>();
        }

        // As the system writes it: each string ended by a NUL, and one more
        // NUL after the last.
        std::vector<wchar_t> data;
        for (const auto& text : kept)
        {
            const auto wide = text.toWideCharPointer();
            data.insert (data.end(), wide, wide + std::wcslen (wide));
            data.push_back (0);
        }

        data.push_back (0);
        ok = RegSetValueExW (session.key, valueName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*> (data.data()),
                             (DWORD) (data.size() * sizeof (wchar_t))) == ERROR_SUCCESS;
        return ok ? cancelled : std::vector<PendingOperation>();
    }
}

#endif

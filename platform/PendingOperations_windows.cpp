#include "PendingOperations.h"

#if JUCE_WINDOWS

#include "WindowsFiles.h"
#include <cstring>
#include <optional>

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

        /** The Session Manager's key, open for `access`; none when it cannot be. */
        windows::RegistryKey sessionKey (REGSAM access)
        {
            windows::RegistryKey key;
            if (RegOpenKeyExW (HKEY_LOCAL_MACHINE, sessionManager, 0, access | KEY_WOW64_64KEY, key.receive()) != ERROR_SUCCESS)
                return {};

            return key;
        }

        /** The value as the system keeps it, byte for byte: its UTF-16
            units, and an odd byte at its end when there is one. What is not
            ours is written back exactly as read, whatever it holds (a lone
            surrogate, a source with no target), so nothing here ever goes
            through a text type that would mend it. */
        struct RawList
        {
            std::vector<wchar_t> units;
            std::vector<BYTE> oddByte;      /**< none, or the one byte after the last whole unit */
        };

        /** One pair of the list: where its units begin and end (after the
            target's NUL), and what it does. */
        struct Pair
        {
            size_t begin, end;
            PendingOperation operation;
        };

        enum class Read { list, none, notOurs };

        /** Reads the value. A value of another type, or one that cannot be
            read, is not a list this program takes part in. */
        Read readRaw (HKEY key, RawList& out)
        {
            DWORD type = 0, size = 0;
            const auto found = RegQueryValueExW (key, valueName, nullptr, &type, nullptr, &size);
            if (found == ERROR_FILE_NOT_FOUND)
                return Read::none;

            if (found != ERROR_SUCCESS || type != REG_MULTI_SZ)
                return Read::notOurs;

            // Another program may add to the list between the two calls: the
            // value is asked for again, at its new size.
            std::vector<BYTE> bytes;
            for (int attempt = 0;; ++attempt)
            {
                bytes.resize (size);
                const auto got = size > 0 ? RegQueryValueExW (key, valueName, nullptr, &type, bytes.data(), &size) : ERROR_SUCCESS;

                if (got == ERROR_MORE_DATA && attempt < 8)
                    continue;

                if (got != ERROR_SUCCESS || type != REG_MULTI_SZ || size > bytes.size())
                    return Read::notOurs;

                break;
            }

            out.units.resize (size / sizeof (wchar_t));
            std::memcpy (out.units.data(), bytes.data(), out.units.size() * sizeof (wchar_t));
            out.oddByte.assign (bytes.begin() + (std::ptrdiff_t) (out.units.size() * sizeof (wchar_t)), bytes.begin() + (std::ptrdiff_t) size);
            return Read::list;
        }

        /** The whole pairs, in order, as the system reads them: a source,
            then its target, until an empty source or the end. */
        std::vector<Pair> pairsOf (const std::vector<wchar_t>& units)
        {
            const auto stringAt = [&units] (size_t start, size_t& next) -> std::optional<juce::String>
            {
                auto end = start;
                while (end < units.size() && units[end] != 0)
                    ++end;

                if (end == units.size())
                    return std::nullopt;        // not ended by a NUL: not a whole string

                next = end + 1;
                return juce::String (units.data() + start, end - start);
            };

            std::vector<Pair> pairs;
            for (size_t at = 0; at < units.size();)
            {
                size_t afterSource = 0, afterTarget = 0;
                const auto source = stringAt (at, afterSource);
                if (! source || source->isEmpty())
                    break;

                const auto target = stringAt (afterSource, afterTarget);
                if (! target)
                    break;

                const bool replaces = target->startsWithChar ('!');
                pairs.push_back ({ at, afterTarget, { fromNtPath (*source), fromNtPath (replaces ? target->substring (1) : *target), replaces } });
                at = afterTarget;
            }

            return pairs;
        }
    }

    std::vector<PendingOperation> pendingOperations()
    {
        const auto session = sessionKey (KEY_QUERY_VALUE);
        RawList list;
        if (! session.isOpen() || readRaw (session.get(), list) != Read::list)
            return {};

        std::vector<PendingOperation> operations;
        for (const auto& pair : pairsOf (list.units))
            operations.push_back (pair.operation);

        return operations;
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
        const auto session = sessionKey (KEY_QUERY_VALUE | KEY_SET_VALUE);
        if (! session.isOpen())
            return {};

        RawList list;
        switch (readRaw (session.get(), list))
        {
            case Read::list:     break;
            case Read::none:
            case Read::notOurs:  ok = true; return {};
        }

        // Every pair of another program's, and whatever follows the last
        // whole pair, is written back unit for unit.
        std::vector<PendingOperation> cancelled;
        std::vector<wchar_t> kept;
        const auto pairs = pairsOf (list.units);

        for (const auto& pair : pairs)
        {
            if (pair.operation.touches (path))
                cancelled.push_back (pair.operation);
            else
                kept.insert (kept.end(), list.units.begin() + (std::ptrdiff_t) pair.begin, list.units.begin() + (std::ptrdiff_t) pair.end);
        }

        if (cancelled.empty())
        {
            ok = true;
            return {};
        }

        const auto restAt = pairs.empty() ? 0 : pairs.back().end;
        const std::vector<wchar_t> rest (list.units.begin() + (std::ptrdiff_t) restAt, list.units.end());
        const bool onlyTheEnd = list.oddByte.empty() && (rest.empty() || (rest.size() == 1 && rest[0] == 0));

        if (kept.empty() && onlyTheEnd)
        {
            ok = RegDeleteValueW (session.get(), valueName) == ERROR_SUCCESS;
            return ok ? cancelled : std::vector<PendingOperation>();
        }

        kept.insert (kept.end(), rest.begin(), rest.end());
        std::vector<BYTE> bytes (kept.size() * sizeof (wchar_t));
        std::memcpy (bytes.data(), kept.data(), bytes.size());
        bytes.insert (bytes.end(), list.oddByte.begin(), list.oddByte.end());

        ok = RegSetValueExW (session.get(), valueName, 0, REG_MULTI_SZ, bytes.data(), (DWORD) bytes.size()) == ERROR_SUCCESS;
        return ok ? cancelled : std::vector<PendingOperation>();
    }
}

#endif

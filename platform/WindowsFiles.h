#pragma once

// The native calls behind the Windows file seam, shared by the files of the
// platform layer that open things relative to an open folder. Windows only.

#include "FileSystem.h"

#if JUCE_WINDOWS

#include <windows.h>
#include <winternl.h>
#include <utility>
#include <vector>

namespace platform::windows
{
    //==============================================================================
    /** An open handle of the system's, closed when this goes: the one owner of
        every handle the platform layer opens. Movable, never copied. Both of
        the system's "no handle" values (INVALID_HANDLE_VALUE, and the null
        some calls give) count as none. */
    class Handle
    {
    public:
        Handle() noexcept = default;
        explicit Handle (HANDLE h) noexcept : handle (h == nullptr ? INVALID_HANDLE_VALUE : h) {}
        Handle (Handle&& other) noexcept : handle (other.release()) {}
        Handle& operator= (Handle&& other) noexcept   { if (this != &other) { close(); handle = other.release(); } return *this; }
        ~Handle()                                     { close(); }

        HANDLE get() const noexcept                   { return handle; }
        bool isOpen() const noexcept                  { return handle != INVALID_HANDLE_VALUE; }

        /** Gives the handle up, to an owner outside (a Folder holds it as a number). */
        HANDLE release() noexcept                     { return std::exchange (handle, INVALID_HANDLE_VALUE); }

        /** Closes it now, and says whether the system did: closing a file
            written to can be where a failed write shows. True when none was open. */
        bool close() noexcept                         { return ! isOpen() || CloseHandle (release()) != FALSE; }

    private:
        HANDLE handle = INVALID_HANDLE_VALUE;

        Handle (const Handle&) = delete;
        Handle& operator= (const Handle&) = delete;
    };

    /** An open registry key, closed when this goes; movable, never copied. */
    class RegistryKey
    {
    public:
        RegistryKey() noexcept = default;
        RegistryKey (RegistryKey&& other) noexcept : key (std::exchange (other.key, nullptr)) {}
        RegistryKey& operator= (RegistryKey&& other) noexcept
        {
            if (this != &other) { close(); key = std::exchange (other.key, nullptr); }
            return *this;
        }
        ~RegistryKey()                          { close(); }

        HKEY get() const noexcept               { return key; }
        bool isOpen() const noexcept            { return key != nullptr; }

        /** Where a call that opens or creates a key puts it. */
        HKEY* receive() noexcept                { close(); return &key; }

    private:
        void close() noexcept                   { if (key != nullptr) RegCloseKey (std::exchange (key, nullptr)); }

        HKEY key = nullptr;

        RegistryKey (const RegistryKey&) = delete;
        RegistryKey& operator= (const RegistryKey&) = delete;
    };

    /** Memory the system allocated for the caller with LocalAlloc (a
        security descriptor, a message's text), freed when this goes. */
    template <typename Pointer>
    class LocalMemory
    {
    public:
        LocalMemory() noexcept = default;
        ~LocalMemory()                          { if (memory != nullptr) LocalFree (memory); }

        Pointer get() const noexcept            { return memory; }

        /** Where a call that allocates the memory puts it. */
        Pointer* receive() noexcept             { return &memory; }

    private:
        Pointer memory = nullptr;

        LocalMemory (const LocalMemory&) = delete;
        LocalMemory& operator= (const LocalMemory&) = delete;
    };

    /** What an open gives: the handle (none on failure) and the system's
        error code for a failure. */
    struct Opened
    {
        Handle handle;
        DWORD error = ERROR_SUCCESS;

        [[nodiscard]] bool ok() const noexcept  { return handle.isOpen(); }
    };

    /** Opens or creates `name` inside the folder `parent` with NtCreateFile,
        never following a reparse point at that name. Options are NtCreateFile's
        (FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE); synchronous I/O is
        always asked for. An empty name opens the folder itself again. */
    Opened openRelative (HANDLE parent, const juce::String& name, ACCESS_MASK access, ULONG share,
                         ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR security = nullptr);

    /** What the program makes for administrators alone. */
    enum class Protected { folder, file };

    /** Creates `name` inside `parent` as openRelative does (FILE_CREATE),
        owned by Administrators, who with SYSTEM alone may change it; anyone
        may read it, and run it. Giving the owner needs a right an elevated
        token has; where it is refused, the token's own default owner,
        Administrators for an elevated one, owns it. */
    Opened createProtected (HANDLE parent, const juce::String& name, ACCESS_MASK access, ULONG share, ULONG options, Protected);

    /** What a folder's listing says of one of its entries: whether it is
        there, its attributes (a link shows as a reparse point) and its number. */
    struct ListedEntry
    {
        bool found = false;
        DWORD attributes = 0;
        LONGLONG id = 0;
    };

    ListedEntry listedEntry (HANDLE folder, const juce::String& name);

    /** The file number of an open handle, as the listing gives it; -1 when unknown. */
    LONGLONG idOf (HANDLE);

    /** Opens an entry of a folder as openRelative does, then makes sure the
        handle is the entry the folder lists under that name, and that it is
        no link unless `linkItself`: a system that follows a link at the last
        name even when told not to (Wine does) is caught here. A mismatch
        closes the handle and fails with ERROR_CANT_RESOLVE_FILENAME. */
    Opened openEntry (HANDLE parent, const juce::String& name, ACCESS_MASK access, ULONG share,
                      ULONG options, bool linkItself);

    /** True when the handle's own path, opened again now, still leads to it.
        On Windows always; where the system renames by path (Wine), a folder
        on the way swapped for a link since would make a rename land elsewhere. */
    bool isReachedByItsPath (HANDLE);

    /** Renames the open entry to `name` inside the folder `target`, replacing
        an entry of that name only when asked; ERROR_SUCCESS or the error. */
    DWORD renameTo (HANDLE entry, HANDLE target, const juce::String& name, bool replace);

    /** The attributes of an open handle, or INVALID_FILE_ATTRIBUTES. */
    DWORD attributesOf (HANDLE);

    /** Reads at most `size` bytes (up to 1 GB) at `offset`, without moving
        the handle's shared position: ERROR_SUCCESS with `got` (0 at the end),
        or the error. */
    DWORD readAt (HANDLE, juce::uint64 offset, void* into, size_t size, DWORD& got);

    /** What the running process's token says of one kind (TokenUser,
        TokenOwner, TokenElevation), laid out as the system lays it out; empty
        when the system refuses. */
    std::vector<BYTE> ownTokenInformation (TOKEN_INFORMATION_CLASS);

    /** The Win32 error code for an NTSTATUS. */
    DWORD errorFor (NTSTATUS);

    /** Marks an open entry for deletion: POSIX semantics where the system
        has them (the name goes at once, even while others hold the file),
        else delete-on-close. A read-only mark is ignored, or cleared on
        this handle when the file has no other name. A mapped image (a
        plug-in a host has loaded) is in use. ERROR_SUCCESS or the error. */
    DWORD deleteByHandle (HANDLE);
}

#endif

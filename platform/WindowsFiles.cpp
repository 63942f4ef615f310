// The native calls behind the Windows file seams (FileSystem_windows.cpp,
// TrustedFiles_windows.cpp, Platform_windows.cpp, ProgramFile_windows.cpp):
// opening relative to an open folder, and the checks that catch a system
// following a link it was told not to (Wine).

#include "WindowsFiles.h"

#if JUCE_WINDOWS

#include <sddl.h>

// Declared here with C linkage for listedEntry, which uses it to ask a folder for one named entry
// and its file number.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile (HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

namespace platform
{
    namespace windows
    {
        DWORD errorFor (NTSTATUS status)
        {
            return RtlNtStatusToDosError (status);
        }

        // Builds the descriptor from text and creates the entry with it in one NtCreateFile call,
        // so the entry never exists without these rights. If the system refuses the named owner
        // (ERROR_INVALID_OWNER), the same text is used again from its "D:" part on, which leaves
        // the owner to the token's default while the access list stays.
        Opened createProtected (HANDLE parent, const juce::String& name, ACCESS_MASK access, ULONG share, ULONG options, Protected kind)
        {
            // Administrators own it and, with SYSTEM, alone may change it; everyone may read and run it.
            const auto* rights = kind == Protected::folder ? L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;WD)"
                                                           : L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;WD)";

            const auto create = [&] (const wchar_t* text)
            {
                LocalMemory<PSECURITY_DESCRIPTOR> descriptor;

                // Left as none when the text does not convert.
                std::ignore = ConvertStringSecurityDescriptorToSecurityDescriptorW (text, SDDL_REVISION_1, descriptor.receive(), nullptr);
                // FILE_CREATE fails when the name already exists, so an entry already there is
                // never taken over with whatever rights it had.
                return openRelative (parent, name, access, share, FILE_CREATE, options, descriptor.get());
            };

            auto created = create (rights);
            if (created.error == ERROR_INVALID_OWNER)
                created = create (std::wcsstr (rights, L"D:"));

            return created;
        }

        Opened openRelative (HANDLE parent, const juce::String& name, ACCESS_MASK access, ULONG share,
                             ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR security)
        {
            const auto* wide = name.toWideCharPointer();
            // A UNICODE_STRING counts bytes, not characters, and carries no terminator: "Tool.exe"
            // gives 8 * 2 = 16.
            const auto bytes = wcslen (wide) * sizeof (WCHAR);
            // The byte count has to fit the structure's 16-bit length fields; a longer name fails
            // before any call is made.
            if (bytes > 0xfff0)
                return { {}, ERROR_FILENAME_EXCED_RANGE };

            UNICODE_STRING objectName;
            objectName.Buffer = const_cast<PWSTR> (wide);
            objectName.Length = objectName.MaximumLength = (USHORT) bytes;

            OBJECT_ATTRIBUTES attributes;
            // The name is resolved inside parent rather than from a path, and is matched without
            // regard to case, as Win32 names are.
            InitializeObjectAttributes (&attributes, &objectName, OBJ_CASE_INSENSITIVE, parent, security);

            IO_STATUS_BLOCK io {};
            HANDLE handle = INVALID_HANDLE_VALUE;
            // SYNCHRONIZE is added because synchronous I/O on the handle needs it;
            // FILE_OPEN_REPARSE_POINT opens a link at the name itself rather than its target.
            const auto status = NtCreateFile (&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                              share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT,
                                              nullptr, 0);
            if (status < 0)
                return { {}, errorFor (status) };

            return { Handle (handle), ERROR_SUCCESS };
        }

        DWORD renameTo (HANDLE entry, HANDLE target, const juce::String& name, bool replace)
        {
            // The native call, since the Win32 wrapper does not take a folder
            // handle as the target's root on every system (Wine's among them).
            const auto* wide = name.toWideCharPointer();
            const auto nameBytes = wcslen (wide) * sizeof (WCHAR);
            // Room for the fixed part plus the name; the name needs no terminator, since
            // FileNameLength gives its size in bytes.
            std::vector<char> buffer (sizeof (FILE_RENAME_INFORMATION) + nameBytes);
            auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*> (buffer.data());
            info->ReplaceIfExists = replace ? TRUE : FALSE;
            info->RootDirectory = target;
            info->FileNameLength = (ULONG) nameBytes;
            std::memcpy (info->FileName, wide, nameBytes);

            IO_STATUS_BLOCK io {};
            const auto status = NtSetInformationFile (entry, &io, info, (ULONG) buffer.size(), (FILE_INFORMATION_CLASS) 10);
            return status >= 0 ? (DWORD) ERROR_SUCCESS : errorFor (status);
        }

        DWORD attributesOf (HANDLE handle)
        {
            BY_HANDLE_FILE_INFORMATION info {};
            return GetFileInformationByHandle (handle, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
        }

        DWORD readAt (HANDLE handle, juce::uint64 offset, void* into, size_t size, DWORD& got)
        {
            OVERLAPPED at {};
            // The 64-bit offset is split across two DWORDs: 0x100000010 gives Offset 0x10 and
            // OffsetHigh 1.
            at.Offset = (DWORD) (offset & 0xffffffff);
            at.OffsetHigh = (DWORD) (offset >> 32);
            got = 0;

            // A request is cut to 1 GB so the count fits the DWORD ReadFile takes; a got smaller
            // than size therefore does not by itself mean the end was reached.
            if (ReadFile (handle, into, (DWORD) std::min<size_t> (size, 1u << 30), &got, &at))
                return ERROR_SUCCESS;

            const auto error = GetLastError();
            return error == ERROR_HANDLE_EOF ? ERROR_SUCCESS : error;
        }

        LONGLONG idOf (HANDLE handle)
        {
            BY_HANDLE_FILE_INFORMATION info {};
            if (! GetFileInformationByHandle (handle, &info))
                return -1;

            // The high and low halves form one number: high 2 and low 5 give 0x200000005, the form
            // FileId carries in a listing.
            return (LONGLONG) (((ULONGLONG) info.nFileIndexHigh << 32) | info.nFileIndexLow);
        }

        ListedEntry listedEntry (HANDLE folder, const juce::String& name)
        {
            // A handle of its own: a folder handle keeps the first name it was
            // asked to list for as long as it is open.
            const auto listing = openRelative (folder, {}, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               FILE_OPEN, FILE_DIRECTORY_FILE);
            if (! listing.ok())
                return {};

            const auto* wide = name.toWideCharPointer();
            UNICODE_STRING mask;
            mask.Buffer = const_cast<PWSTR> (wide);
            mask.Length = mask.MaximumLength = (USHORT) (wcslen (wide) * sizeof (WCHAR));

            // Aligned for the record laid over it, with room for one entry and its name; only the
            // first matching record is read.
            alignas (8) char buffer[sizeof (FILE_ID_BOTH_DIR_INFO) + 520 * sizeof (WCHAR)];
            IO_STATUS_BLOCK io {};
            // The name serves as the search mask, one entry is asked for (the first TRUE) and the
            // scan starts from the top (the second TRUE).
            const auto status = NtQueryDirectoryFile (listing.handle.get(), nullptr, nullptr, nullptr, &io, buffer, sizeof (buffer),
                                                      (FILE_INFORMATION_CLASS) 37 /* FileIdBothDirectoryInformation */,
                                                      TRUE, &mask, TRUE);
            if (status < 0)
                return {};

            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*> (buffer);
            return { true, entry->FileAttributes, entry->FileId.QuadPart };
        }

        /** The path the system gives for an open handle, or "". */
        juce::String finalPathOf (HANDLE handle)
        {
            std::vector<WCHAR> path (32768);
            // A result at or above the buffer size is the size needed, not a path, so it gives ""
            // just as a failure does.
            const auto length = GetFinalPathNameByHandleW (handle, path.data(), (DWORD) path.size(), FILE_NAME_NORMALIZED);
            return length == 0 || length >= path.size() ? juce::String() : juce::String (path.data(), (size_t) length);
        }

        Opened openEntry (HANDLE parent, const juce::String& name, ACCESS_MASK access, ULONG share, ULONG options, bool linkItself)
        {
            auto opened = openRelative (parent, name, access, share, FILE_OPEN, options);
            if (! opened.ok())
                return opened;

            // Checked after the open: whatever is at the name now must be what
            // was opened, listed under it, and found at the folder's path and
            // that name, not at the end of a link. A swap in between only
            // makes this fail.
            const auto listed = listedEntry (parent, name);
            // Taken from the listing, not from the opened handle, since a link the system followed
            // would show its target's attributes on the handle.
            const bool isLink = (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            const auto parentPath = finalPathOf (parent);

            if (listed.found && listed.id == idOf (opened.handle.get()) && (linkItself || ! isLink) && parentPath.isNotEmpty()
                 && finalPathOf (opened.handle.get()).equalsIgnoreCase (parentPath.trimCharactersAtEnd ("\\") + "\\" + name))
                return opened;

            // Returning here drops opened, which closes the handle that failed the checks.
            return { {}, ERROR_CANT_RESOLVE_FILENAME };
        }

        // NtSetInformationFile's classes, numbered as the system numbers them.
        constexpr auto fileDispositionInformation       = (FILE_INFORMATION_CLASS) 13;
        constexpr auto fileDispositionInformationEx     = (FILE_INFORMATION_CLASS) 64;
        constexpr ULONG dispositionDelete = 0x1, dispositionPosix = 0x2, dispositionIgnoreReadOnly = 0x10;
        constexpr NTSTATUS statusCannotDelete = (NTSTATUS) 0xC0000121L;

        DWORD deleteByHandle (HANDLE handle)
        {
            IO_STATUS_BLOCK io {};
            // The extended class takes all three flags at once; a system without it refuses, and
            // the older class is tried next.
            ULONG flags = dispositionDelete | dispositionPosix | dispositionIgnoreReadOnly;

            auto status = NtSetInformationFile (handle, &io, &flags, sizeof (flags), fileDispositionInformationEx);
            if (status >= 0)
                return ERROR_SUCCESS;

            // The older class only marks the file for delete-on-close, and fails on a read-only
            // file.
            FILE_DISPOSITION_INFO disposition { TRUE };
            status = NtSetInformationFile (handle, &io, &disposition, sizeof (disposition), fileDispositionInformation);
            if (status >= 0)
                return ERROR_SUCCESS;

            BY_HANDLE_FILE_INFORMATION info {};
            const bool known = GetFileInformationByHandle (handle, &info) != FALSE;
            // Read after both tries to tell a read-only file from one in use, since both give
            // statusCannotDelete.
            const bool readOnly = known && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;

            // The mark belongs to the file, not to this name of it: with other
            // names (hard links) elsewhere, clearing it would unprotect a file
            // that is not the program's to change. Left, and said.
            if (status == statusCannotDelete && readOnly && info.nNumberOfLinks > 1)
                return ERROR_ACCESS_DENIED;

            if (status == statusCannotDelete && readOnly)
            {
                FILE_BASIC_INFO basic {};
                if (GetFileInformationByHandleEx (handle, FileBasicInfo, &basic, sizeof (basic)))
                {
                    basic.FileAttributes &= ~(DWORD) FILE_ATTRIBUTE_READONLY;
                    // An attribute value of 0 would leave the attributes unchanged, so a file with
                    // no other attribute gets FILE_ATTRIBUTE_NORMAL instead.
                    if (basic.FileAttributes == 0)
                        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;

                    if (SetFileInformationByHandle (handle, FileBasicInfo, &basic, sizeof (basic)))
                    {
                        status = NtSetInformationFile (handle, &io, &disposition, sizeof (disposition), fileDispositionInformation);
                        if (status >= 0)
                            return ERROR_SUCCESS;

                        // The read-only mark is put back when the delete still fails, so a failed
                        // call does not leave the file unmarked.
                        basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
                        SetFileInformationByHandle (handle, FileBasicInfo, &basic, sizeof (basic));
                    }
                }
            }

            // Cannot-delete on a file that is not read-only is reported as a mapped file, the case
            // of a loaded plug-in; any other status is converted as it is.
            return status == statusCannotDelete && ! readOnly ? (DWORD) ERROR_USER_MAPPED_FILE : errorFor (status);
        }

        std::vector<BYTE> ownTokenInformation (TOKEN_INFORMATION_CLASS kind)
        {
            HANDLE opened = nullptr;
            if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &opened))
                return {};

            const Handle token (opened);
            // Starts at 256 bytes; when the system says more is needed, it reports the size, the
            // buffer grows to it and the call is made once more.
            std::vector<BYTE> buffer (256);
            DWORD size = 0;

            if (! GetTokenInformation (token.get(), kind, buffer.data(), (DWORD) buffer.size(), &size))
            {
                if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
                    return {};

                buffer.resize (size);
                if (! GetTokenInformation (token.get(), kind, buffer.data(), (DWORD) buffer.size(), &size))
                    return {};
            }

            buffer.resize (size);
            return buffer;
        }

        bool isReachedByItsPath (HANDLE handle)
        {
            const auto path = finalPathOf (handle);
            if (path.isEmpty())
                return false;

            // Reopened by path with backup semantics, which folders need, and without following a
            // link at the last name; the same file number on both handles means the path still
            // leads here.
            const Handle again (CreateFileW (path.toWideCharPointer(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            return again.isOpen() && idOf (again.get()) == idOf (handle);
        }
    }
}

#endif

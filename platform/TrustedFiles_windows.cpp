#include "TrustedFiles.h"

#if JUCE_WINDOWS

#include "WindowsFiles.h"
#include <aclapi.h>
#include <sddl.h>

namespace platform
{
    using windows::Handle;
    using windows::openRelative;
    using windows::attributesOf;

    bool isElevated()
    {
        const auto elevation = windows::ownTokenInformation (TokenElevation);
        return elevation.size() >= sizeof (TOKEN_ELEVATION) && reinterpret_cast<const TOKEN_ELEVATION*> (elevation.data())->TokenIsElevated != 0;
    }

    void enableRedirectionGuard()
    {
        using SetPolicy = BOOL (WINAPI*) (PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);

        // Windows 11 and the later updates of 10 have it; elsewhere the call is
        // missing or refused, and the handle-relative calls are the defence.
        if (auto set = reinterpret_cast<SetPolicy> (reinterpret_cast<void*> (
                GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "SetProcessMitigationPolicy"))))
        {
            DWORD enforce = 1;     // EnforceRedirectionTrust, the policy's first flag
            std::ignore = set (ProcessRedirectionTrustPolicy, &enforce, sizeof (enforce));
        }
    }

    namespace
    {
        constexpr ULONG shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

        // What lets someone other than an administrator change a file or its
        // rules; and what, on a folder, lets them remove, rename or replace an
        // entry of an administrator's, or re-permission the folder. Adding
        // entries to the folder is harmless: none is opened for what it holds
        // unless an administrator owns it.
        constexpr ACCESS_MASK fileWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD
                                              | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
        constexpr ACCESS_MASK folderTakeoverRights = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

        // Administrators own it and, with SYSTEM, alone may change it; everyone may read.
        constexpr const wchar_t* folderRights = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;WD)";
        constexpr const wchar_t* fileRights   = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;WD)";

        /** Administrators, SYSTEM or TrustedInstaller. Never a user's account,
            not even the running administrator's: its unelevated programs
            carry it too. */
        bool isAdministratorSid (PSID sid)
        {
            if (sid == nullptr || ! IsValidSid (sid))
                return false;

            if (IsWellKnownSid (sid, WinBuiltinAdministratorsSid) || IsWellKnownSid (sid, WinLocalSystemSid))
                return true;

            // NT SERVICE\TrustedInstaller, which owns the system's own files.
            SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
            PSID trustedInstaller = nullptr;
            if (! AllocateAndInitializeSid (&nt, 6, 80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464, 0, 0, &trustedInstaller))
                return false;

            const bool same = EqualSid (sid, trustedInstaller) != FALSE;
            FreeSid (trustedInstaller);
            return same;
        }

        /** True under Wine, which gives every file the running user as its
            owner and forgets the rules set on it: only the rules about links
            mean anything there. */
        bool keepsNoOwners()
        {
            static const bool wine = GetProcAddress (GetModuleHandleW (L"ntdll.dll"), "wine_get_version") != nullptr;
            return wine;
        }

        /** Why an open entry's owner and rights are not to be believed, or "". */
        juce::String distrustOf (HANDLE handle, TrustedEntry kind)
        {
            if (! isElevated() || keepsNoOwners())
                return {};

            windows::LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
            if (GetSecurityInfo (handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, nullptr, nullptr, descriptor.receive()) != ERROR_SUCCESS)
                return "its owner and rights cannot be read";

            return whyUntrusted (descriptor.get(), kind);
        }

        /** A security descriptor from its text form, freed with the object. */
        struct Descriptor
        {
            explicit Descriptor (const wchar_t* text)
            {
                // Left as none when the text does not convert.
                std::ignore = ConvertStringSecurityDescriptorToSecurityDescriptorW (text, SDDL_REVISION_1, memory.receive(), nullptr);
                descriptor = memory.get();
            }

            windows::LocalMemory<PSECURITY_DESCRIPTOR> memory;
            PSECURITY_DESCRIPTOR descriptor = nullptr;
        };

        /** Creates with administrators-only rights when elevated. Giving the
            owner needs a right an elevated token has; where it is refused, the
            token's own default owner, Administrators for an elevated one, owns it. */
        windows::Opened createProtected (HANDLE parent, const juce::String& name, ACCESS_MASK access, ULONG share,
                                         ULONG options, const wchar_t* rights)
        {
            if (! isElevated())
                return openRelative (parent, name, access, share, FILE_CREATE, options);

            Descriptor withOwner (rights);
            auto created = openRelative (parent, name, access, share, FILE_CREATE, options, withOwner.descriptor);

            if (created.error == ERROR_INVALID_OWNER)
            {
                Descriptor withoutOwner (std::wcsstr (rights, L"D:"));
                created = openRelative (parent, name, access, share, FILE_CREATE, options, withoutOwner.descriptor);
            }

            return created;
        }
    }

    juce::String whyFolderUntrusted (const Folder& folder)
    {
        return distrustOf (reinterpret_cast<HANDLE> (folder.getHandle()), TrustedEntry::folder);
    }

    juce::String whyUntrusted (void* descriptor, TrustedEntry kind)
    {
        PSID owner = nullptr;
        PACL dacl = nullptr;
        BOOL present = FALSE, defaulted = FALSE;

        if (descriptor == nullptr || ! GetSecurityDescriptorOwner (descriptor, &owner, &defaulted)
             || ! GetSecurityDescriptorDacl (descriptor, &present, &dacl, &defaulted))
            return "its owner and rights cannot be read";

        if (! isAdministratorSid (owner))
            return "it is not owned by Administrators, SYSTEM or TrustedInstaller";

        // No access list at all lets everyone do everything.
        if (! present || dacl == nullptr)
            return "anyone may change it";

        const auto forbidden = kind == TrustedEntry::folder ? folderTakeoverRights : fileWriteRights;

        for (DWORD i = 0; i < dacl->AceCount; ++i)
        {
            void* ace = nullptr;
            if (! GetAce (dacl, i, &ace))
                return "its rights cannot be read";

            const auto* header = static_cast<const ACE_HEADER*> (ace);
            if ((header->AceFlags & INHERIT_ONLY_ACE) != 0)
                continue;       // only for what is made inside

            switch (header->AceType)
            {
                case ACCESS_ALLOWED_ACE_TYPE:
                {
                    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*> (ace);
                    if ((allowed->Mask & forbidden) != 0 && ! isAdministratorSid ((PSID) &allowed->SidStart))
                        return kind == TrustedEntry::folder ? "others may remove, rename or re-permission what is in it"
                                                            : "others may change it";
                    break;
                }

                // Rules that grant by conditions or object types are not read
                // here: they are not trusted.
                case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
                case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
                case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
                case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
                    return "its rights grant by conditions";

                default:
                    break;      // denials, audits and labels grant nothing
            }
        }

        return {};
    }

    FileResult openTrustedBase (const juce::File& base, bool create, Folder& out)
    {
        // The known folders the system names (ProgramData, Program Files)
        // are the system's own: opened from their own path.
        if (create)
            std::ignore = base.createDirectory();

        return systemFileSystem().openFolder (base, out);
    }

    FileResult openTrustedFolder (const Folder& parent, const juce::String& name, bool create, Folder& out)
    {
        const auto path = parent.pathOf (name);

        if (! isSingleName (name))
            return fileResultFor (ERROR_INVALID_NAME, path);

        const auto parentHandle = reinterpret_cast<HANDLE> (parent.getHandle());
        constexpr ACCESS_MASK access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;
        auto opened = windows::openEntry (parentHandle, name, access, shareAll, FILE_DIRECTORY_FILE, false);

        if (! opened.ok() && create && (opened.error == ERROR_FILE_NOT_FOUND || opened.error == ERROR_PATH_NOT_FOUND))
        {
            opened = createProtected (parentHandle, name, access, shareAll, FILE_DIRECTORY_FILE, folderRights);
            if (! opened.ok() && opened.error == ERROR_ALREADY_EXISTS)
                opened = windows::openEntry (parentHandle, name, access, shareAll, FILE_DIRECTORY_FILE, false);
        }

        if (opened.error == ERROR_CANT_RESOLVE_FILENAME)
            return untrusted (path, "it is a link, or not a folder");

        if (! opened.ok())
            return fileResultFor ((int) opened.error, path);

        const auto handle = opened.handle.get();
        Folder folder (reinterpret_cast<std::intptr_t> (opened.handle.release()), parent.getPath().getChildFile (name));

        if ((attributesOf (handle) & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return untrusted (path, "it is a link");

        if (const auto why = distrustOf (handle, TrustedEntry::folder); why.isNotEmpty())
            return untrusted (path, why);

        out = std::move (folder);
        return {};
    }

    FileResult openTrustedFolder (const juce::File& base, const juce::String& name, bool create, Folder& out)
    {
        Folder parent;
        if (auto result = openTrustedBase (base, false, parent); ! result.ok())
            return result;

        return openTrustedFolder (parent, name, create, out);
    }

    FileResult readTrustedFile (const Folder& folder, const juce::String& name, juce::int64 maxBytes, FileContent& out)
    {
        const auto path = folder.pathOf (name);
        const auto folderHandle = reinterpret_cast<HANDLE> (folder.getHandle());

        if (! isSingleName (name))
            return fileResultFor (ERROR_INVALID_NAME, path);

        // Opened first only to be looked at: its content is read only once
        // it is known to be a plain file an administrator owns.
        auto looked = windows::openEntry (folderHandle, name, READ_CONTROL | FILE_READ_ATTRIBUTES, shareAll, FILE_NON_DIRECTORY_FILE, false);
        if (looked.error == ERROR_CANT_RESOLVE_FILENAME)
            return untrusted (path, "it is a link, or not a file");

        if (! looked.ok())
            return fileResultFor ((int) looked.error, path);

        const auto entry = looked.handle.get();
        const auto attributes = attributesOf (entry);

        if (attributes == INVALID_FILE_ATTRIBUTES
             || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            return untrusted (path, "it is not a plain file");

        if (const auto why = distrustOf (entry, TrustedEntry::file); why.isNotEmpty())
            return untrusted (path, why);

        // The same file, opened again to be read: no other user may rename
        // or replace it in this folder.
        const auto reading = windows::openEntry (folderHandle, name, GENERIC_READ, shareAll, FILE_NON_DIRECTORY_FILE, false);
        const auto file = reading.handle.get();
        LARGE_INTEGER size {};

        if (! reading.ok() || windows::idOf (file) != windows::idOf (entry)
             || GetFileType (file) != FILE_TYPE_DISK || ! GetFileSizeEx (file, &size))
            return fileResultFor (ERROR_ACCESS_DENIED, path);

        const auto read = readNoMoreThan (size.QuadPart, maxBytes, path, [file] (char* into, size_t wanted, int& error) -> juce::int64
        {
            DWORD n = 0;
            if (! ReadFile (file, into, (DWORD) std::min<size_t> (wanted, 1u << 30), &n, nullptr))
                return (error = (int) GetLastError(), -1);

            return (juce::int64) n;
        }, out.bytes);

        if (! read.ok())
            return read;

        out.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        return {};
    }

    FileResult replaceTrustedFile (const Folder& folder, const juce::String& name, juce::InputStream& source)
    {
        const auto path = folder.pathOf (name);
        const auto folderHandle = reinterpret_cast<HANDLE> (folder.getHandle());

        if (! isSingleName (name))
            return fileResultFor (ERROR_INVALID_NAME, path);

        // A new file beside it, under a name nobody can know beforehand:
        // others may add names to the folder, so one of theirs is passed
        // over, never used.
        windows::Opened created;
        juce::String temporary;
        const auto made = createUnderFreeName (16, [&name] (int) { return temporaryNameFor (name); }, [&] (const juce::String& candidate)
        {
            created = createProtected (folderHandle, candidate, GENERIC_WRITE | DELETE, 0, FILE_NON_DIRECTORY_FILE, fileRights);

            // A name on its way out (delete pending) refuses access: it is as
            // taken as one that stays.
            if (created.error == ERROR_ALREADY_EXISTS || created.error == ERROR_FILE_EXISTS || created.error == ERROR_ACCESS_DENIED)
                return FileResult { FileError::alreadyExists, (int) created.error, {}, path };

            return created.ok() ? FileResult {} : fileResultFor ((int) created.error, path);
        }, temporary);

        if (! made.ok())
            return fileResultFor ((int) created.error, path);

        const auto file = created.handle.get();
        DWORD error = ERROR_SUCCESS;
        std::vector<char> buffer (1 << 20);

        for (;;)
        {
            const auto got = source.read (buffer.data(), (int) buffer.size());
            if (got <= 0)
                break;

            DWORD written = 0;
            if (! WriteFile (file, buffer.data(), (DWORD) got, &written, nullptr) || written != (DWORD) got)
            {
                error = GetLastError();
                break;
            }
        }

        if (error == ERROR_SUCCESS && ! source.isExhausted())
            error = ERROR_READ_FAULT;

        if (error == ERROR_SUCCESS && ! FlushFileBuffers (file))
            error = GetLastError();

        if (error == ERROR_SUCCESS)
            error = windows::renameTo (file, folderHandle, name, true);

        if (error != ERROR_SUCCESS)
        {
            windows::deleteByHandle (file);
            return fileResultFor ((int) error, path);
        }

        return {};
    }

    namespace
    {
        /** Reads a held file from its start at its own offsets, so that the
            handle's position, shared by every reader, is never moved. */
        class HeldFileStream final : public juce::InputStream
        {
        public:
            explicit HeldFileStream (HANDLE h) : handle (h)
            {
                LARGE_INTEGER size {};
                total = GetFileSizeEx (handle, &size) ? size.QuadPart : -1;
            }

            juce::int64 getTotalLength() override   { return total; }
            bool isExhausted() override             { return total >= 0 && position >= total; }
            juce::int64 getPosition() override      { return position; }
            bool setPosition (juce::int64 p) override  { position = p; return true; }

            int read (void* destination, int size) override
            {
                OVERLAPPED at {};
                at.Offset = (DWORD) (position & 0xffffffff);
                at.OffsetHigh = (DWORD) (position >> 32);
                DWORD got = 0;

                if (size <= 0 || ! ReadFile (handle, destination, (DWORD) size, &got, &at))
                    return 0;

                position += got;
                return (int) got;
            }

        private:
            HANDLE handle;
            juce::int64 total = -1, position = 0;
        };
    }

    FileResult replaceTrustedFile (const Folder& folder, const juce::String& name, const HeldProgram& source)
    {
        if (! source.isHeld())
            return { FileError::missing, ERROR_FILE_NOT_FOUND, source.getProblem(), folder.pathOf (name) };

        HeldFileStream stream (reinterpret_cast<HANDLE> (source.getHandle()));
        return replaceTrustedFile (folder, name, stream);
    }

    bool isOwnFileToReplace (const Folder& folder, const juce::String& name)
    {
        auto opened = windows::openEntry (reinterpret_cast<HANDLE> (folder.getHandle()), name, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                          shareAll, FILE_NON_DIRECTORY_FILE, false);
        if (! opened.ok())
            return false;

        const auto entry = opened.handle.get();
        BY_HANDLE_FILE_INFORMATION info {};

        if (! GetFileInformationByHandle (entry, &info) || info.nNumberOfLinks != 1 || GetFileType (entry) != FILE_TYPE_DISK
             || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
            return false;

        // Wine gives every file the running user as its owner.
        if (keepsNoOwners())
            return true;

        PSID owner = nullptr;
        windows::LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
        if (GetSecurityInfo (entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, descriptor.receive()) != ERROR_SUCCESS)
            return false;

        if (isElevated())
            return isAdministratorSid (owner);

        const auto user = windows::ownTokenInformation (TokenUser);
        return user.size() >= sizeof (TOKEN_USER) && EqualSid (owner, reinterpret_cast<const TOKEN_USER*> (user.data())->User.Sid);
    }

    FileResult createReplacing (const Folder& folder, const juce::String& name, OpenFile& out)
    {
        const auto folderHandle = reinterpret_cast<HANDLE> (folder.getHandle());

        if (! isSingleName (name))
            return fileResultFor (ERROR_INVALID_NAME, folder.pathOf (name));

        // Others may read it while it is written, never write to it or take it away.
        const auto temporary = temporaryNameFor (name);
        auto created = openRelative (folderHandle, temporary, GENERIC_WRITE | DELETE, FILE_SHARE_READ, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
        if (! created.ok())
            return fileResultFor ((int) created.error, folder.pathOf (temporary));

        if (const auto error = windows::renameTo (created.handle.get(), folderHandle, name, true); error != ERROR_SUCCESS)
        {
            windows::deleteByHandle (created.handle.get());
            return fileResultFor ((int) error, folder.pathOf (name));
        }

        out = adoptOpenFile (reinterpret_cast<std::intptr_t> (created.handle.release()), folder.pathOf (name));
        return {};
    }
}

#endif

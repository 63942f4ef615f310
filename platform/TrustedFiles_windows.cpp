#include "TrustedFiles.h"

#if JUCE_WINDOWS

#include "WindowsFiles.h"
#include <aclapi.h>

namespace platform
{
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
        // entries to the folder is harmless: nothing in it is read for what it
        // holds unless an administrator owns it.
        constexpr ACCESS_MASK fileWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD
                                              | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
        constexpr ACCESS_MASK folderTakeoverRights = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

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
    }

    juce::String whyOpenEntryUntrusted (std::intptr_t handle, TrustedEntry kind)
    {
        return distrustOf (reinterpret_cast<HANDLE> (handle), kind);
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

    bool isOwnFile (const Folder& folder, const juce::String& name)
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
}

#endif

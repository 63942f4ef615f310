/*
 * Answers the platform queries on Windows from the shell's known folders, the registry, the
 * environment and kernel calls looked up at run time. formatFolders builds each format's search
 * list from per-user and common folders, the registry's VST paths and CLAP_PATH, and drops any
 * folder that could not be found; every path taken from the system must pass isAbsoluteFolderPath
 * first. Together, isAbsoluteFolderPath and whyNotAPath judge a folder setting: the first decides
 * whether it names a definite place, the second whether Windows could make it. The remaining
 * functions describe the process for a log and write to whatever console or redirected output the
 * process has.
 */
#include "Platform.h"

#if JUCE_WINDOWS

#include "WindowsFiles.h"
#include "TrustedFiles.h"
#include <shlobj.h>
#include <aclapi.h>
#include <ntsecapi.h>

namespace platform
{
    juce::File machineDataFolder()
    {
        WCHAR path[MAX_PATH + 1] = {};

        // FALSE asks only for the path; the folder is not created when it is absent.
        if (! SHGetSpecialFolderPathW (nullptr, path, CSIDL_COMMON_APPDATA, FALSE))
            return {};

        const juce::String folder (path);
        return isAbsoluteFolderPath (folder) ? juce::File (folder) : juce::File();
    }

    namespace
    {
        juce::File knownFolder (REFKNOWNFOLDERID id)
        {
            PWSTR path = nullptr;
            if (FAILED (SHGetKnownFolderPath (id, 0, nullptr, &path)))
                return {};

            // The shell allocates the returned string, so it is copied into a String before
            // CoTaskMemFree gives the memory back.
            const juce::String folder (path);
            CoTaskMemFree (path);
            return isAbsoluteFolderPath (folder) ? juce::File (folder) : juce::File();
        }

        juce::File registryFolder (const juce::String& value)
        {
            // Read from the 64-bit view of the registry, so a 32-bit build sees the same value as
            // 64-bit hosts; a relative or missing value gives an empty File, which listOf drops.
            const auto path = juce::WindowsRegistry::getValue (value, {}, juce::WindowsRegistry::WoW64_64bit);
            return isAbsoluteFolderPath (path) ? juce::File (path) : juce::File();
        }
    }

    PerFormat<FormatFolders> formatFolders()
    {
        // A fixed path, not asked of the system, so every format's installDefault is non-empty
        // even when the known folders fail.
        const juce::File common ("C:/Program Files/Common Files");
        const auto programs = knownFolder (FOLDERID_ProgramFiles);

        // %LOCALAPPDATA%\Programs\Common: the user's own, where hosts look first for VST3.
        auto userCommon = knownFolder (FOLDERID_UserProgramFilesCommon);
        // When the known folder cannot be had, the same place is built from the local application
        // data folder; if that fails too, userFolder yields empty Files, which drop out of the
        // lists.
        if (userCommon == juce::File())
            if (const auto local = knownFolder (FOLDERID_LocalAppData); local != juce::File())
                userCommon = local.getChildFile ("Programs").getChildFile ("Common");

        // Empty Files from the fixed list are skipped and removeAllInstancesOf clears any left in
        // `first`, so a folder that could not be found never appears in hostsLook.
        const auto listOf = [] (juce::Array<juce::File> first, std::initializer_list<juce::File> then)
        {
            for (const auto& folder : then)
                if (folder != juce::File() && ! first.contains (folder))
                    first.add (folder);
            first.removeAllInstancesOf (juce::File());
            return first;
        };

        const auto userFolder = [&userCommon] (const char* name) { return userCommon == juce::File() ? juce::File() : userCommon.getChildFile (name); };
        const auto programsFolder = [&programs] (const char* path) { return programs == juce::File() ? juce::File() : programs.getChildFile (path); };

        PerFormat<FormatFolders> folders;
        // Lists the per-user folder before the common one; since only VST3 has firstFoundIsLoaded
        // set, a copy in the user's folder is the one hosts load.
        folders[FormatIndex::vst3] = { common.getChildFile ("VST3"), listOf ({}, { userFolder ("VST3"), common.getChildFile ("VST3") }), true };
        folders[FormatIndex::vst2] = { common.getChildFile ("VST2"),
                                       listOf ({}, { registryFolder ("HKEY_LOCAL_MACHINE\\SOFTWARE\\VST\\VSTPluginsPath"),
                                                     registryFolder ("HKEY_CURRENT_USER\\SOFTWARE\\VST\\VSTPluginsPath"),
                                                     programsFolder ("Steinberg/VstPlugins"), programsFolder ("VstPlugins"),
                                                     common.getChildFile ("VST2") }), false };
        // CLAP_PATH is split on ';' here, and its absolute entries come before the common and
        // per-user folders.
        folders[FormatIndex::clap] = { common.getChildFile ("CLAP"),
                                       listOf (foldersOfList (juce::SystemStats::getEnvironmentVariable ("CLAP_PATH", {}), ";"),
                                               { common.getChildFile ("CLAP"), userFolder ("CLAP") }), false };
        folders[FormatIndex::aax] = { common.getChildFile ("Avid/Audio/Plug-Ins"), listOf ({}, { common.getChildFile ("Avid/Audio/Plug-Ins") }), false };
        return folders;
    }

    juce::String vst2DefaultFolder()
    {
        // Only the machine-wide value is read, from the 64-bit view; an unset value gives "".
        return juce::WindowsRegistry::getValue ("HKEY_LOCAL_MACHINE\\SOFTWARE\\VST\\VSTPluginsPath",
                                                {}, juce::WindowsRegistry::WoW64_64bit);
    }

    juce::String fileVersion (const juce::File& binary)
    {
        return binary.getVersion();
    }

    juce::File temporaryFolder()
    {
        // Run as SYSTEM (by a deployment tool), GetTempPath2W gives the
        // system's own temporary folder, which other users cannot enter;
        // GetTempPathW would give C:\Windows\Temp, where they may create
        // names. For anyone else the two agree. Older systems lack it.
        using GetTempPath2 = DWORD (WINAPI*) (DWORD, LPWSTR);
        // Looked up by name once per process; where kernel32 has no such export, the pointer is
        // null and GetTempPathW is used instead.
        static const auto getTempPath2 = reinterpret_cast<GetTempPath2> (reinterpret_cast<void*> (
            GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "GetTempPath2W")));

        WCHAR path[2048] = {};
        const auto size = (DWORD) juce::numElementsInArray (path);
        const auto length = getTempPath2 != nullptr ? getTempPath2 (size, path) : GetTempPathW (size, path);

        // Zero means failure, and a length of at least the buffer's size is the size the path
        // needs, meaning it did not fit; both give an empty File.
        if (length == 0 || length >= (DWORD) juce::numElementsInArray (path))
            return {};

        const juce::String folder (path);
        return isAbsoluteFolderPath (folder) ? juce::File (folder) : juce::File();
    }

    bool isAbsoluteFolderPath (const juce::String& path)
    {
        // "C:\x" or "C:/x", or a UNC share "\\server\share". "C:x" and "\x" are
        // relative to a current directory or drive and so name no definite place.
        const auto isSeparator = [] (juce::juce_wchar c) { return c == '\\' || c == '/'; };
        const auto isDrivePath = [&] (const juce::String& p)
        {
            // A letter, a colon and a separator: "C:\x" and "d:/" pass, while "C:x" and "1:\x" do
            // not.
            return p.length() >= 3 && juce::CharacterFunctions::isLetter (p[0]) && p[1] == ':' && isSeparator (p[2]);
        };

        if (isDrivePath (path))
            return true;

        // Beyond the drive form, only a path that starts with exactly two separators followed by
        // something else can be a share: "\x" and "\\\x" are refused here.
        if (path.length() <= 2 || ! isSeparator (path[0]) || ! isSeparator (path[1]) || isSeparator (path[2]))
            return false;

        // "\\.\" and "\\?\" open the device namespace: volumes, pipes, devices.
        // Only the long forms of a drive path and of a share are folders.
        if (path[2] == '.' || path[2] == '?')
        {
            // "\\.\" is always refused, and "\\?" must be followed by a separator.
            if (path[2] != '?' || ! isSeparator (path[3]))
                return false;

            const auto rest = path.substring (4);
            // After "\\?\", a drive path such as "\\?\C:\x" passes, as does "UNC\server";
            // "\\?\UNC\\x", with an empty server, and volume names such as "\\?\Volume{...}" do
            // not.
            return isDrivePath (rest)
                    || (rest.startsWithIgnoreCase ("UNC") && rest.length() > 4 && isSeparator (rest[3])
                         && ! isSeparator (rest[4]));
        }

        // A plain share passes here, whether it is "\\server\share" or just "\\server".
        return true;
    }

    juce::String whyNotAPath (const juce::String& path)
    {
        // The long forms' own prefix, "\\?\", is no part of the path.
        const auto rest = path.startsWith ("\\\\?\\") ? path.substring (4) : path;
        // The drive is recognised without a separator after the colon, so only that colon is
        // exempt from the colon test below.
        const bool hasDrive = rest.length() >= 2 && juce::CharacterFunctions::isLetter (rest[0]) && rest[1] == ':';

        for (int i = 0; i < rest.length(); ++i)
        {
            const auto c = rest[i];

            if (c < 0x20)
                return "it holds a control character";

            if (juce::String ("\"<>|?*").containsChar (c))
                return "it holds " + juce::String::charToString (c) + ", which Windows does not allow in a path";

            // A colon is allowed only at index 1, and only after a drive letter: "C:\a:b" is
            // refused at its second colon.
            if (c == ':' && ! (hasDrive && i == 1))
                return "it holds a colon other than the drive's";
        }

        static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL",
                                                 "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                                                 "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };

        // The drive is cut off before the split, so "C:" is not judged as a part; empty parts from
        // doubled separators, "." and ".." are skipped.
        for (const auto& part : juce::StringArray::fromTokens (rest.substring (hasDrive ? 2 : 0), "\\/", {}))
        {
            if (part.isEmpty() || part == "." || part == "..")
                continue;

            if (part.endsWithChar ('.') || part.endsWithChar (' '))
                return "its part \"" + part + "\" ends in a dot or a space, which Windows drops";

            // The name before the first dot, with trailing spaces trimmed, is compared ignoring
            // case: "nul.txt", "Com1 .log" and "AUX" are all devices, while "console" and "COM10"
            // are not.
            if (devices.contains (part.upToFirstOccurrenceOf (".", false, false).trimEnd(), true))
                return "its part \"" + part + "\" names a device, not a folder";
        }

        return {};
    }

    const char* lineEnding() noexcept
    {
        return "\r\n";
    }

    bool printToConsole (const juce::String& text, bool error)
    {
        // Output the caller redirected (a script's "> file") has a handle
        // already; a window program started from a console borrows that one.
        auto handle = GetStdHandle (error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);

        // No standard handle, as for a window program: the process attaches to its parent's
        // console, and the static keeps the first attempt's answer for every later call.
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        {
            static const bool attached = AttachConsole (ATTACH_PARENT_PROCESS) != FALSE;
            if (! attached)
                return false;

            // The attached console is reached through CONOUT$ because the standard handle fetched
            // above was empty.
            const windows::Handle console (CreateFileW (L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
            if (! console.isOpen())
                return false;

            DWORD written = 0;
            const auto wide = text.replace ("\n", "\r\n");
            // WriteConsoleW takes the UTF-16 text as it is, with each LF widened to CR LF, so no
            // code page conversion happens.
            return WriteConsoleW (console.get(), wide.toWideCharPointer(), (DWORD) wcslen (wide.toWideCharPointer()), &written, nullptr) != FALSE;
        }

        // Redirected output gets the text as UTF-8 bytes, with each LF widened to CR LF.
        const auto utf8 = text.replace ("\n", "\r\n").toStdString();
        DWORD written = 0;
        return WriteFile (handle, utf8.data(), (DWORD) utf8.size(), &written, nullptr) != FALSE;
    }

    juce::String whyNoWindowCanBeSeen()
    {
        DWORD session = 0;
        // A failed session query is not taken to mean session 0; the window station check below
        // still runs.
        if (ProcessIdToSessionId (GetCurrentProcessId(), &session) && session == 0)
            return "it runs in session 0, where nobody sees a window (as deployment tools run installers as SYSTEM)";

        USEROBJECTFLAGS flags {};
        // Only a station that answers and lacks WSF_VISIBLE counts; a station whose flags cannot
        // be read is taken as visible.
        if (const auto station = GetProcessWindowStation();
            station != nullptr && GetUserObjectInformationW (station, UOI_FLAGS, &flags, sizeof (flags), nullptr)
             && (flags.dwFlags & WSF_VISIBLE) == 0)
            return "its window station is not one anybody sees";

        return {};
    }

    juce::String accountDescription()
    {
        WCHAR user[257] = {}, domain[257] = {};
        DWORD userSize = 257, domainSize = 257;
        SID_NAME_USE use {};
        bool system = false;
        juce::String name ("(unknown account)");

        // The token's user SID decides whether this is SYSTEM even when the name lookup fails, in
        // which case "(unknown account)" is kept.
        if (const auto buffer = windows::ownTokenInformation (TokenUser); buffer.size() >= sizeof (TOKEN_USER))
        {
            const auto sid = reinterpret_cast<const TOKEN_USER*> (buffer.data())->User.Sid;
            system = IsWellKnownSid (sid, WinLocalSystemSid) != FALSE;

            if (LookupAccountSidW (nullptr, sid, user, &userSize, domain, &domainSize, &use))
                name = juce::String (domain) + "\\" + juce::String (user);
        }

        // SYSTEM is checked before elevation, so a SYSTEM process is described only as ", SYSTEM".
        return name + (system ? ", SYSTEM" : isElevated() ? ", elevated" : ", not elevated");
    }

    juce::String systemDescription()
    {
        // The kernel's own numbers: GetVersionEx answers what the program's
        // manifest allows it to know.
        using GetVersion = LONG (WINAPI*) (OSVERSIONINFOW*);
        OSVERSIONINFOW info {};
        info.dwOSVersionInfoSize = sizeof (info);

        // RtlGetVersion is found by name in ntdll and returns zero on success; on any failure the
        // framework's own name is used.
        if (const auto ntdll = GetModuleHandleW (L"ntdll.dll"))
            if (const auto get = reinterpret_cast<GetVersion> (reinterpret_cast<void*> (GetProcAddress (ntdll, "RtlGetVersion"))); get != nullptr && get (&info) == 0)
                return "Windows " + juce::String ((int) info.dwMajorVersion) + "." + juce::String ((int) info.dwMinorVersion) + "."
                       + juce::String ((int) info.dwBuildNumber);

        return juce::SystemStats::getOperatingSystemName();
    }

    juce::uint64 unpredictableNumber()
    {
        juce::uint64 number = 0;

        // The system's own secure generator (advapi32's SystemFunction036).
        if (! RtlGenRandom (&number, sizeof (number)))
            number = (juce::uint64) juce::Random::getSystemRandom().nextInt64();

        return number;
    }
}

#endif

/*
 * Answers the platform queries on Linux from the environment, the home folder and the C library.
 * The data folder is XDG_DATA_HOME or ~/.local/share. The VST_PATH and CLAP_PATH lists come ahead
 * of the customary folders. Versions come from the project's own reader, and uname, getpwuid and
 * getrandom supply the log lines. A path counts as definite only from the root, which is how
 * foldersOfList drops relative entries of the variables. Whether a window can be seen is asked of
 * the X server itself, through its library loaded at run time.
 */
#include "Platform.h"
#include "../pe/PeFileVersion.h"

#if ! JUCE_WINDOWS

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform
{
    static juce::File homeFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    juce::File machineDataFolder()
    {
        const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

        // An unset or relative XDG_DATA_HOME falls back to ~/.local/share, and an empty home
        // folder gives an empty File.
        if (isAbsoluteFolderPath (xdg))
            return juce::File (xdg);

        const auto home = homeFolder();
        return home == juce::File() ? juce::File() : home.getChildFile (".local/share");
    }

    PerFormat<FormatFolders> formatFolders()
    {
        const auto home = homeFolder();
        const auto data = machineDataFolder();
        // Splits on ':' and keeps only absolute, distinct entries, through foldersOfList.
        const auto fromVariable = [] (const char* name) { return foldersOfList (juce::SystemStats::getEnvironmentVariable (name, {}), ":"); };
        // Appends the fixed folders after the variable's own, skipping any the variable already
        // named, so the variable's order comes first and no folder is listed twice.
        const auto listOf = [] (juce::Array<juce::File> first, std::initializer_list<juce::File> then)
        {
            for (const auto& folder : then)
                first.addIfNotAlreadyThere (folder);
            return first;
        };

        PerFormat<FormatFolders> folders;
        // VST3 takes no variable and is the only format marked firstFoundIsLoaded, so the per-user
        // ~/.vst3 is listed first.
        folders[FormatIndex::vst3] = { home.getChildFile (".vst3"), listOf ({}, { home.getChildFile (".vst3"), juce::File ("/usr/lib/vst3"),
                                                                                  juce::File ("/usr/local/lib/vst3") }), true };
        folders[FormatIndex::vst2] = { home.getChildFile (".vst"), listOf (fromVariable ("VST_PATH"), { home.getChildFile (".vst"), juce::File ("/usr/lib/vst"),
                                                                                                         juce::File ("/usr/local/lib/vst") }), false };
        folders[FormatIndex::clap] = { home.getChildFile (".clap"), listOf (fromVariable ("CLAP_PATH"), { home.getChildFile (".clap"), juce::File ("/usr/lib/clap") }),
                                       false };
        // AAX's single folder is built on machineDataFolder, so setting XDG_DATA_HOME moves it.
        folders[FormatIndex::aax] = { data.getChildFile ("Avid/Audio/Plug-Ins"), listOf ({}, { data.getChildFile ("Avid/Audio/Plug-Ins") }), false };
        return folders;
    }

    juce::String vst2DefaultFolder()
    {
        // The first absolute entry of VST_PATH is used; an unset variable, or one with only
        // relative entries, gives an empty string.
        const auto folders = foldersOfList (juce::SystemStats::getEnvironmentVariable ("VST_PATH", {}), ":");
        return folders.isEmpty() ? juce::String() : folders.getFirst().getFullPathName();
    }

    juce::String fileVersion (const juce::File& binary)
    {
        // No system reader of version resources here: use the project's own.
        return peFileVersion (binary);
    }

    juce::File temporaryFolder()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory);
    }

    bool isAbsoluteFolderPath (const juce::String& path)
    {
        // Only a leading slash counts: "x/y" or "./x" would be resolved against the working
        // directory.
        return path.startsWithChar ('/');
    }

    juce::String whyNotAPath (const juce::String& path)
    {
        // Refuses C0 control characters and DEL; every other character, ':' and '\' included, may
        // appear in a path here.
        for (auto c : path)
            if (c < 0x20 || c == 0x7f)
                return "it holds a control character";

        return {};
    }

    const char* lineEnding() noexcept
    {
        return "\n";
    }

    bool printToConsole (const juce::String& text, bool error)
    {
        auto* stream = error ? stderr : stdout;
        std::fputs (text.toRawUTF8(), stream);
        std::fflush (stream);
        // Reports true whatever fputs returns.
        return true;
    }

    juce::String whyNoWindowCanBeSeen()
    {
        const auto* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            return "no display is set (DISPLAY)";

        // Asked of the display itself, through the system's own X library as
        // the framework loads it, before any window is made: a window made
        // without one would take the process down.
        using Open = void* (*) (const char*);
        using Close = int (*) (void*);
        // Loaded at run time with RTLD_LOCAL, so the program still starts where the library is
        // absent and only reports that no window can be seen.
        auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return "the X library cannot be loaded";

        // Unloads the library on every return after this point, including the two that follow for
        // a missing symbol.
        const juce::ScopeGuard unload { [x11] { ::dlclose (x11); } };
        const auto open = reinterpret_cast<Open> (::dlsym (x11, "XOpenDisplay"));
        const auto close = reinterpret_cast<Close> (::dlsym (x11, "XCloseDisplay"));
        if (open == nullptr || close == nullptr)
            return "the X library cannot be loaded";

        // Opening a connection is the test: it fails when the server is gone or refuses this user,
        // and a connection that opens is closed at once.
        auto* connection = open (display);
        if (connection == nullptr)
            return "the display " + juce::String (display) + " cannot be reached";

        close (connection);
        return {};
    }

    juce::String accountDescription()
    {
        const auto uid = ::geteuid();
        const auto* entry = ::getpwuid (uid);
        // An account with no passwd entry is named by its number, as "uid 1000".
        const juce::String name = entry != nullptr ? juce::String (entry->pw_name) : "uid " + juce::String ((int) uid);
        // An effective uid of 0 counts as elevated, so a setuid-root run is reported as elevated
        // too.
        return name + (uid == 0 ? ", elevated" : ", not elevated");
    }

    juce::String systemDescription()
    {
        struct utsname names {};
        // Gives the system name, release and machine, such as "Linux 6.1.0 x86_64"; if uname
        // fails, the framework's name is used instead.
        return ::uname (&names) == 0 ? juce::String (names.sysname) + " " + juce::String (names.release) + " " + juce::String (names.machine)
                                     : juce::SystemStats::getOperatingSystemName();
    }

    juce::uint64 unpredictableNumber()
    {
        juce::uint64 number = 0;
        auto* bytes = reinterpret_cast<char*> (&number);

        // getrandom may return fewer bytes than asked, or be interrupted by a signal, so the loop
        // fills from where it stopped until all 8 bytes are in.
        for (size_t got = 0; got < sizeof (number);)
        {
            const auto n = ::getrandom (bytes + got, sizeof (number) - got, 0);
            if (n < 0 && errno == EINTR)
                continue;

            // Never short of entropy once the system has booted; should it
            // fail, the framework's own generator still differs per call.
            if (n <= 0)
                return (juce::uint64) juce::Random::getSystemRandom().nextInt64();

            got += (size_t) n;
        }

        return number;
    }
}

#endif

#pragma once

#include "FileSystem.h"
#include "PluginFormats.h"
#include "../pe/PeFileVersion.h"

/** The only place that knows which operating system it runs on.

    Every query answers with plain values: an empty File or String means the
    system could not say, and callers treat that as "no such place". */
namespace platform
{
    /** The base of the shared settings folder: the machine-wide application
        data folder on Windows, the user's own data folder on Linux (the
        program runs there as that user); an empty File when it cannot be
        determined. */
    juce::File machineDataFolder();

    /** Where a format's items go by default, and every folder that hosts of
        the format look in for them, in the order they look. */
    struct FormatFolders
    {
        juce::File installDefault;
        juce::Array<juce::File> hostsLook;      /**< no folder twice */
        bool firstFoundIsLoaded = false;        /**< hosts load the first copy found in that order (VST3); else either */
    };

    /** Each format's folders, one row per format: the one place that knows
        them. Windows: VST3 in the per-user folder, then the common one;
        CLAP in each folder of CLAP_PATH, the common and the per-user one;
        VST2 in the VSTPluginsPath of HKLM and of HKCU and three common
        folders; AAX in the common Avid folder alone. Linux: the same
        families (~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3; CLAP_PATH,
        ~/.clap, /usr/lib/clap; VST_PATH, ~/.vst, /usr/lib/vst,
        /usr/local/lib/vst). */
    PerFormat<FormatFolders> formatFolders();

    /** The customary install folder of each format (formatFolders()'s). */
    inline PerFormat<juce::File> defaultInstallFolders()
    {
        const auto all = formatFolders();
        PerFormat<juce::File> defaults;
        for (auto format : allFormats)
            defaults[format] = all[format].installDefault;

        return defaults;
    }

    /** The folders of a list of paths as an environment variable gives them,
        separated by `separator`: the full paths, each once, in order. */
    inline juce::Array<juce::File> foldersOfList (const juce::String& list, const juce::String& separator);

    /** The system-wide VST2 folder the machine advertises, or "" when unset. */
    juce::String vst2DefaultFolder();

    /** Fixed file version of a binary's version resource, "major.minor.build.revision",
        or "" when it has none or cannot be read. */
    juce::String fileVersion (const juce::File& binary);

    /** What a binary holds: whether it is a whole image, and its version
        ("" when it has none). */
    using BinaryReading = PeFileReading;

    /** Reads the entry `name` of an open folder, only when it is a regular
        file: a link there is not followed, and a pipe or a device is never
        opened, so nothing another user put in a shared folder can make the
        caller wait or read elsewhere. Only what was read and found not to
        be an image counts as none; what is not read is not judged (an image
        with no version). */
    BinaryReading readBinaryIn (const Folder&, const juce::String& name, FileSystem&);

    /** The user's temporary folder; for SYSTEM, the system's own. */
    juce::File temporaryFolder();

    /** True when a folder setting names a definite place on this system: a full
        path from a drive or share on Windows, from the root elsewhere. Anything
        else would be resolved against the working directory or the current drive.
        On Windows the device namespace (\\.\..., and \\?\... other than the
        long forms of a drive path or a share) names no folder either. */
    bool isAbsoluteFolderPath (const juce::String& path);

    /** Why a full path names no place the system can make, in a few words;
        empty when it can. On Windows: a character Windows does not allow in
        a path (" < > | ? * or a control character), a device name (CON, PRN,
        AUX, NUL, COM1 to COM9, LPT1 to LPT9, with or without an extension) as
        any part, a part ending in a dot or a space, or a colon anywhere but
        after the drive letter. Elsewhere: a control character. */
    juce::String whyNotAPath (const juce::String& path);

    /** How a line of a text file for people ends here: CR LF on Windows,
        so that Notepad and every log viewer show lines, LF elsewhere. */
    const char* lineEnding() noexcept;

    /** Prints to the console the program was started from (standard error
        when `error`); false when there is none, as for a Windows program
        started from the desktop. */
    bool printToConsole (const juce::String& text, bool error);

    /** Why no window the program shows would be seen by anyone, in words
        for a log; empty when one would. On Windows: the process runs in
        session 0 (deployment tools run installers there as SYSTEM), or its
        window station is not a visible one. Elsewhere: no display is set,
        or the one set cannot be reached. */
    juce::String whyNoWindowCanBeSeen();

    /** Who the program runs as, for a log: the account, and whether it
        runs elevated, as SYSTEM, or as a plain user ("DESK\ana, elevated"). */
    juce::String accountDescription();

    /** The system with its exact build, for a log: "Windows 10.0.19045"
        (from the kernel, which no compatibility shim rewrites), "Linux 6.1.0". */
    juce::String systemDescription();

    /** A number nobody can guess, from the system's secure random source. */
    juce::uint64 unpredictableNumber();

    inline juce::Array<juce::File> foldersOfList (const juce::String& list, const juce::String& separator)
    {
        juce::Array<juce::File> folders;
        for (const auto& entry : juce::StringArray::fromTokens (list, separator, {}))
            if (isAbsoluteFolderPath (entry.trim()))
                folders.addIfNotAlreadyThere (juce::File (entry.trim()));

        return folders;
    }
}

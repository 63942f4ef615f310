#pragma once

#include "../install/PluginItems.h"
#include <array>

/** What the program was asked to do from its command line: the switches
    deployment tools and administrators already know from other installers.

    A switch is written /NAME or -NAME, in any case, with "=" before a value
    (which may be quoted). Words without a slash or dash are ignored, so that
    started with no switches the program is its window, as always; but a
    word that names a switch (its slash forgotten) is refused. Inno Setup's
    everyday switches are taken where they mean something here, or refused
    with what to use instead. */
struct CommandLine
{
    /** How the program runs: its window, or a run the command line asked for. */
    enum class Mode
    {
        window,         /**< the window, waiting for the user */
        silent,         /**< the window shows the run and closes by itself (/SILENT) */
        verySilent,     /**< no window at all (/VERYSILENT) */
        help            /**< the usage (/? or /HELP) */
    };

    Mode mode = Mode::window;
    PerFormat<bool> formats { true, true, true, true };   /**< /COMPONENTS; all by default */
    bool formatsGiven = false;
    PerFormat<juce::String> folders;                     /**< /VST3DIR= and the like; empty when not given */
    bool uninstall = false;                                           /**< /UNINSTALL */
    bool force = false;                                               /**< /FORCE: replace a newer installed copy */
    bool noCancel = false;                                            /**< /NOCANCEL: /SILENT's window cannot be closed during the run */
    bool log = false;                                                 /**< /LOG */
    juce::File logFile;                                               /**< /LOG="file"; empty: a dated name in the temporary folder */
    juce::String arguments;                                           /**< as given, for the log */

    /** Why the command line cannot be carried out, in one line; empty when it can. */
    juce::String error;

    /** True when anything but the plain window was asked for. */
    [[nodiscard]] bool asksForWork() const noexcept;
};

/** Reads the arguments as the framework splits them (quotes honoured). */
CommandLine parseCommandLine (const juce::StringArray& arguments);

/** One row of the usage: the switches (one a line) and what they do. */
struct UsageLine
{
    juce::StringArray switches;
    juce::String meaning;
};

/** The usage in parts, for a console and for a window to lay out each their way. */
struct Usage
{
    juce::String heading;               /**< what the program is and installs */
    std::vector<UsageLine> lines;
    juce::String exitCodes;             /**< one paragraph */
};

Usage commandLineUsageParts();

/** The switches and exit codes, as /? prints them on a console: two columns,
    the second wrapped at words to fit 79 characters. */
juce::String commandLineUsage();

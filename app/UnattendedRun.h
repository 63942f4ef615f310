#pragma once

#include "RunLog.h"

/** Running the program from a deployment tool, with or without a window: the
    folders and formats the command line names, and the exit code. The run
    itself is the window's; its log is RunLog. */
namespace UnattendedRun
{
    /** 0 when every chosen format is installed, kept newer, or removed;
        otherwise the first format in catalogue order that was not decides:
        one the run was stopped before (or during) gives "cancelled". */
    ExitCode exitCodeFor (const InstallOutcomes&, const PerFormat<bool>& chosen);

    /** The command line's folders in place of the ones in use. */
    PerFormat<juce::File> withChosenFolders (const CommandLine&, PerFormat<juce::File> folders);

    /** Keeps each folder the command line chose in the shared settings file,
        as the settings panel keeps a choice, once the run has installed into
        it: a failed, stopped or removing run keeps nothing, so that a typo can
        never change what later runs use. One that cannot be kept was still
        used; the log and the console say why it was not kept. */
    void keepChosenFolders (const CommandLine&, const juce::File& settingsFolder, const InstallRun&, RunLog&);

    /** The formats the product's entry records as chosen, and those of
        which a copy is in the folders given or in those the entry recorded. */
    PerFormat<bool> chosenOrPresentFormats (const ProductRegistration::Product&, const PerFormat<juce::File>& folders);

    /** What a run acts on: the formats /COMPONENTS names; without it, the
        ones chosen before or present, as an upgrade keeps the choice made
        before and tries again a format that failed; with none, all. */
    PerFormat<bool> formatsToActOn (const CommandLine&, const PerFormat<bool>& chosenOrPresent);

    /** The product as its uninstall entry names it, and this program as the
        manager to keep for it. */
    ProductRegistration::Product thisProduct();

    /** Carries the command line out with no window: reads the settings,
        applies its folders, runs, writes the log (when it is open); the exit
        code. */
    ExitCode runWithoutWindow (const CommandLine&, RunLog&, platform::FileSystem& = platform::systemFileSystem());

    /** Says why a command line cannot be carried out, on the console the
        program was started from and in the log when it asks for one. */
    ExitCode refuse (const CommandLine&);

    /** Says that the log asked for cannot be made, on the console; nothing
        is done without the log a deployment tool asked for. */
    ExitCode refuse (const RunLog&);

    /** Whether carrying the command line out shows a window a person must
        see or close: all but /VERYSILENT do (the window, /SILENT's, the
        window that refuses a command line, the usage without a console). */
    bool needsSomeoneToSee (const CommandLine&);

    /** Says, on the console and in the log, that nothing was done because
        no window the run needs can be seen (`why`), and what was wrong with
        the command line too: so a deployment tool that runs the program
        where nobody sees a window gets its answer at once, never a run that
        waits for a click until the tool gives up. */
    ExitCode refuseUnseen (const CommandLine&, const juce::String& why);
}

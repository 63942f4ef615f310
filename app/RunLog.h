#pragma once

#include "CommandLine.h"
#include "ExitCodes.h"
#include "../install/InstallRun.h"
#include <mutex>

/** The log of a run: UTF-8, the system's line ends, each line handed to
    the system as soon as it is written, so a killed process leaves what
    happened so far. Only opened when the command line asks for it.

    The file is always a new one, made in its folder as that folder was
    opened (elevated, every folder on the way entered from the volume's
    root, never through a link). A log of the same name from an earlier
    run, a plain file of this account's (elevated: of the
    administrators'), is replaced by the new one in one step. Any other
    entry under that name (a folder, a link, someone else's file) is left
    alone, and gives the next free name, "-2.log" and so on to "-100.log",
    then a name with a part nobody can guess; the console is told which. The temporary folder of an unattended run is one that
    others may create names in. */
class RunLog
{
public:
    explicit RunLog (const CommandLine&);
    ~RunLog();

    /** True when a log was asked for and made. */
    [[nodiscard]] bool isOpen() const noexcept   { return out.isOpen(); }
    [[nodiscard]] juce::File getFile() const     { return file; }

    /** Why the log asked for could not be made, in one line; empty when it
        was, or when none was asked for. */
    [[nodiscard]] const juce::String& getProblem() const noexcept  { return problem; }

    /** Writes a line; from any thread. */
    void write (const juce::String& line);

    /** Writes that the settings file found was not believed, and why. */
    void distrustedSettings (const juce::String& why);

    /** Writes what each chosen format of a run about to start holds and
        what is done to it; the observer it gives writes how each ends and
        how long it took. The log must outlive the run. */
    InstallRun::Observer observe (const InstallRun::Request&);

    void finish (ExitCode);

private:
    /** Makes the log under the name asked for, or the next free one. */
    platform::FileResult create (const juce::String& asked);

    /** The running program's path, and whether it is the kept manager. */
    static juce::String programDescription();

    /** Where a format's folder came from: a switch, the default, or the settings. */
    juce::String originOf (FormatIndex, const juce::File& installFolder) const;

    juce::File file;
    juce::String problem;
    platform::Folder folder;
    platform::OpenFile out;
    std::mutex lock;
    PerFormat<double> started {};
    PerFormat<juce::String> waitedFor;
    PerFormat<juce::String> switchFolders;      /**< the command line's folders */

    JUCE_DECLARE_NON_COPYABLE (RunLog)
};

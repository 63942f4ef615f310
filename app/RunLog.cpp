#include "RunLog.h"
#include "../install/FileTree.h"
#include "../install/InstallDetection.h"
#include "../install/SettingsFile.h"
#include "../platform/Platform.h"
#include "../platform/TrustedFiles.h"
#include <Identity.h>

namespace
{
    juce::String seconds (double milliseconds)
    {
        return juce::String (milliseconds / 1000.0, 2) + " s";
    }
}

RunLog::RunLog (const CommandLine& options)
{
    if (! options.log)
        return;

    switchFolders = options.folders;

    const auto asked = options.logFile != juce::File()
                         ? options.logFile
                         : platform::temporaryFolder().getChildFile (juce::String (identity::applicationName) + "-"
                                                                     + juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S") + ".log");
    auto& fs = platform::systemFileSystem();
    const auto where = asked.getParentDirectory();

    // Elevated, the path is entered from the volume's root without
    // following a link: a user's link on the way would lead the log, made
    // with the rights of the whole machine, into a folder of theirs.
    if (auto opened = platform::isElevated() ? FileTree::openFromRoot (fs, where, FileTree::Missing::make, folder) : FileTree::openMakingMissing (fs, where, folder);
        ! opened.ok())
    {
        problem = "the log cannot be made in " + where.getFullPathName() + ": " + opened.message
                  + (opened.path.isNotEmpty() && opened.path != where.getFullPathName() ? " (" + opened.path + ")" : juce::String());
        return;
    }

    if (auto created = create (asked.getFileName()); ! created.ok())
    {
        problem = "the log " + asked.getFullPathName() + " cannot be made: " + created.message;
        return;
    }

    // A log the command line did not name, or not under the name it
    // gave, is named on the console, so that whoever ran it finds it.
    if (file != asked)
        std::ignore = platform::printToConsole ("Log: " + file.getFullPathName() + " (" + asked.getFileName() + " is taken)\n", false);
    else if (options.logFile == juce::File())
        std::ignore = platform::printToConsole ("Log: " + file.getFullPathName() + "\n", false);

    write (juce::String (identity::applicationName) + " " + identity::applicationVersion + ", carrying "
           + productDisplayName (identity::productNameLiteral) + " " + identity::productVersion);
    write ("System: " + platform::systemDescription());
    write ("Account: " + platform::accountDescription());
    write ("Program: " + programDescription());
    write ("Started: " + juce::Time::getCurrentTime().toISO8601 (true));
    write ("Command line: " + options.arguments);
}

RunLog::~RunLog() = default;

platform::FileResult RunLog::create (const juce::String& asked)
{
    auto& fs = platform::systemFileSystem();
    auto created = fs.createFile (folder, asked, out);

    // A log of the same name from an earlier run, as a deployment tool
    // names it every time, is replaced as every installer does it: by a
    // new file renamed over it, never written through. Only a plain file
    // of this account's (or, elevated, of the administrators'), with no
    // other name, is replaced.
    if (created.error == platform::FileError::alreadyExists && platform::isOwnFile (folder, asked)
         && platform::createReplacing (folder, asked, out, fs).ok())
    {
        file = folder.getPath().getChildFile (asked);
        return {};
    }

    // Anything else under the name (a link, a folder, someone else's
    // file) is never removed or written through: the next free name is
    // used instead.
    const juce::File named (folder.getPath().getChildFile (asked));

    if (created.error == platform::FileError::alreadyExists)
    {
        // Past the numbered names, which anyone may make first in a shared
        // folder, come names nobody can guess: no number of names another
        // account made stops the run.
        constexpr int numbered = 99, unpredictable = 16;
        juce::String used;
        created = platform::createUnderFreeName (numbered + unpredictable, [&named] (int attempt)
        {
            const auto part = attempt < numbered ? juce::String (attempt + 2)
                                                 : juce::String::toHexString ((juce::int64) platform::unpredictableNumber()).paddedLeft ('0', 16);
            return named.getFileNameWithoutExtension() + "-" + part + named.getFileExtension();
        }, [&] (const juce::String& candidate) { return fs.createFile (folder, candidate, out); }, used);

        if (created.ok())
            file = folder.getPath().getChildFile (used);
    }
    else if (created.ok())
    {
        file = named;
    }

    return created;
}

void RunLog::write (const juce::String& line)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (! isOpen())
        return;

    const auto text = (line + platform::lineEnding()).toStdString();
    std::ignore = platform::systemFileSystem().write (out, text.data(), text.size());
}

juce::String RunLog::programDescription()
{
    // Deployment tools run a copy from a cache of theirs, Apps & features
    // the kept manager: the log says which ran.
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    ProductRegistration::Product product;
    product.maker = identity::maker;
    product.name = productDisplayName (identity::productNameLiteral);
    return program.getFullPathName() + (program == ProductRegistration::keptProgram (product) ? " (the kept manager)" : "");
}

juce::String RunLog::originOf (FormatIndex format, const juce::File& installFolder) const
{
    if (switchFolders[format].isNotEmpty())
        return juce::String ("from /") + formatTable[format].folderSwitch;

    const bool isDefault = installFolder == platform::defaultInstallFolders()[format]
                            || (format == FormatIndex::vst2 && installFolder == SettingsFile::installFolderFromSetting (platform::vst2DefaultFolder()));
    return isDefault ? "the default" : "from the settings";
}

void RunLog::distrustedSettings (const juce::String& why)
{
    if (why.isNotEmpty())
        write ("Settings: not believed, the default folders are used instead: " + why);
}

InstallRun::Observer RunLog::observe (const InstallRun::Request& request)
{
    if (! isOpen())
        return {};

    for (auto format : allFormats)
    {
        if (! request.formats[format])
            continue;

        const auto& installFolder = request.folders[format];
        const auto found = detectInstallState (installFolder, request.productName, request.productVersion, format);
        const auto recorded = otherFolderHolding (request.recordedFolders[format], installFolder,
                                                  request.productName, request.productVersion, format);
        const bool elsewhere = recorded != juce::File();

        juce::String others;
        for (const auto& copy : otherCopies (installFolder, request.recordedFolders[format], request.hostFolders[format],
                                             request.productName, request.productVersion, format))
            others << "; " << otherCopySentence (format, copy, copy.folder.getFullPathName());

        write (juce::String (formatTable[format].name) + ": folder " + (installFolder == juce::File() ? "(none)" : installFolder.getFullPathName())
               + " (" + originOf (format, installFolder) + "); found " + installStateText (found) + (elsewhere ? "; a copy recorded in " + recorded.getFullPathName() : juce::String())
               + others + "; to " + (request.uninstall ? "remove" : "install " + request.productVersion)
               + (elsewhere ? (request.uninstall ? ", from both" : ", moving it") : juce::String()));
    }

    InstallRun::Observer observer;

    observer.formatStarted = [this] (FormatIndex format)
    {
        started[format] = juce::Time::getMillisecondCounterHiRes();
    };

    observer.progress = [this] (FormatIndex format, const Progress& progress)
    {
        // A wait is told once per file, not at every try.
        if (progress.phase != Phase::waiting || waitedFor[format] == progress.waitingFor)
            return;

        waitedFor[format] = progress.waitingFor;
        write (juce::String (formatTable[format].name) + ": waiting for a file in use: " + progress.waitingFor);
    };

    observer.registered = [this] (const ProductRegistration::Registration& registered)
    {
        for (const auto& step : registered.steps)
            write (step);
    };

    observer.formatFinished = [this, uninstall = request.uninstall] (FormatIndex format, const FormatOutcome& outcome)
    {
        const auto took = seconds (juce::Time::getMillisecondCounterHiRes() - started[format]);
        const juce::String name (formatTable[format].name);

        if (! outcome.succeeded)
            write (name + ": failed in " + took + ": " + outcome.reason + (outcome.detail.isNotEmpty() ? " (" + outcome.detail + ")" : juce::String()));
        else if (outcome.note.isNotEmpty())
            write (name + ": " + outcome.note + (uninstall ? juce::String() : "; /FORCE replaces it"));
        else if (outcome.atRestart == FormatOutcome::AtRestart::finishes)
            write (name + ": " + (uninstall ? "is removed" : "finishes") + " at the next restart (in use by " + outcome.holder() + "); scheduled in " + took);
        else
            write (name + ": " + (uninstall ? "removed" : "installed") + " in " + took
                   + (outcome.movedFrom.isNotEmpty() ? "; moved from " + outcome.movedFrom : juce::String())
                   + (outcome.leftBehind.isNotEmpty() ? "; the copy in " + outcome.leftBehind + " is still there" : juce::String())
                   + (outcome.atRestart == FormatOutcome::AtRestart::oldCopyGoes ? "; the copy in use by " + outcome.holder() + " goes at the next restart"
                                                                                 : juce::String()));

        for (const auto& copyFolder : outcome.removedCopies)
            write (name + ": the copy in " + copyFolder + " removed too");

        for (const auto& sentence : outcome.otherCopies)
            write (name + ": " + sentence + (uninstall ? " (left as it is: not surely the product's, or in a folder others may change)" : juce::String()));

        for (const auto& line : outcome.scheduled)
            write (name + ": " + line);
    };

    return observer;
}

void RunLog::finish (ExitCode code)
{
    // The last line stays exactly the code: scripts read it.
    write ("Ended: " + juce::Time::getCurrentTime().toISO8601 (true));
    write ("Exit code: " + juce::String ((int) code));
}

/*
 * Carries out a command line with no window and answers for it with an exit code. runWithoutWindow
 * loads the machine settings, lays the command line's folders over them and picks the formats. It
 * then runs InstallRun with the log's observer, keeps the chosen folders in the settings and
 * derives the code from the outcomes. The refuse functions do nothing to any folder: they print
 * the reason to the console, write it to the log when one opens, and return invalidParameters.
 */
#include "UnattendedRun.h"
#include "../install/InstallDetection.h"
#include "../install/SettingsFile.h"
#include "../platform/Platform.h"
#include <Identity.h>

namespace UnattendedRun
{
    // Formats are taken in allFormats order, and the first one that decides ends the loop. For
    // example, vst3 finishing at restart and then clap failing with diskFull gives diskFull, not
    // restartNeeded.
    ExitCode exitCodeFor (const InstallOutcomes& outcomes, const PerFormat<bool>& chosen)
    {
        bool restartNeeded = false;

        for (auto format : allFormats)
        {
            const auto& outcome = outcomes[format];

            // A chosen format the run never reached gives cancelled, even when an earlier format
            // already needed a restart.
            if (chosen[format] && ! outcome.processed)
                return ExitCode::cancelled;

            restartNeeded = restartNeeded || (outcome.processed && outcome.atRestart == FormatOutcome::AtRestart::finishes);

            // Formats that were not chosen and not processed, and those that succeeded, leave the
            // code open.
            if (! outcome.processed || outcome.succeeded)
                continue;

            switch (outcome.kind)
            {
                case FailureKind::busy:          return ExitCode::busy;
                case FailureKind::inUse:         return ExitCode::fileInUse;
                case FailureKind::diskFull:      return ExitCode::diskFull;
                case FailureKind::accessDenied:  return ExitCode::accessDenied;
                case FailureKind::damaged:       return ExitCode::damaged;
                case FailureKind::stopped:       return ExitCode::cancelled;
                // A failed outcome whose kind is none still counts as failed, not as success.
                case FailureKind::none:
                case FailureKind::other:         return ExitCode::failed;
            }
        }

        return restartNeeded ? ExitCode::restartNeeded : ExitCode::success;
    }

    // Folders come by value, so the caller's settings stay as loaded. Only formats the command
    // line names a folder for are replaced, read through the same conversion as a settings entry.
    PerFormat<juce::File> withChosenFolders (const CommandLine& options, PerFormat<juce::File> folders)
    {
        for (auto format : allFormats)
            if (options.folders[format].isNotEmpty())
                folders[format] = SettingsFile::installFolderFromSetting (options.folders[format]);

        return folders;
    }

    void keepChosenFolders (const CommandLine& options, const juce::File& settingsFolder, const InstallRun& run, RunLog& log)
    {
        const auto& request = run.getRequest();
        const auto outcomes = run.status().outcomes;

        for (auto format : allFormats)
        {
            const auto& outcome = outcomes[format];
            // Only a folder a successful install actually used is kept. A non-empty note, which
            // the log follows with "/FORCE replaces it", keeps nothing.
            if (options.folders[format].isEmpty() || request.uninstall || ! outcome.processed || ! outcome.succeeded || outcome.note.isNotEmpty())
                continue;

            // A folder that cannot be kept was still used for this run, so this is reported but
            // does not change the exit code.
            if (const auto kept = SettingsFile::writeFolderSetting (settingsFolder, formatTable[format].settingsAttribute, options.folders[format], request.folders); ! kept)
            {
                const auto line = juce::String (formatTable[format].name) + ": " + options.folders[format] + " was used for this run, but not kept in the settings: " + kept.why;
                log.write (line);
                std::ignore = platform::printToConsole (line + "\n", true);
            }
        }
    }

    PerFormat<bool> chosenOrPresentFormats (const ProductRegistration::Product& product, const PerFormat<juce::File>& folders)
    {
        const auto recorded = ProductRegistration::recordedFolders (product);
        auto present = ProductRegistration::chosenFormats (product);

        // A format counts as present when either the folder in use or the recorded folder holds
        // any state other than NotInstalled. An empty folder is skipped without a look.
        for (auto format : allFormats)
            for (const auto& folder : { folders[format], recorded[format] })
                if (folder != juce::File() && detectInstallState (folder, product.name, product.version, format).state != InstallState::NotInstalled)
                    present[format] = true;

        return present;
    }

    PerFormat<bool> formatsToActOn (const CommandLine& options, const PerFormat<bool>& present)
    {
        // When nothing was chosen before or found, the command line's formats are used, so a first
        // run still acts on something.
        if (options.formatsGiven || std::none_of (present.begin(), present.end(), [] (bool b) { return b; }))
            return options.formats;

        return present;
    }

    ProductRegistration::Product thisProduct()
    {
        return { identity::productCode, identity::maker, productDisplayName (identity::productNameLiteral), identity::productVersion,
                 identity::productPageUrl, juce::String ("mailto:") + identity::supportAddress, &platform::ProgramFile::running(), {} };
    }

    ExitCode runWithoutWindow (const CommandLine& options, RunLog& log, platform::FileSystem& fs)
    {
        const auto settings = SettingsFile::loadMachineSettings();
        log.distrustedSettings (settings.distrust);
        const auto folders = withChosenFolders (options, settings.installFolders);

        const auto product = thisProduct();
        const auto formats = formatsToActOn (options, chosenOrPresentFormats (product, folders));
        // The log's observer is taken before the run is made, because observe writes each format's
        // starting line as it is called.
        const auto request = InstallRun::Request::ofCarriedProduct (formats, folders, options.uninstall, options.force, product);
        InstallRun run (request, log.observe (request), fs);
        run.start();
        run.waitUntilFinished();

        // Folders are kept and their failures written before finish, so "Exit code" stays the
        // log's last line.
        keepChosenFolders (options, settings.folder, run, log);
        const auto code = exitCodeFor (run.status().outcomes, request.formats);
        log.finish (code);
        return code;
    }

    ExitCode refuse (const CommandLine& options)
    {
        // The console gets the message before the log is opened, so it is seen even when the log
        // cannot be made; write does nothing then.
        const auto message = "Invalid command line: " + options.error;
        std::ignore = platform::printToConsole (message + "\n", true);

        RunLog log (options);
        log.write (message);
        log.finish (ExitCode::invalidParameters);
        return ExitCode::invalidParameters;
    }

    bool needsSomeoneToSee (const CommandLine& options)
    {
        return options.mode != CommandLine::Mode::verySilent;
    }

    ExitCode refuseUnseen (const CommandLine& options, const juce::String& why)
    {
        juce::StringArray lines;
        if (options.error.isNotEmpty())
            lines.add ("Invalid command line: " + options.error);

        // Every line goes to the console as one block and to the log one line at a time.
        lines.add ("Nothing was done: no window would be seen (" + why + "); a run nobody watches takes /VERYSILENT");
        std::ignore = platform::printToConsole (lines.joinIntoString ("\n") + "\n", true);

        RunLog log (options);
        for (const auto& line : lines)
            log.write (line);

        log.finish (ExitCode::invalidParameters);
        return ExitCode::invalidParameters;
    }

    ExitCode refuse (const RunLog& log)
    {
        // The log is not open here, so the console is the only place the reason reaches.
        std::ignore = platform::printToConsole ("Nothing was done: " + log.getProblem() + "\n", true);
        return ExitCode::invalidParameters;
    }
}

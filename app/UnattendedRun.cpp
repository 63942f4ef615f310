#include "UnattendedRun.h"
#include "../install/InstallDetection.h"
#include "../install/SettingsFile.h"
#include "../platform/Platform.h"
#include <Identity.h>

namespace UnattendedRun
{
    ExitCode exitCodeFor (const InstallOutcomes& outcomes, const std::array<bool, numFormats>& chosen)
    {
        bool restartNeeded = false;

        for (size_t format = 0; format < outcomes.size(); ++format)
        {
            const auto& outcome = outcomes[format];

            if (chosen[format] && ! outcome.processed)
                return ExitCode::cancelled;

            restartNeeded = restartNeeded || (outcome.processed && outcome.atRestart == FormatOutcome::AtRestart::finishes);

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
                case FailureKind::none:
                case FailureKind::other:         return ExitCode::failed;
            }
        }

        return restartNeeded ? ExitCode::restartNeeded : ExitCode::success;
    }

    std::array<juce::File, numFormats> withChosenFolders (const CommandLine& options, std::array<juce::File, numFormats> folders)
    {
        for (size_t i = 0; i < folders.size(); ++i)
            if (options.folders[i].isNotEmpty())
                folders[i] = SettingsFile::installFolderFromSetting (options.folders[i]);

        return folders;
    }

    void keepChosenFolders (const CommandLine& options, const juce::File& settingsFolder, const InstallRun& run, RunLog& log)
    {
        const auto& request = run.getRequest();
        const auto outcomes = run.status().outcomes;

        for (size_t i = 0; i < options.folders.size(); ++i)
        {
            const auto& outcome = outcomes[i];
            if (options.folders[i].isEmpty() || request.uninstall || ! outcome.processed || ! outcome.succeeded || outcome.note.isNotEmpty())
                continue;

            if (const auto kept = SettingsFile::writeFolderSetting (settingsFolder, settingsAttributes[i], options.folders[i], request.folders); ! kept)
            {
                const auto line = juce::String (formatNames[i]) + ": " + options.folders[i] + " was used for this run, but not kept in the settings: " + kept.why;
                log.write (line);
                std::ignore = platform::printToConsole (line + "\n", true);
            }
        }
    }

    std::array<bool, numFormats> presentFormats (const ProductRegistration::Product& product, const std::array<juce::File, numFormats>& folders)
    {
        const auto recorded = ProductRegistration::recordedFolders (product);
        std::array<bool, numFormats> present {};

        for (int format = 0; format < numFormats; ++format)
            for (const auto& folder : { folders[(size_t) format], recorded[(size_t) format] })
                if (folder != juce::File() && detectInstallState (folder, product.name, product.version, format).state != InstallState::NotInstalled)
                    present[(size_t) format] = true;

        return present;
    }

    std::array<bool, numFormats> formatsToActOn (const CommandLine& options, const std::array<bool, numFormats>& present)
    {
        if (options.formatsGiven || std::none_of (present.begin(), present.end(), [] (bool b) { return b; }))
            return options.formats;

        return present;
    }

    ProductRegistration::Product thisProduct()
    {
        return { identity::productCode, identity::maker, productDisplayName (identity::productNameLiteral), identity::productVersion,
                 identity::productPageUrl, juce::String ("mailto:") + identity::supportAddress, &platform::HeldProgram::running() };
    }

    ExitCode runWithoutWindow (const CommandLine& options, RunLog& log, platform::FileSystem& fs)
    {
        const auto settings = SettingsFile::loadMachineSettings();
        log.distrustedSettings (settings.distrust);
        const auto folders = withChosenFolders (options, settings.installFolders);

        const auto product = thisProduct();
        const auto formats = formatsToActOn (options, presentFormats (product, folders));
        const auto request = InstallRun::Request::ofCarriedProduct (formats, folders, options.uninstall, options.force, product);
        InstallRun run (request, log.observe (request), fs);
        run.start();
        run.waitUntilFinished();

        keepChosenFolders (options, settings.folder, run, log);
        const auto code = exitCodeFor (run.status().outcomes, request.formats);
        log.finish (code);
        return code;
    }

    ExitCode refuse (const CommandLine& options)
    {
        const auto message = "Invalid command line: " + options.error;
        std::ignore = platform::printToConsole (message + "\n", true);

        RunLog log (options);
        log.write (message);
        log.finish (ExitCode::invalidParameters);
        return ExitCode::invalidParameters;
    }

    ExitCode refuse (const RunLog& log)
    {
        std::ignore = platform::printToConsole ("Nothing was done: " + log.getProblem() + "\n", true);
        return ExitCode::invalidParameters;
    }
}

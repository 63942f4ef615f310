#include "Application.h"
#include "UsageWindow.h"
#include "../ui/MainComponent.h"
#include "../platform/MessageWindowGuard.h"
#include "../platform/ProgramFile.h"
#include "../platform/TrustedFiles.h"
#include "../platform/Platform.h"
#include "../platform/WineRepaintPump.h"
#include <Identity.h>

const juce::String tsr_installerApplication::getApplicationName()    { return identity::applicationName; }
const juce::String tsr_installerApplication::getApplicationVersion() { return identity::applicationVersion; }
bool tsr_installerApplication::moreThanOneInstanceAllowed()          { return true; }

void tsr_installerApplication::initialise (const juce::String&)
{
    platform::ProgramFile::holdRunning();
    platform::enableRedirectionGuard();
    const auto options = parseCommandLine (getCommandLineParameterArray());

    // Where nobody would see a window (a deployment tool's session 0, or no
    // display at all), nothing that needs one is shown or waited on: the
    // answer comes at once. The usage goes to a console where there is one.
    if (UnattendedRun::needsSomeoneToSee (options))
    {
        if (const auto why = platform::whyNoWindowCanBeSeen(); why.isNotEmpty())
        {
            const bool usagePrinted = options.mode == CommandLine::Mode::help && options.error.isEmpty()
                                        && platform::printToConsole (commandLineUsage(), false);
            setApplicationReturnValue ((int) (usagePrinted ? ExitCode::success : UnattendedRun::refuseUnseen (options, why)));
            quit();
            return;
        }
    }

    // A refusal is said on the console and in the log; unless no window is
    // to be seen at all, a window says it too, for a program started from a
    // shortcut has no console.
    if (options.error.isNotEmpty())
    {
        setApplicationReturnValue ((int) UnattendedRun::refuse (options));

        if (options.mode == CommandLine::Mode::verySilent)
            quit();
        else
            showMessage ("Invalid command line: " + options.error, true);

        return;
    }

    if (options.mode == CommandLine::Mode::help)
    {
        if (platform::printToConsole (commandLineUsage(), false))
            quit();
        else
            showMessage ({}, true);

        return;
    }

    // The log comes first: a run that cannot keep the log asked for touches nothing.
    log = std::make_unique<RunLog> (options);

    if (log->getProblem().isNotEmpty())
    {
        setApplicationReturnValue ((int) UnattendedRun::refuse (*log));

        if (options.mode == CommandLine::Mode::verySilent)
            quit();
        else
            showMessage ("Nothing was done: " + log->getProblem(), false);

        return;
    }

    if (options.mode == CommandLine::Mode::verySilent)
    {
        setApplicationReturnValue ((int) UnattendedRun::runWithoutWindow (options, *log));
        quit();
        return;
    }

    platform::keepMessageWindowOnClose();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    wineRepaintPump = platform::makeWineRepaintPump();
    mainComponent()->registration = UnattendedRun::thisProduct();

    if (options.asksForWork())
        startFromCommandLine (options);
}

void tsr_installerApplication::startFromCommandLine (const CommandLine& options)
{
    auto* main = mainComponent();
    if (main == nullptr)
        return;

    log->distrustedSettings (main->getSettingsDistrust());

    // The folders chosen are used, and kept once a run has installed there.
    for (auto format : allFormats)
        if (options.folders[format].isNotEmpty())
            main->setInstallFolder (formatTable[format].settingsAttribute, options.folders[format]);

    main->observeRun = [this] (const InstallRun::Request& request) { return log->observe (request); };

    main->onRunFinished = [this, options, main] (const InstallRun& run)
    {
        UnattendedRun::keepChosenFolders (options, main->getSettingsFolder(), run, *log);
        const auto code = UnattendedRun::exitCodeFor (run.status().outcomes, run.getRequest().formats);
        log->finish (code);

        // Shown for a moment, then gone with the run's code, as a tool expects.
        if (options.mode == CommandLine::Mode::silent)
        {
            setApplicationReturnValue ((int) code);
            juce::Timer::callAfterDelay (3000, [] { juce::JUCEApplication::quit(); });
        }
    };

    noCancel = options.noCancel && options.mode == CommandLine::Mode::silent;
    main->closesByItself = options.mode == CommandLine::Mode::silent;

    if (options.mode == CommandLine::Mode::silent)
        main->startRun (UnattendedRun::formatsToActOn (options, UnattendedRun::chosenOrPresentFormats (UnattendedRun::thisProduct(), main->getInstallFolders())),
                        options.uninstall, options.force);
}

void tsr_installerApplication::showMessage (const juce::String& reason, bool withUsage)
{
    auto usage = commandLineUsageParts();
    if (! withUsage)
        usage.lines.clear();

    messageWindow = std::make_unique<UsageWindow> (getApplicationName() + " command line", reason, usage,
                                                   [] { juce::JUCEApplication::quit(); });
}

MainComponent* tsr_installerApplication::mainComponent() const
{
    return mainWindow != nullptr ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent()) : nullptr;
}

void tsr_installerApplication::shutdown()
{
    // Closing mid-run stops after the current format; the run then ends as
    // it would have, and its code says the user cancelled what was left.
    if (auto* main = mainComponent(); main != nullptr && main->isRunning())
    {
        main->stopRun();
        main->waitForInstallRun();

        const auto& status = main->getShownRunStatus();
        if (UnattendedRun::exitCodeFor (status.outcomes, main->getRunRequest().formats) == ExitCode::cancelled)
            setApplicationReturnValue ((int) ExitCode::cancelled);
    }

    wineRepaintPump = nullptr;
    messageWindow = nullptr;
    mainWindow = nullptr;
    log = nullptr;
}

void tsr_installerApplication::anotherInstanceStarted (const juce::String&)
{
}

void tsr_installerApplication::systemRequestedQuit()
{
    // /NOCANCEL: the run goes on to its end, and the window closes then.
    if (auto* main = mainComponent(); noCancel && main != nullptr && main->isRunning())
        return;

    quit();
}

//==============================================================================
tsr_installerApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel()
                          .findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (1.0);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);

    // Keys start on the main screen itself, and come back to it when the
    // system gives the window focus: the window would take focus otherwise,
    // and Tab from there reaches nothing. The first Tab reaches the first
    // control; no control holds focus unseen before that.
    setWantsKeyboardFocus (false);
    getContentComponent()->grabKeyboardFocus();
}

void tsr_installerApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

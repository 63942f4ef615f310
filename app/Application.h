#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "UnattendedRun.h"

class MainComponent;

/** The installer's process: one main window for the whole run, or none when
    the command line asks for an unattended install (see CommandLine.h).
    Any number of copies may run side by side. */
class tsr_installerApplication : public juce::JUCEApplication
{
public:
    tsr_installerApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** The square, resizable window whose content is the main component. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    /** The window's part of the command line: its folders, its log, and with
        /SILENT the run itself, closing the window when it is done. */
    void startFromCommandLine (const CommandLine&);

    MainComponent* mainComponent() const;

    /** Shows why the command line is not carried out (and the usage when
        asked), then quits with the code set, once the window is closed. */
    void showMessage (const juce::String& reason, bool withUsage);

    std::unique_ptr<RunLog> log;
    bool noCancel = false;      /**< /NOCANCEL: the window is not closed while a run goes on */
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<juce::DocumentWindow> messageWindow;
    std::unique_ptr<juce::Timer> wineRepaintPump;
};

// The product over its life on one machine: where each format went is
// remembered, so a new folder moves the copy and an uninstall finds it;
// an upgrade keeps the formats chosen; a copy that is not whole says so and
// is repaired; and the finished screen leads back to the tiles.

#include "TestEnvironment.h"
#include "LoggedRun.h"
#include "ScenarioDisk.h"
#include "FaultyFileSystem.h"
#include "../app/UnattendedRun.h"
#include "../install/Recovery.h"
#include "../platform/UninstallEntry.h"
#include "../ui/MainComponent.h"

namespace
{
    // Keeps only the state from detection, measured against version "3.3.0".
    InstallState stateIn (const juce::File& folder, FormatIndex format)
    {
        return detectInstallState (folder, productName, "3.3.0", format).state;
    }

    // The reference form of dynamic_cast throws std::bad_cast if the named button is not a
    // ScreenButton, so a wrong control fails loudly.
    ScreenButton& controlNamed (MainComponent& main, const char* name)
    {
        return dynamic_cast<ScreenButton&> (buttonNamed (main, name));
    }
}

TEST (ProductLife, AnInstallIntoAnotherFolderMovesTheCopyAndAnUninstallFindsItThere)
{
    IsolatedHome home;
    const auto log = home.root.getChildFile ("run.log");
    const auto first = home.root.getChildFile ("Common Files").getChildFile ("VST3");
    const auto studio = home.root.getChildFile ("Studio Plugins").getChildFile ("VST3");
    // Another maker's VST3 bundle placed in the first folder. It must stay put through the move,
    // which shows that only the product's own item is moved.
    const auto neighbour = first.getChildFile ("Other.vst3").getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile ("Other.vst3");
    writeBytes (neighbour, "another maker's plug-in");
    ASSERT_EQ (readBytes (neighbour), "another maker's plug-in");

    // The first install records its folder in the entry's VST3Folder value, and the later steps
    // rely on that record.
    ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3 /VST3DIR=\"" + first.getFullPathName() + "\"", log), ExitCode::success);
    EXPECT_EQ (entryValue ("VST3Folder"), first.getFullPathName());
    EXPECT_EQ (readBytes (neighbour), "another maker's plug-in");

    // Installing into studio must move the copy. The first folder then reads NotInstalled, and the
    // entry and the log both name the new folder and the old one.
    ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3 /VST3DIR=\"" + studio.getFullPathName() + "\"", log), ExitCode::success);
    EXPECT_EQ (stateIn (first, FormatIndex::vst3), InstallState::NotInstalled);
    EXPECT_EQ (stateIn (studio, FormatIndex::vst3), InstallState::Installed);
    EXPECT_EQ (readBytes (neighbour), "another maker's plug-in") << "only the product's own item moves";
    EXPECT_EQ (entryValue ("VST3Folder"), studio.getFullPathName());
    EXPECT_TRUE (log.loadFileAsString().contains ("VST3: installed in ")) << log.loadFileAsString();
    EXPECT_TRUE (log.loadFileAsString().contains ("; moved from " + first.getFullPathName())) << log.loadFileAsString();

    // The settings forgotten (reset by hand, or another tool's file): the
    // uninstall, looking in the default folder, still finds the copy where
    // the entry says it went.
    ASSERT_TRUE (home.settingsFile().deleteFile());
    {
        MainComponent main;
        main.registration = UnattendedRun::thisProduct();
        // With the settings gone, the tile judges the default folder, while the hint still points
        // to studio through the entry's record.
        EXPECT_EQ (controlNamed (main, "VST3").control.state(), "NOT INSTALLED") << "the tiles show today's folders";
        EXPECT_EQ (controlNamed (main, "VST3").control.hint(), "Select to install VST3 (the installed copy is in " + studio.getFullPathName() + ")");
    }

    // No folder is given on this command line, so the uninstall has to find studio through the
    // entry.
    ASSERT_EQ (runLogged ("/VERYSILENT /UNINSTALL", log), ExitCode::success);
    EXPECT_EQ (stateIn (studio, FormatIndex::vst3), InstallState::NotInstalled);
    EXPECT_EQ (stateIn (first, FormatIndex::vst3), InstallState::NotInstalled);
    EXPECT_FALSE (platform::hasUninstallEntry (UnattendedRun::thisProduct().code));
    EXPECT_TRUE (log.loadFileAsString().contains ("a copy recorded in " + studio.getFullPathName())) << log.loadFileAsString();
}

TEST (ProductLife, AMoveStoppedAtAnyCallLeavesAWholeCopyThatTheNextUninstallFinds)
{
    IsolatedHome home;
    const auto before = home.root.getChildFile ("before"), after = home.root.getChildFile ("after");
    const auto archive = smallArchive (FormatIndex::vst3, "v3.3.0.0.dll", false);

    // Requests an install into after while the entry still records before, so every install run
    // here is a move.
    const auto request = [&] (bool uninstall)
    {
        InstallRun::Request r;
        r.formats[FormatIndex::vst3] = true;
        r.folders[FormatIndex::vst3] = after;
        r.recordedFolders[FormatIndex::vst3] = before;
        r.productName = productName;
        r.productVersion = "3.3.0";
        r.uninstall = uninstall;
        r.archives[FormatIndex::vst3] = view (archive);
        return r;
    };

    // Runs one request to the end on the given file system and returns only the VST3 outcome.
    const auto run = [&] (bool uninstall, platform::FileSystem& fs)
    {
        InstallRun r (request (uninstall), {}, fs);
        r.start();
        r.waitUntilFinished();
        return r.status().outcomes[FormatIndex::vst3];
    };

    // A failed ASSERT inside this lambda returns only from the lambda, and the test goes on. Each
    // reset leaves a whole copy in before and nothing in after.
    const auto reset = [&]
    {
        before.deleteRecursively();
        after.deleteRecursively();
        ASSERT_TRUE (installFormat (before, productName, FormatIndex::vst3, view (archive)).succeeded);
    };

    reset();
    const auto whole = snapshotTree (before);
    FaultyFileSystem clean;
    const auto outcome = run (false, clean);
    ASSERT_TRUE (outcome.succeeded) << outcome.reason;
    EXPECT_EQ (outcome.movedFrom, before.getFullPathName());
    EXPECT_TRUE (snapshotTree (before).empty());
    EXPECT_EQ (snapshotTree (after), whole);
    // The clean run counts every file system call the move makes. For example, 12 calls means 12
    // runs below, each one cut at a different call.
    const auto steps = clean.calls.size();

    for (size_t step = 1; step <= steps; ++step)
    {
        SCOPED_TRACE ("stopped at call " + juce::String ((int) step) + " of " + juce::String ((int) steps));
        reset();
        FaultyFileSystem fs;
        fs.stopAt ((int) step);
        // Any outcome is acceptable here. Only what the folders hold after recovery matters.
        std::ignore = run (false, fs);

        // The next start: each folder is put right, and holds the whole
        // item or none; at least one of them holds it.
        for (const auto& folder : { before, after })
            EXPECT_TRUE (recoverInstallFolder (folder, productName, FormatIndex::vst3, platform::systemFileSystem(), 0));

        const auto inBefore = snapshotTree (before), inAfter = snapshotTree (after);
        EXPECT_TRUE (inBefore.empty() || inBefore == whole) << inBefore.size();
        EXPECT_TRUE (inAfter.empty() || inAfter == whole) << inAfter.size();
        EXPECT_FALSE (inBefore.empty() && inAfter.empty());

        // The entry still records the old folder when the run ended before
        // recording the new one: the uninstall looks in both.
        EXPECT_TRUE (run (true, platform::systemFileSystem()).succeeded);
        EXPECT_TRUE (snapshotTree (before).empty());
        EXPECT_TRUE (snapshotTree (after).empty());
    }
}

TEST (ProductLife, AnUpgradeWithoutComponentsActsOnTheFormatsInstalledOnly)
{
    IsolatedHome home;
    const auto log = home.root.getChildFile ("run.log");

    ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3,clap", log), ExitCode::success);
    // Without /COMPONENTS, the second run acts on VST3 and CLAP, which are already there. VST2
    // never appears in the log.
    ASSERT_EQ (runLogged ("/VERYSILENT", log), ExitCode::success);

    EXPECT_EQ (stateIn (home.defaultFolder (FormatIndex::vst3), FormatIndex::vst3), InstallState::Installed);
    EXPECT_EQ (stateIn (home.defaultFolder (FormatIndex::clap), FormatIndex::clap), InstallState::Installed);
    EXPECT_EQ (stateIn (home.defaultFolder (FormatIndex::vst2), FormatIndex::vst2), InstallState::NotInstalled);
    EXPECT_EQ (stateIn (home.defaultFolder (FormatIndex::aax), FormatIndex::aax), InstallState::NotInstalled);
    EXPECT_FALSE (log.loadFileAsString().contains ("VST2:")) << log.loadFileAsString();

    // What a run acts on: /COMPONENTS when given; without it, what is
    // there; with nothing there, all four.
    const auto options = [] (const char* text) { return parseCommandLine (juce::StringArray::fromTokens (text, true)); };
    // The fields follow the order VST3, VST2, CLAP, AAX, so vst3AndClap sets the first and third.
    const PerFormat<bool> none {}, vst3AndClap { true, false, true, false }, all { true, true, true, true };
    EXPECT_EQ (UnattendedRun::formatsToActOn (options ("/VERYSILENT"), vst3AndClap), vst3AndClap);
    EXPECT_EQ (UnattendedRun::formatsToActOn (options ("/VERYSILENT"), none), all);
    // /COMPONENTS overrides what is installed: only AAX, the fourth field, is acted on.
    EXPECT_EQ (UnattendedRun::formatsToActOn (options ("/VERYSILENT /COMPONENTS=aax"), vst3AndClap), (PerFormat<bool> { false, false, false, true }));
}

TEST (ProductLife, TheEntryTellsDeploymentToolsTheTruthAroundFailuresUpdatesAndRestarts)
{
    // The README's detection rule: the entry's DisplayVersion is there and
    // at least the product's. It must be met exactly when every format
    // chosen is current, in place or at the next restart, or a deployment
    // tool stops retrying a machine that lacks a format, or retries one for
    // good.
    const auto ruleIsMet = []
    {
        const auto version = entryValue ("DisplayVersion");
        // An empty DisplayVersion, or no entry at all, fails the rule. Otherwise the version must
        // compare at or above 3.3.0.
        return version.isNotEmpty() && compareVersions (version, "3.3.0") >= 0;
    };

    const auto installOlder = [] (const IsolatedHome& home, FormatIndex format)
    {
        const auto older = smallArchive (format, "v3.2.1.0.dll", true);
        EXPECT_TRUE (installFormat (home.defaultFolder (format), productName, format, view (older)).succeeded);
    };

    // One run on the machine, with the exit code and entry values expected right after it.
    struct Step
    {
        const char* name;
        std::function<ExitCode (const IsolatedHome&, const juce::File& log)> run;
        ExitCode code;
        const char* chosen;         /**< the entry's ChosenFormats; none: no entry */
        const char* version;        /**< its DisplayVersion; "": none */
        // Whether the detection rule must hold after this step.
        bool ruleMet;
    };

    // Each scenario's steps run in turn on one machine.
    const std::vector<std::pair<const char*, std::vector<Step>>> machines {
        { "a format that fails, then the same command again", {
            { "a first install, VST3's folder a file", [] (const IsolatedHome& home, const juce::File& log)
              {
                  // A file where the VST3 folder should be makes that format fail. Nothing is
                  // installed, so all four formats are chosen and recorded, but no DisplayVersion
                  // is written.
                  writeBytes (home.defaultFolder (FormatIndex::vst3), "in the way");
                  return runLogged ("/VERYSILENT", log);
              }, ExitCode::failed, "VST3, VST2, CLAP, AAX", "", false },
            { "the same command, the folder free", [] (const IsolatedHome& home, const juce::File& log)
              {
                  // With the path free, the same command finishes every chosen format, and
                  // DisplayVersion appears.
                  home.defaultFolder (FormatIndex::vst3).deleteFile();
                  return runLogged ("/VERYSILENT", log);
              }, ExitCode::success, "VST3, VST2, CLAP, AAX", "3.3.0", true },
            { "one format removed", [] (const IsolatedHome&, const juce::File& log) { return runLogged ("/VERYSILENT /UNINSTALL /COMPONENTS=aax", log); },
              ExitCode::success, "VST3, VST2, CLAP", "3.3.0", true },
            { "an upgrade adds it not again", [] (const IsolatedHome&, const juce::File& log) { return runLogged ("/VERYSILENT", log); },
              ExitCode::success, "VST3, VST2, CLAP", "3.3.0", true },
        } },
        { "a partial update", {
            { "3.2.1 in all four, by an earlier version", [&] (const IsolatedHome& home, const juce::File&)
              {
                  for (auto format : allFormats)
                      installOlder (home, format);

                  platform::UninstallEntry earlier;
                  earlier.text = { { "DisplayName", "Vantorix3" }, { "DisplayVersion", "3.2.1" } };
                  // Writes an entry the way an earlier version would, with only a name and version
                  // and no chosen formats.
                  return platform::writeUninstallEntry (UnattendedRun::thisProduct().code, earlier).ok() ? ExitCode::success : ExitCode::failed;
              }, ExitCode::success, nullptr, "3.2.1", false },
            { "VST3 alone updated", [] (const IsolatedHome&, const juce::File& log) { return runLogged ("/VERYSILENT /COMPONENTS=vst3", log); },
              ExitCode::success, "VST3, VST2, CLAP, AAX", "3.2.1.0", false },
            { "the rest", [] (const IsolatedHome&, const juce::File& log) { return runLogged ("/VERYSILENT", log); },
              ExitCode::success, "VST3, VST2, CLAP, AAX", "3.3.0", true },
        } },
    };

    // Each scenario gets its own isolated home. Its steps share that home in order, so each step
    // sees what the previous one left.
    for (const auto& [machine, steps] : machines)
    {
        SCOPED_TRACE (machine);
        IsolatedHome home;
        const auto log = home.root.getChildFile ("run.log");

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.name);
            EXPECT_EQ (step.run (home, log), step.code) << log.loadFileAsString();
            // A null chosen field skips the ChosenFormats check, for the step that wrote the entry
            // by hand.
            if (step.chosen != nullptr)
            {
                EXPECT_EQ (entryValue (ProductRegistration::chosenValueName), step.chosen);
            }

            EXPECT_EQ (entryValue ("DisplayVersion"), step.version);
            EXPECT_EQ (ruleIsMet(), step.ruleMet);
        }
    }

    // A held plug-in, updated and then removed: registered as the restart
    // leaves it, and so it stays after the restart.
    {
        IsolatedHome home;
        const auto log = home.root.getChildFile ("run.log");
        installOlder (home, FormatIndex::vst3);
        const auto binary = versionSourceFor (pluginItemFor (home.defaultFolder (FormatIndex::vst3), productName, FormatIndex::vst3),
                                              productName, FormatIndex::vst3);
        FaultyFileSystem fs;
        // With the VST3 binary held, the update cannot replace it now. The run ends with
        // restartNeeded, yet the entry already reports 3.3.0 and names VST3 as pending.
        fs.hold (binary, false);
        EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3", log, fs), ExitCode::restartNeeded);
        EXPECT_EQ (entryValue ("DisplayVersion"), "3.3.0");
        EXPECT_EQ (entryValue (ProductRegistration::pendingValueName), "3.3.0 at the next restart: VST3");
        EXPECT_TRUE (ruleIsMet());
        // The test expects an empty result from the simulated restart, and the rule still holds
        // afterwards.
        EXPECT_TRUE (fs.restart().isEmpty());
        EXPECT_TRUE (ruleIsMet());

        FaultyFileSystem again;
        again.hold (binary, false);
        // Uninstalling while the binary is held removes the entry at once, so the rule fails. The
        // copy is gone only after the restart.
        EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3 /UNINSTALL", log, again), ExitCode::restartNeeded);
        EXPECT_FALSE (platform::hasUninstallEntry (UnattendedRun::thisProduct().code));
        EXPECT_FALSE (ruleIsMet());
        EXPECT_TRUE (again.restart().isEmpty());
        EXPECT_EQ (stateIn (home.defaultFolder (FormatIndex::vst3), FormatIndex::vst3), InstallState::NotInstalled);
    }

    // A copy of the installer with a damaged archive of its own never
    // replaces the kept manager, whatever it installs.
    {
        IsolatedHome home;
        const auto log = home.root.getChildFile ("run.log");
        ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=clap", log), ExitCode::success);
        const auto kept = ProductRegistration::keptProgram (UnattendedRun::thisProduct());
        const auto keptAt = kept.getLastModificationTime();
        // The pause lets any rewrite of the kept manager show up as a later modification time.
        juce::Thread::sleep (20);

        juce::MemoryBlock damaged;
        damaged.append (archiveFor (FormatIndex::vst2).data, (size_t) archiveFor (FormatIndex::vst2).size);
        // Flips one byte a third of the way into a copy of the VST2 archive with XOR 0x5a, so only
        // VST2's archive is damaged.
        static_cast<char*> (damaged.getData())[damaged.getSize() / 3] ^= 0x5a;

        // Only CLAP is chosen, the third field, so the damaged VST2 archive is never installed.
        // Even so, the run must leave the kept manager alone.
        auto request = InstallRun::Request::ofCarriedProduct ({ false, false, true, false }, platform::defaultInstallFolders(),
                                                             false, false, UnattendedRun::thisProduct());
        // Redirects every format to the isolated home's default folders instead of the system
        // ones.
        request.folders = { home.defaultFolder (FormatIndex::vst3), home.defaultFolder (FormatIndex::vst2),
                            home.defaultFolder (FormatIndex::clap), home.defaultFolder (FormatIndex::aax) };
        request.archives[FormatIndex::vst2] = view (damaged);
        InstallRun run (request);
        run.start();
        run.waitUntilFinished();

        EXPECT_TRUE (run.status().outcomes[FormatIndex::clap].succeeded);
        const auto said = run.status().registered.steps.joinIntoString ("\n");
        EXPECT_TRUE (said.contains ("Kept manager: " + kept.getFullPathName() + " stays as it was, as this program is not whole (VST2: ")) << said;
        EXPECT_EQ (kept.getLastModificationTime(), keptAt);
        // The entry is still written and keeps a quiet uninstall command.
        EXPECT_NE (entryValue ("QuietUninstallString"), "");
    }
}

TEST (ProductLife, TheFinishedLineSaysWhereAMoveCameFromAndWhichFolderAnUninstallRemovedFrom)
{
    // VST3 installed in the default folder, then moved to a folder with a
    // 200-character path (150 on Windows): the line still says where from, the folders cut
    // in the middle. The settings then set back to the default, an
    // uninstall finds the copy where it went, and says that folder.
    IsolatedHome home;
    const auto first = home.defaultFolder (FormatIndex::vst3);
    // Windows keeps a whole path under 260 characters, the item's own names
    // in the bundle among them.
   #if JUCE_WINDOWS
    constexpr int length = 150;
   #else
    constexpr int length = 200;
   #endif
    auto moved = home.root;
    // Each segment adds 31 characters, 30 for the name and 1 for the separator. For example, a
    // 40-character root reaches 226 characters after six segments when length is 200.
    while (moved.getFullPathName().length() < length)
        moved = moved.getChildFile ("Studio Plugins and Instruments");

    // Each call builds a fresh component and points VST3 at the given folder. It clicks the tile
    // only when VST3 is not already selected, because clicking a selected tile would clear it.
    // Shift held makes the run an uninstall.
    const auto runWith = [] (const juce::File& folder, bool uninstall)
    {
        auto main = std::make_unique<MainComponent>();
        main->registration = UnattendedRun::thisProduct();
        main->setInstallFolder ("VST3_Path", folder.getFullPathName());
        if (! main->isSelected (FormatIndex::vst3))
            main->buttonClicked (&buttonNamed (*main, "VST3"));

        main->modifierKeysChanged (juce::ModifierKeys (uninstall ? juce::ModifierKeys::shiftModifier : 0));
        main->buttonClicked (&buttonNamed (*main, "INSTALL"));
        main->waitForInstallRun();
        EXPECT_TRUE (main->didInstallSucceed());
        return main->getHintLabel().getText();
    };

    runWith (first, false);
    const auto afterMove = runWith (moved, false);
    EXPECT_TRUE (afterMove.startsWith ("VST3 installed in ") && afterMove.contains (", moved from ")) << afterMove;
    EXPECT_EQ (stateIn (moved, FormatIndex::vst3), InstallState::Installed);

    // The uninstall points at the default folder, so the moved copy can only be found through the
    // entry.
    const auto afterUninstall = runWith (first, true);
    // Keeps only the first sentence, the one naming the folder.
    const auto said = afterUninstall.upToFirstOccurrenceOf (". ", false, false);
    EXPECT_TRUE (said.startsWith ("VST3 removed from ")) << afterUninstall;
    EXPECT_FALSE (said.contains (first.getFullPathName())) << afterUninstall;
    // The line must not name the default folder, and it must end with the last segment of the long
    // path, so the tail of the path is kept.
    EXPECT_TRUE (said.endsWith ("Instruments")) << afterUninstall;
    EXPECT_EQ (stateIn (moved, FormatIndex::vst3), InstallState::NotInstalled);
}

TEST (ProductLife, ABundleWithoutItsBinaryReadsDamagedStaysSelectedAndIsRepaired)
{
    IsolatedHome home;
    const auto log = home.root.getChildFile ("run.log");
    ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3,clap", log), ExitCode::success);

    const auto folder = home.defaultFolder (FormatIndex::vst3);
    const auto binary = versionSourceFor (pluginItemFor (folder, productName, FormatIndex::vst3), productName, FormatIndex::vst3);
    // Deletes the binary inside the bundle and leaves the bundle folder in place.
    ASSERT_TRUE (binary.deleteFile());

    {
        MainComponent main;
        // Detection reads the partial bundle as Damaged, and the tile stays selected so that a
        // plain run repairs it.
        EXPECT_EQ (main.detectInstallState (FormatIndex::vst3).state, InstallState::Damaged);
        EXPECT_TRUE (main.isSelected (FormatIndex::vst3));
        EXPECT_EQ (controlNamed (main, "VST3").control.state(), "DAMAGED");
        EXPECT_EQ (controlNamed (main, "VST3").control.hint(), "Select to repair VST3 with 3.3.0");
    }

    ASSERT_EQ (runLogged ("/VERYSILENT", log), ExitCode::success);
    // A plain run with no components still includes the damaged VST3 and reinstalls its binary.
    EXPECT_TRUE (log.loadFileAsString().contains ("; found DAMAGED; to install 3.3.0")) << log.loadFileAsString();
    EXPECT_TRUE (binary.existsAsFile());
    EXPECT_EQ (stateIn (folder, FormatIndex::vst3), InstallState::Installed);
}

TEST (ProductLife, TheFinishedScreensIconLeadsBackToTheTilesForAnotherRun)
{
    IsolatedHome home;
    MainComponent main;
    juce::StringArray announced;
    main.announce = [&announced] (const juce::String& text) { announced.add (text); };
    auto& again = buttonNamed (main, "AGAIN");

    main.buttonClicked (&buttonNamed (main, "VST3"));
    main.buttonClicked (&buttonNamed (main, "INSTALL"));
    main.waitForInstallRun();
    ASSERT_TRUE (main.didInstallSucceed());

    // Over the icon drawn in the middle of the run's area, and nothing else.
    EXPECT_TRUE (again.isVisible());
    // The AGAIN button must be centred within one pixel of (300, 282) and be more than 60 pixels
    // tall.
    EXPECT_NEAR (again.getBounds().getCentreX(), 300, 1);
    EXPECT_NEAR (again.getBounds().getCentreY(), 282, 1);
    EXPECT_GT (again.getHeight(), 60);
    EXPECT_EQ (controlNamed (main, "AGAIN").control.hint(), "Click to choose formats again");
    EXPECT_TRUE (main.getHintLabel().getText().endsWith (". Click the icon to change more.")) << main.getHintLabel().getText();
    EXPECT_FALSE (buttonNamed (main, "INSTALL").isVisible());

    // Clicking AGAIN leaves the finished screen: the icon hides, INSTALL returns, and the present
    // VST3 is selected again.
    main.buttonClicked (&again);
    EXPECT_FALSE (main.isInstallFinished());
    EXPECT_FALSE (again.isVisible());
    EXPECT_TRUE (buttonNamed (main, "INSTALL").isVisible());
    EXPECT_TRUE (main.isSelected (FormatIndex::vst3)) << "present formats are selected again, as at start";
    EXPECT_EQ (controlNamed (main, "VST3").control.state(), "v3.3.0.0 INSTALLED");
    EXPECT_EQ (main.getHintLabel().getText(), "1.3.0");
    EXPECT_EQ (announced[announced.size() - 1], "Choose the formats to install or uninstall");

    // VST3 is still selected, so this run installs CLAP and keeps VST3 installed.
    main.buttonClicked (&buttonNamed (main, "CLAP"));
    main.buttonClicked (&buttonNamed (main, "INSTALL"));
    main.waitForInstallRun();
    EXPECT_TRUE (main.didInstallSucceed());
    EXPECT_EQ (stateIn (home.defaultFolder (FormatIndex::vst3), FormatIndex::vst3), InstallState::Installed);
    EXPECT_EQ (stateIn (home.defaultFolder (FormatIndex::clap), FormatIndex::clap), InstallState::Installed);
}

/*
 * Checks the window's hint line: its resting text, what each button and tile says while hovered,
 * what is kept or cleared when a hover ends, and the finished line after a run. Hovering is played
 * by setting a named button's state and reading the hint label at once, on a MainComponent made
 * after a fresh IsolatedHome. Tile rows arrange the disk, and operations pending at the restart
 * through a FaultyFileSystem handed to the window, then change the disk again to show the hint is
 * worked out at each hover. Further cases name a stale copy where hosts look, and report a
 * settings file that cannot be read before and after a run.
 */
#include "TestEnvironment.h"
#include "FaultyFileSystem.h"
#include "ScenarioDisk.h"
#include "../app/UnattendedRun.h"
#include "../ui/MainComponent.h"
#include "../look/Palette.h"
#include "../platform/TrustedFiles.h"
#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    // The window reacts to a button entering its over state, so the label is read straight after
    // the state is set; the button is found by its name.
    juce::String hover (MainComponent& main, const juce::String& name)
    {
        buttonNamed (main, name).setState (juce::Button::buttonOver);
        return main.getHintLabel().getText();
    }

    // Returns the button to normal, the state that ends a hover; the tests use it to see whether
    // the line clears or goes back to what it held before.
    void leave (MainComponent& main, const juce::String& name)
    {
        buttonNamed (main, name).setState (juce::Button::buttonNormal);
    }
}

TEST (Hints, EveryButtonExplainsItself)
{
    // Each fixed button's name with the exact hint its hover must show.
    const std::pair<const char*, const char*> fixed[] = {
        { "EULA",     "Click to read End-User License Agreement" },
        { "MANUAL",   "Click to open product manual in your web browser" },
        { "WEBSITE",  "Click to open product page on the Tessarine website" },
        { "SUPPORT",  "Email and Discord support" },
        { "SETTINGS", "Click to set the install folder for each format" },
        { "CHANGES",  "Click to view release notes" },
        { "INSTALL",  "Click to install selected. Shift-click to uninstall selected" },
    };

    IsolatedHome home;
    MainComponent main;
    // Before any hover the line holds its resting text; once any hover ends it is empty, as the
    // loop checks for every button.
    EXPECT_EQ (main.getHintLabel().getText(), "1.3.0");

    for (auto [name, hint] : fixed)
    {
        EXPECT_EQ (hover (main, name), hint);
        leave (main, name);
        EXPECT_EQ (main.getHintLabel().getText(), "") << name;
    }

    // With shift held the INSTALL hint stays the same, because that one sentence already names
    // both the click and the shift-click.
    main.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (hover (main, "INSTALL"), "Click to install selected. Shift-click to uninstall selected");
}

TEST (Hints, ATilesHintSaysWhatAClickDoesInEveryStateAndFollowsTheDiskAtEachHover)
{
    // The one rule of a tile's hint, every branch: a present copy reads
    // "update" (a current one too), a newer one is named, a damaged one is
    // repaired, and what waits for the restart is said.
    struct Row
    {
        const char* name;
        // Sets up the disk, and optionally the pending list the window reads, before the window is
        // made.
        std::function<void (const IsolatedHome&, FaultyFileSystem&)> arrange;
        const char* hint;
    };

    // Installs a small VST3 built from the named fixture into the default folder; a failed ASSERT
    // here only leaves the lambda.
    const auto install = [] (const IsolatedHome& home, const char* fixture)
    {
        const auto archive = smallArchive (FormatIndex::vst3, fixture, false);
        ASSERT_TRUE (installFormat (home.defaultFolder (FormatIndex::vst3), productName, FormatIndex::vst3, view (archive)).succeeded);
    };

    // Schedules the held item to be renamed away to the temp folder and, with newCopy, a new copy
    // renamed into its place: the pair an update leaves for the restart, or just the first half
    // for a removal.
    const auto pendingOf = [] (const IsolatedHome& home, FaultyFileSystem& fs, bool newCopy)
    {
        const auto item = pluginItemFor (home.defaultFolder (FormatIndex::vst3), productName, FormatIndex::vst3);
        fs.pending.push_back ({ item, home.tempFolder().getChildFile ("old") });
        if (newCopy)
            fs.pending.push_back ({ home.tempFolder().getChildFile ("new"), item });
    };

    // A current copy and an older one both read as an update to 3.3.0; only a newer copy has its
    // own version named.
    const Row rows[] = {
        { "none there", [] (const IsolatedHome&, FaultyFileSystem&) {}, "Select to install VST3" },
        { "current", [&] (const IsolatedHome& home, FaultyFileSystem&) { install (home, "v3.3.0.0.dll"); }, "Select to update VST3 to 3.3.0" },
        { "older", [&] (const IsolatedHome& home, FaultyFileSystem&) { install (home, "v3.2.1.0.dll"); }, "Select to update VST3 to 3.3.0" },
        { "newer", [&] (const IsolatedHome& home, FaultyFileSystem&) { install (home, "v3.4.0.0.dll"); },
          "Select to replace the newer v3.4.0.0 of VST3 with 3.3.0" },
        { "damaged", [&] (const IsolatedHome& home, FaultyFileSystem&)
          {
              install (home, "v3.3.0.0.dll");
              // Deleting the file the version is read from leaves the item present but damaged,
              // which the hint offers to repair.
              versionSourceFor (pluginItemFor (home.defaultFolder (FormatIndex::vst3), productName, FormatIndex::vst3), productName, FormatIndex::vst3).deleteFile();
          }, "Select to repair VST3 with 3.3.0" },
        { "a new copy arriving at the restart", [&] (const IsolatedHome& home, FaultyFileSystem& fs) { install (home, "v3.2.1.0.dll"); pendingOf (home, fs, true); },
          "The new VST3 arrives at the next restart; select to install it again" },
        { "removed at the restart", [&] (const IsolatedHome& home, FaultyFileSystem& fs) { install (home, "v3.2.1.0.dll"); pendingOf (home, fs, false); },
          "VST3 is removed at the next restart; select to install 3.3.0 again" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        IsolatedHome home;
        FaultyFileSystem fs;
        row.arrange (home, fs);

        MainComponent main;
        // Without this the window would look only at the real disk and could not see fs.pending.
        main.setFileSystemForRuns (fs);
        EXPECT_EQ (hover (main, "VST3"), row.hint);
        leave (main, "VST3");

        // Removed by hand meanwhile: the next hover says so.
        pluginItemFor (home.defaultFolder (FormatIndex::vst3), productName, FormatIndex::vst3).deleteRecursively();
        // Emptying the pending list as well lets every row, the restart rows included, end in the
        // same not-installed state.
        fs.pending.clear();
        // The same window gives the new text, so the hint is not kept from the first hover.
        EXPECT_EQ (hover (main, "VST3"), "Select to install VST3");
    }
}

TEST (Hints, SelectAllKeepsTheLineAndPressingKeepsTheHint)
{
    IsolatedHome home;
    MainComponent main;

    hover (main, "EULA");
    leave (main, "EULA");
    // After EULA's hover ends the line is empty, and hovering SELECT_ALL sets no hint of its own:
    // the line stays as it was.
    EXPECT_EQ (hover (main, "SELECT_ALL"), "");                                 // stays as it was: empty

    hover (main, "CHANGES");
    // A press and the return to over must not clear the hint; SELECT_ALL then still leaves it
    // standing.
    buttonNamed (main, "CHANGES").setState (juce::Button::buttonDown);
    buttonNamed (main, "CHANGES").setState (juce::Button::buttonOver);
    EXPECT_EQ (main.getHintLabel().getText(), "Click to view release notes");
    EXPECT_EQ (hover (main, "SELECT_ALL"), "Click to view release notes");
}

TEST (Hints, ShiftAloneDecidesUninstall)
{
    IsolatedHome home;
    MainComponent main;
    using MK = juce::ModifierKeys;

    // Ctrl alone, alt alone, and shift with ctrl, alt or a mouse button are tried: only the shift
    // bit turns uninstall on.
    main.modifierKeysChanged (MK (MK::ctrlModifier));
    EXPECT_FALSE (main.isShiftHeld());
    main.modifierKeysChanged (MK (MK::ctrlModifier | MK::shiftModifier | MK::leftButtonModifier));
    EXPECT_TRUE (main.isShiftHeld());
    main.modifierKeysChanged (MK (MK::shiftModifier | MK::altModifier));
    EXPECT_TRUE (main.isShiftHeld());
    main.modifierKeysChanged (MK (MK::altModifier));
    EXPECT_FALSE (main.isShiftHeld());
}

TEST (Hints, AnotherCopyWhereHostsLookIsNamedAndAnUninstallRemovesItWhereItSafelyCan)
{
    // A stale copy of the product where hosts of its format look, left by a
    // beta, a portable copy or another installer: a host may load it instead
    // of the one the manager installs, so the tile, the log and the finished
    // line name it; an uninstall removes it where nobody but an
    // administrator can change the folder, and names it where others can.
    struct Row
    {
        const char* name;
        FormatIndex format;
        std::function<juce::File (IsolatedHome&, PerFormat<platform::FormatFolders>&)> plantWhere;
        // Picks the wording of the expected sentence: hosts load that copy first, or a host may
        // load either.
        bool loadedFirst;
    };

    const Row rows[] = {
        { "a per-user VST3 folder, which hosts read first", FormatIndex::vst3, [] (IsolatedHome& home, PerFormat<platform::FormatFolders>& folders)
          {
             #if JUCE_WINDOWS
              // The system's own per-user folder.
              juce::ignoreUnused (home);
              // On Windows the planted copy goes in the first folder of the system's own list for
              // VST3.
              return folders[FormatIndex::vst3].hostsLook.getFirst();
             #else
              const auto perUser = home.root.getChildFile ("per-user/VST3");
              // Put at the front of the list, the folder is the one hosts read first, as this
              // row's loadedFirst says.
              folders[FormatIndex::vst3].hostsLook.insert (0, perUser);
              return perUser;
             #endif
          }, true },
        { "a folder of CLAP_PATH", FormatIndex::clap, [] (IsolatedHome& home, PerFormat<platform::FormatFolders>& folders)
          {
              const auto path = home.root.getChildFile ("clap path");
              home.setVariable ("CLAP_PATH", path.getFullPathName());
              // The folders are read again once the variable is set, so the CLAP_PATH folder joins
              // those hosts look in.
              folders = platform::formatFolders();
              return path;
          }, false },
        { "a VST2 folder hosts are given (HKCU's VSTPluginsPath)", FormatIndex::vst2, [] (IsolatedHome& home, PerFormat<platform::FormatFolders>& folders)
          {
              const auto second = home.root.getChildFile ("second vst2");
             #if JUCE_WINDOWS
              juce::WindowsRegistry::setValue ("HKEY_CURRENT_USER\\SOFTWARE\\VST\\VSTPluginsPath", second.getFullPathName());
             #else
              // A colon-separated list: the default folder first, then the second folder the copy
              // goes in.
              home.setVariable ("VST_PATH", home.defaultFolder (FormatIndex::vst2).getFullPathName() + ":" + second.getFullPathName());
             #endif
              folders = platform::formatFolders();
              return second;
          }, false },
        { "a second common VST2 folder", FormatIndex::vst2, [] (IsolatedHome& home, PerFormat<platform::FormatFolders>& folders)
          {
             #if JUCE_WINDOWS
              // The system's own: %ProgramFiles%\VstPlugins.
              juce::ignoreUnused (home);
              // The entry second from the end of the system's VST2 list.
              const auto common = folders[FormatIndex::vst2].hostsLook.getReference (folders[FormatIndex::vst2].hostsLook.size() - 2);
              return common;
             #else
              const auto common = home.root.getChildFile ("usr/lib/vst");
              folders[FormatIndex::vst2].hostsLook.add (common);
              return common;
             #endif
          }, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        IsolatedHome home;
        auto folders = platform::formatFolders();
        const auto elsewhere = row.plantWhere (home, folders);
        // Removes the planted copy, and on Windows the registry value, even when an ASSERT below
        // ends the row early.
        const juce::ScopeGuard cleanUp { [&]
        {
            pluginItemFor (elsewhere, productName, row.format).deleteRecursively();
           #if JUCE_WINDOWS
            juce::WindowsRegistry::deleteValue ("HKEY_CURRENT_USER\\SOFTWARE\\VST\\VSTPluginsPath");
           #endif
        } };

        const auto older = smallArchive (row.format, "v3.2.1.0.dll", true);
        ASSERT_TRUE (installFormat (elsewhere, productName, row.format, view (older)).succeeded);
        // The one sentence expected in three places: the tile's hint, the log's found line and the
        // finished line.
        const auto sentence = juce::String (formatTable[row.format].name) + " 3.2.1 is also in " + elsewhere.getFullPathName()
                              + (row.loadedFirst ? ", and hosts load that one first" : "; a host may load either");
        const juce::String name (formatTable[row.format].name);

        // The tile, and so what a screen reader hears of it.
        MainComponent main;
        main.hostFolders = folders;
        main.registration = UnattendedRun::thisProduct();
        EXPECT_EQ (hover (main, name), "Select to install " + name + ". " + sentence);
        leave (main, name);

        // The log's found line.
        const auto logFile = home.root.getChildFile ("run.log");
        {
            // The block lets the log object go before its file is read below.
            const auto options = parseCommandLine (juce::StringArray::fromTokens ("/VERYSILENT /LOG=\"" + logFile.getFullPathName() + "\"", true));
            RunLog log (options);
            auto request = InstallRun::Request::ofCarriedProduct ({}, platform::defaultInstallFolders(), false, false, UnattendedRun::thisProduct());
            request.formats[row.format] = true;
            request.hostFolders = folders;
            // Only observing the request, with just this format chosen, writes the found line; no
            // install is run here.
            std::ignore = log.observe (request);
        }
        EXPECT_TRUE (logFile.loadFileAsString().contains ("; " + sentence + "; to install 3.3.0")) << logFile.loadFileAsString();

        // The finished line, in place of the way back to the tiles.
        main.buttonClicked (&buttonNamed (main, name));
        // Selects the tile, then installs; waitForInstallRun blocks until the run's outcome can be
        // checked.
        main.buttonClicked (&buttonNamed (main, "INSTALL"));
        main.waitForInstallRun();
        EXPECT_TRUE (main.didInstallSucceed());
        EXPECT_TRUE (main.getHintLabel().getText().endsWith (sentence + ".")) << main.getHintLabel().getText();

        // An uninstall: where others may change the folder, the copy is named
        // and left; where nobody may, it goes with the rest.
        for (const bool othersMayChange : { true, false })
        {
            FaultyFileSystem fs;
            // Marks only the planted copy's folder as changeable by others, the case where the
            // copy must be named and left.
            if (othersMayChange)
                fs.changeableByOthers.insert (elsewhere.getFullPathName());

            MainComponent again;
            again.hostFolders = folders;
            again.setFileSystemForRuns (fs);
            // The guard clicks only when needed, so the format is always selected before the
            // uninstall.
            if (! again.isSelected (row.format))
                again.buttonClicked (&buttonNamed (again, name));
            // Shift held turns the INSTALL click into an uninstall.
            again.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
            again.buttonClicked (&buttonNamed (again, "INSTALL"));
            again.waitForInstallRun();
            // Not elevated, the program is the user's, and their folders are theirs to clear.
            const bool left = othersMayChange || ! platform::isElevated();
            EXPECT_TRUE (again.didInstallSucceed());
            EXPECT_EQ (pluginItemFor (elsewhere, productName, row.format).exists(), left);
            EXPECT_TRUE (again.getHintLabel().getText().endsWith (left ? sentence + "."
                                                                       : "The copy of " + name + " in " + elsewhere.getFullPathName() + " was removed too."))
                << again.getHintLabel().getText();
        }
    }
}

TEST (Hints, SavedFoldersThatCannotBeReadAreSaidBeforeInstallAndAgainAfterTheRun)
{
    // A settings file that is there but cannot be used: a producer whose
    // saved VST3 folder was elsewhere would install into the default one
    // without knowing. The line says it at rest, in the update colour; a
    // hover still says what a button does; the finished line says it again.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File& settings)> spoil;
        const char* why;
    };

    // Each case spoils the settings file its own way and gives the reason the warning must name
    // after the path.
    const Case cases[] = {
        { "garbage", [] (const juce::File& f) { writeBytes (f, "\x01\x02 not a settings file"); return true; },
          ": it is not a settings file this program can read" },
       #if ! JUCE_WINDOWS
        { "unreadable", [] (const juce::File& f)
          {
              writeBytes (f, "<Plugin_Manager_Settings VST3_Path=\"/elsewhere\"/>");
              // With no permissions a non-root user cannot read the file; root could still read
              // it, so the case reports false and is skipped.
              return ::geteuid() != 0 && ::chmod (f.getFullPathName().toRawUTF8(), 0) == 0;
          }, ": " },
       #endif
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IsolatedHome home;
        if (! c.spoil (home.settingsFile()))
            continue;

        MainComponent main;
        const auto warning = main.getHintLabel().getText();
        // At rest the line opens with the path and reason and closes saying defaults are used, in
        // orange.
        EXPECT_TRUE (warning.startsWith ("Your saved folders cannot be read (" + home.settingsFile().getFullPathName() + c.why)) << warning;
        EXPECT_TRUE (warning.endsWith ("); installing to the default folders")) << warning;
        EXPECT_EQ (main.getHintLabel().findColour (juce::Label::textColourId), Palette::orange);

        EXPECT_EQ (hover (main, "EULA"), "Click to read End-User License Agreement");
        // A hover shows the button's own hint and drops the warning colour.
        EXPECT_NE (main.getHintLabel().findColour (juce::Label::textColourId), Palette::orange);
        leave (main, "EULA");
        // When the hover ends the warning comes back rather than an empty line.
        EXPECT_EQ (main.getHintLabel().getText(), warning);

        main.buttonClicked (&buttonNamed (main, "CLAP"));
        main.buttonClicked (&buttonNamed (main, "INSTALL"));
        main.waitForInstallRun();
        // The finished line repeats the warning, with a full stop after it, and CLAP still goes to
        // its default folder.
        EXPECT_TRUE (main.getHintLabel().getText().contains (warning + ".")) << main.getHintLabel().getText();
        EXPECT_TRUE (pluginItemFor (home.defaultFolder (FormatIndex::clap), productName, FormatIndex::clap).existsAsFile());

        home.settingsFile().setReadOnly (false);
    }
}

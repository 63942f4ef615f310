/*
 * Tests that drive MainComponent the way its buttons do, by calling buttonClicked with the button
 * found by name. Each test builds an IsolatedHome before the MainComponent, then checks
 * selections, hint text, opened links, visibility and the files a run leaves on disk. An INSTALL
 * click blocks until its run ends, so results can be read straight after it. The last test checks
 * compareVersions alone, with no window.
 */
#include "TestEnvironment.h"
#include "../ui/MainComponent.h"
#include "../platform/Platform.h"

namespace
{
    /** Clicks a button; a click on INSTALL waits for the run it starts. */
    void click (MainComponent& main, const juce::String& name)
    {
        // Calls the listener callback directly with the component's own button, so the click
        // reaches the same code a press would, with no mouse events.
        main.buttonClicked (&buttonNamed (main, name));

        // Only INSTALL starts a run. Waiting here lets the tests read outcomes and disk contents
        // without polling.
        if (name == "INSTALL")
            main.waitForInstallRun();
    }

    juce::File itemOf (const IsolatedHome& home, FormatIndex format)
    {
        // The item is the format's default folder plus "Vantorix3" and the extension from
        // formatTable; VST3 and AAX items are checked as folders, CLAP and VST2 items as files.
        return home.defaultFolder (format).getChildFile ("Vantorix3" + juce::String (formatTable[format].itemExtension));
    }
}

TEST (Actions, FormatTogglesAndSelectAll)
{
    IsolatedHome home;
    MainComponent main;

    click (main, "CLAP");
    EXPECT_TRUE (main.isSelected (FormatIndex::clap));
    // A second click on the same tile clears it again.
    click (main, "CLAP");
    EXPECT_FALSE (main.isSelected (FormatIndex::clap));

    click (main, "AAX");
    click (main, "SELECT_ALL");
    // SELECT_ALL twice still leaves every format selected, so it only ever selects and never
    // toggles back.
    click (main, "SELECT_ALL");
    for (auto format : allFormats)
        EXPECT_TRUE (main.isSelected (format)) << format;

    // A button acts by the entry it carries, not by its name: a stranger
    // named exactly as a tile, or nearly, changes nothing.
    for (auto* name : { "CLAP", "SELECT_ALL", "vst3", "" })
    {
        // These buttons were never added to main, so the handler must match the exact button, not
        // its name.
        juce::TextButton stranger;
        stranger.setName (name);
        main.buttonClicked (&stranger);
    }
    for (auto format : allFormats)
        EXPECT_TRUE (main.isSelected (format)) << format;
}

TEST (Actions, WebsiteAndManualOpenTheProductPage)
{
    IsolatedHome home;
    MainComponent main;
    juce::StringArray opened;
    // Replaces openUrl with a recorder, so no browser opens; returning true reports the open as
    // done.
    main.openUrl = [&opened] (const juce::URL& url) { opened.add (url.toString (true)); return true; };

    click (main, "WEBSITE");
    click (main, "MANUAL");
    EXPECT_EQ (opened, juce::StringArray ({ "https://www.tessarine.example/pages/free-and-legacy",
                                            "https://www.tessarine.example/pages/free-and-legacy" }));
}

TEST (Actions, InstallPutsTheSelectedFormatsOnDiskAndFinishes)
{
    IsolatedHome home;
    const auto userAax = itemOf (home, FormatIndex::aax).getChildFile ("Contents/x64/Vantorix3.aaxplugin");
    // A user's file inside the AAX bundle; AAX is deselected below, so the run must leave it byte
    // for byte.
    writeBytes (userAax, "an older copy the user keeps");

    MainComponent main;
    click (main, "AAX");                      // present, so selected at start: deselect it
    click (main, "VST3");
    click (main, "CLAP");
    click (main, "INSTALL");

    EXPECT_TRUE (main.isInstallFinished());
    EXPECT_TRUE (main.didInstallSucceed());
    EXPECT_TRUE (itemOf (home, FormatIndex::vst3).isDirectory());
    EXPECT_TRUE (itemOf (home, FormatIndex::clap).existsAsFile());
    EXPECT_FALSE (itemOf (home, FormatIndex::vst2).exists());
    EXPECT_EQ (snapshotTree (itemOf (home, FormatIndex::aax)).size(), 3u);
    EXPECT_EQ (readBytes (userAax), "an older copy the user keeps");

    const auto& outcomes = main.getInstallOutcomes();
    EXPECT_TRUE (outcomes[FormatIndex::vst3].processed && outcomes[FormatIndex::clap].processed);
    EXPECT_FALSE (outcomes[FormatIndex::vst2].processed || outcomes[FormatIndex::aax].processed);
    // A finished run clears every selection.
    for (auto format : allFormats)
        EXPECT_FALSE (main.isSelected (format));

    EXPECT_EQ (main.detectInstallState (FormatIndex::vst3).installedVersion, "3.3.0.0");
    EXPECT_EQ (installStateText (main.detectInstallState (FormatIndex::clap)), "v3.3.0.0 INSTALLED");
}

TEST (Actions, ShiftInstallRemovesExactlyTheSelectedItems)
{
    IsolatedHome home;
    for (auto format : allFormats)
        ASSERT_TRUE (installFormat (home.defaultFolder (format), "Vantorix3", format, archiveFor (format)).succeeded);
    // An unrelated plug-in beside the product's item proves that removal touches only that item.
    writeBytes (home.defaultFolder (FormatIndex::vst3).getChildFile ("Other.vst3"), "another plug-in");

    MainComponent main;                       // all four present, so all four start selected
    click (main, "VST2");                     // keep the VST2 copy
    // With Shift held, INSTALL removes instead of installing.
    main.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    click (main, "SELECT_ALL");               // selects only, even with Shift held
    // VST2 was deselected, then reselected by SELECT_ALL; this click clears it again, so VST2 is
    // kept.
    click (main, "VST2");
    click (main, "INSTALL");

    EXPECT_TRUE (main.didInstallSucceed());
    EXPECT_FALSE (itemOf (home, FormatIndex::vst3).exists());
    EXPECT_TRUE (itemOf (home, FormatIndex::vst2).existsAsFile());
    EXPECT_FALSE (itemOf (home, FormatIndex::clap).exists());
    EXPECT_FALSE (itemOf (home, FormatIndex::aax).exists());
    EXPECT_EQ (readBytes (home.defaultFolder (FormatIndex::vst3).getChildFile ("Other.vst3")), "another plug-in");
    home.defaultFolder (FormatIndex::vst3).getChildFile ("Other.vst3").deleteFile();    // on Windows a machine-wide folder
    for (auto format : allFormats)
        EXPECT_TRUE (home.defaultFolder (format).isDirectory()) << "the install folder itself stays";
}

TEST (Actions, NothingSelectedStartsNoRunAndSaysWhy)
{
    // Once green "SUCCESS!" with nothing done, and nothing more could be
    // installed until a restart.
    IsolatedHome home;
    MainComponent main;
    // The snapshot proves that a refused click writes nothing under the home.
    const auto before = snapshotTree (home.root);

    click (main, "INSTALL");
    EXPECT_FALSE (main.isRunning());
    EXPECT_FALSE (main.isInstallFinished());
    EXPECT_EQ (main.getHintLabel().getText(), "Select a format to install first");
    // INSTALL stays visible here, unlike after a finished run.
    EXPECT_TRUE (buttonNamed (main, "INSTALL").isVisible());
    EXPECT_EQ (snapshotTree (home.root), before);

    main.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    click (main, "INSTALL");
    EXPECT_EQ (main.getHintLabel().getText(), "Select a format to uninstall first");

    // And the next click, with a format chosen, still installs.
    main.modifierKeysChanged (juce::ModifierKeys());
    click (main, "CLAP");
    click (main, "INSTALL");
    EXPECT_TRUE (main.isInstallFinished());
    EXPECT_TRUE (itemOf (home, FormatIndex::clap).existsAsFile());
}

TEST (Actions, AFailedFormatIsReportedAndTheOthersStillRun)
{
    IsolatedHome home;
    MainComponent main;
    // A relative path gives VST3 no usable folder: its outcome is noFolder, and the run goes on to
    // the other formats.
    main.setInstallFolder ("VST3_Path", "Plugins/VST3");     // no usable folder
    click (main, "SELECT_ALL");
    click (main, "INSTALL");

    EXPECT_FALSE (main.didInstallSucceed());
    EXPECT_EQ (main.getInstallOutcomes()[FormatIndex::vst3].reason, InstallFailure::noFolder);
    EXPECT_TRUE (main.getInstallOutcomes()[FormatIndex::aax].succeeded);
    EXPECT_TRUE (itemOf (home, FormatIndex::aax).isDirectory());
}

TEST (Actions, AfterTheRunOnlyTheSixExtraButtonsTakeClicks)
{
    IsolatedHome home;
    MainComponent main;
    // Made visible so that getComponentAt hit-tests; an invisible component returns nullptr there.
    main.setVisible (true);
    click (main, "CLAP");
    click (main, "INSTALL");

    for (auto* name : { "VST3", "VST2", "CLAP", "AAX", "SELECT_ALL", "INSTALL" })
    {
        auto& b = buttonNamed (main, name);
        EXPECT_FALSE (b.isVisible()) << name;
        // A hidden button is skipped by the hit test, so the point falls through to main itself.
        EXPECT_EQ (main.getComponentAt (b.getBounds().getCentre()), &main) << name;
    }

    for (auto* name : { "EULA", "MANUAL", "WEBSITE", "SUPPORT", "SETTINGS", "CHANGES" })
    {
        auto& b = buttonNamed (main, name);
        EXPECT_TRUE (b.isVisible()) << name;
        EXPECT_EQ (main.getComponentAt (b.getBounds().getCentre()), &b) << name;
    }
}

//==============================================================================
// A copy newer than the one carried is never replaced by the click that
// updates everything else; selected on purpose, it is.
TEST (Actions, ANewerCopyIsReplacedOnlyWhenSelectedOnPurpose)
{
    const struct { const char* fixture; bool startsSelected; const char* hint; } cases[] = {
        { "v10.0.0.0.dll", false, "Select to replace the newer v10.0.0.0 of CLAP with 3.3.0" },
        { "v3.4.0.0.dll",  false, "Select to replace the newer v3.4.0.0 of CLAP with 3.3.0" },
        { "v3.3.0.0.dll",  true,  "Select to update CLAP to 3.3.0" },
        { "v3.2.1.0.dll",  true,  "Select to update CLAP to 3.3.0" },
        { "no-version.dll", true, "Select to update CLAP to 3.3.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        IsolatedHome home;
        const auto item = itemOf (home, FormatIndex::clap);
        // The fixture's bytes go to the CLAP item path, so detection reads its version resource.
        writeBytes (item, readBytes (versionFixture (c.fixture)));
        const auto before = readBytes (item);

        {
            MainComponent main;
            EXPECT_EQ (main.isSelected (FormatIndex::clap), c.startsSelected);
            // The hover state shows the tile's hint in the hint label.
            buttonNamed (main, "CLAP").setState (juce::Button::buttonOver);
            EXPECT_EQ (main.getHintLabel().getText(), c.hint);
            EXPECT_EQ (installStateText (main.detectInstallState (FormatIndex::clap)).contains ("INSTALLED"), juce::String (c.fixture) != "v3.2.1.0.dll");
            buttonNamed (main, "CLAP").setState (juce::Button::buttonNormal);

            click (main, "INSTALL");     // right after start
            EXPECT_TRUE (main.didInstallSucceed());
        }

        // A copy selected at start was replaced by that first INSTALL and now reads 3.3.0.0.
        if (c.startsSelected)
        {
            EXPECT_EQ (platform::fileVersion (item), "3.3.0.0");
            continue;
        }

        EXPECT_TRUE (readBytes (item) == before) << "the newer copy was touched";

        // A fresh component starts with the newer copy unselected, so this click selects it: the
        // deliberate choice that allows replacing it.
        MainComponent again;
        click (again, "CLAP");           // on purpose
        click (again, "INSTALL");
        EXPECT_TRUE (again.didInstallSucceed());
        EXPECT_EQ (platform::fileVersion (item), "3.3.0.0");
    }
}

TEST (Actions, VersionsCompareByTheirNumbers)
{
    // Parts compare as numbers: missing trailing parts count as zero, "03" equals "3", "3.10"
    // beats "3.9", and "3.3.0-beta" ranks above "3.3.0".
    const std::tuple<const char*, const char*, int> cases[] = {
        { "3.3.0.0", "3.3.0", 0 }, { "3.3.0", "3.3.0.0", 0 }, { "3.3.0.1", "3.3.0", 1 },
        { "3.10.0.0", "3.9.0", 1 }, { "3.2.9.0", "3.3.0", -1 }, { "10.0.0.0", "9.9.9", 1 },
        { "03.3.0.0", "3.3.0", 0 }, { "3.3.0-beta", "3.3.0", 1 },
    };

    for (const auto& [a, b, expected] : cases)
    {
        const auto result = compareVersions (a, b);
        // Maps any result to -1, 0 or 1, so compareVersions may return any magnitude; only its
        // sign is checked.
        EXPECT_EQ ((result > 0) - (result < 0), expected) << a << " vs " << b;
    }
}

/*
 * Checks how detectInstallState classifies a plug-in item in a folder, and how installStateText
 * words the result. A table of cases builds real folders through prepare. It places a version
 * fixture, a cut-short or fake binary, an empty bundle, or the wrong kind of item where
 * pluginItemFor and versionSourceFor say the item and its binary belong. State and text are then
 * compared against the carried version. Two more tests inject a counting reader to show that
 * absent folders are never read, and plant pipes and links through the host shell, running
 * detection on its own thread under a deadline so that a blocked read fails instead of hanging.
 */
#include "TestEnvironment.h"
#include "LinkPlanting.h"
#include "../install/InstallDetection.h"
#include "../platform/Platform.h"
#include <future>

namespace
{
    // Each value names one way of laying out the folder before detection; prepare turns it into
    // files.
    enum class Setup { nothing, emptyBundle, moduleWithoutVersion, module, plainFileAsBundle, folderAsDll, otherItemOnly, cutShort, notAnImage };

    struct DetectionCase
    {
        const char* name;
        FormatIndex format;
        Setup setup;
        const char* fixture;          // the version fixture placed as the binary
        // The version the program carries, compared with the one read from the binary.
        const char* carriedVersion;
        InstallState state;
        // The exact text installStateText must give; a version appears in it only when one was
        // read.
        const char* text;
    };

    // Versions compare part by part as numbers: "3.10 against 3.9" is installed and "3.9 against
    // 3.10" needs an update, which a plain string comparison would reverse. A module without a
    // version counts as installed with no number shown. A binary cut short, or a file that merely
    // starts with MZ, is damaged.
    const DetectionCase detectionCases[] = {
        { "absent",                   FormatIndex::vst3, Setup::nothing,              nullptr,         "3.3.0", InstallState::NotInstalled, "NOT INSTALLED" },
        { "VST3 bundle, no module",   FormatIndex::vst3, Setup::emptyBundle,          nullptr,         "3.3.0", InstallState::Damaged,      "DAMAGED" },
        { "AAX bundle, no module",    FormatIndex::aax,  Setup::emptyBundle,          nullptr,         "3.3.0", InstallState::Damaged,      "DAMAGED" },
        { "module without version",   FormatIndex::vst3, Setup::moduleWithoutVersion, "no-version.dll", "3.3.0", InstallState::Installed,   "INSTALLED" },
        { "older VST3",               FormatIndex::vst3, Setup::module,               "v3.2.1.0.dll",  "3.3.0", InstallState::NeedsUpdate,  "v3.2.1.0 NEEDS UPDATE" },
        { "current AAX",              FormatIndex::aax,  Setup::module,               "v3.3.0.0.dll",  "3.3.0", InstallState::Installed,    "v3.3.0.0 INSTALLED" },
        { "newer CLAP",               FormatIndex::clap, Setup::module,               "v3.4.0.0.dll",  "3.3.0", InstallState::Installed,    "v3.4.0.0 INSTALLED" },
        { "3.10 against 3.9",         FormatIndex::vst2, Setup::module,               "v3.10.0.0.dll", "3.9.0", InstallState::Installed,    "v3.10.0.0 INSTALLED" },
        { "3.9 against 3.10",         FormatIndex::vst2, Setup::module,               "v3.9.0.0-pe32.dll", "3.10.0", InstallState::NeedsUpdate, "v3.9.0.0 NEEDS UPDATE" },
        { "plain file as VST3",       FormatIndex::vst3, Setup::plainFileAsBundle,    nullptr,         "3.3.0", InstallState::Damaged,      "DAMAGED" },
        { "folder as VST2",           FormatIndex::vst2, Setup::folderAsDll,          nullptr,         "3.3.0", InstallState::Damaged,      "DAMAGED" },
        { "VST3 binary cut short",    FormatIndex::vst3, Setup::cutShort,             "v3.2.1.0.dll",  "3.3.0", InstallState::Damaged,      "DAMAGED" },
        { "CLAP that is no image",    FormatIndex::clap, Setup::notAnImage,           nullptr,         "3.3.0", InstallState::Damaged,      "DAMAGED" },
        { "another product only",    FormatIndex::clap, Setup::otherItemOnly,        nullptr,         "3.3.0", InstallState::NotInstalled, "NOT INSTALLED" },
    };

    void prepare (const juce::File& folder, const DetectionCase& c)
    {
        // item is the path the plug-in occupies in the folder, and source is where the binary's
        // bytes are written; both depend on the format.
        const auto item = pluginItemFor (folder, "Vantorix3", c.format);
        const auto source = versionSourceFor (item, "Vantorix3", c.format);

        switch (c.setup)
        {
            // The folder exists but holds nothing, unlike the NoFolder test where it is missing.
            case Setup::nothing:              folder.createDirectory(); break;
            case Setup::emptyBundle:          item.getChildFile ("Contents").createDirectory(); break;
            // A regular file stands where the format expects a bundle folder.
            case Setup::plainFileAsBundle:    writeBytes (item, "not a bundle"); break;
            // A folder stands where VST2 expects a single file; createDirectory also makes the
            // plug-ins folder on the way.
            case Setup::folderAsDll:          item.createDirectory(); break;
            // A valid binary under another name: only the named item counts, so the case is not
            // installed.
            case Setup::otherItemOnly:        writeBytes (folder.getChildFile ("Other.clap"), readBytes (versionFixture ("v3.3.0.0.dll"))); break;
            case Setup::notAnImage:           writeBytes (source, "MZ, but no more than that"); break;
            // Keeps only the first 0x300 (768) bytes of a real binary, which are enough to start
            // like one but leave it damaged.
            case Setup::cutShort:             writeBytes (source, readBytes (versionFixture (c.fixture)).substr (0, 0x300)); break;
            // Both write the named fixture whole; they differ only in which fixture the case
            // names.
            case Setup::moduleWithoutVersion:
            case Setup::module:               writeBytes (source, readBytes (versionFixture (c.fixture))); break;
        }
    }
}

TEST (InstallDetection, StatesAndTextsOnRealFolders)
{
    for (const auto& c : detectionCases)
    {
        IsolatedHome home;
        const auto folder = home.root.getChildFile ("plugins");
        prepare (folder, c);

        // Uses the default binary reader; the next test passes its own.
        const auto detected = detectInstallState (folder, "Vantorix3", c.carriedVersion, c.format);
        EXPECT_EQ (detected.state, c.state) << c.name;
        EXPECT_EQ (installStateText (detected), c.text) << c.name;
    }
}

TEST (InstallDetection, NoFolderOrMissingFolderIsNotInstalled)
{
    IsolatedHome home;
    int reads = 0;
    const BinaryReader countingReader = [&reads] (const platform::Folder&, const juce::String&) { ++reads; return platform::BinaryReading { true, "3.3.0.0" }; };

    // An empty File, meaning no folder was set, and a path that does not exist must both come out
    // as not installed, with no version.
    for (const auto& folder : { juce::File(), home.root.getChildFile ("missing") })
    {
        const auto detected = detectInstallState (folder, "Vantorix3", "3.3.0", FormatIndex::vst3, countingReader);
        EXPECT_EQ (detected.state, InstallState::NotInstalled);
        EXPECT_TRUE (detected.installedVersion.isEmpty());
    }

    EXPECT_EQ (reads, 0);   // an absent item has no version to read
}

TEST (InstallDetection, WhatAnotherUserPlantsIsNeitherFollowedNorWaitedOn)
{
    if (! LinkPlanting::canPlantLinks())
        GTEST_SKIP() << "links and pipes cannot be planted here";

    // Wraps host paths in single quotes for the shell commands below.
    const auto quote = [] (const juce::File& f) { return "'" + LinkPlanting::hostPath (f) + "'"; };

    struct Planted
    {
        const char* name;
        FormatIndex format;
        std::function<void (const juce::File& item, const juce::File& elsewhere)> plant;
    };

    const Planted cases[] = {
        // Opening a pipe for reading waits for a writer that never comes.
        { "a pipe named as the VST2 item", FormatIndex::vst2,
          [&] (const juce::File& item, const juce::File&) { LinkPlanting::runHostShell ("mkfifo " + quote (item)); } },
        { "a pipe as the VST3 binary", FormatIndex::vst3,
          [&] (const juce::File& item, const juce::File&)
          {
              // The binary's folder is made first, so that mkfifo can put the pipe where the VST3
              // binary goes.
              item.getChildFile ("Contents/x86_64-win").createDirectory();
              LinkPlanting::runHostShell ("mkfifo " + quote (item.getChildFile ("Contents/x86_64-win/Vantorix3.vst3")));
          } },
        // A link leads to a binary of another's choosing, a newer one here.
        { "a link as the CLAP item", FormatIndex::clap,
          [] (const juce::File& item, const juce::File& elsewhere)
          {
              writeBytes (elsewhere.getChildFile ("any.clap"), readBytes (versionFixture ("v3.4.0.0.dll")));
              // The item itself becomes a link to a newer binary elsewhere; following the link
              // would read that binary's version.
              LinkPlanting::swapForLink (item, elsewhere.getChildFile ("any.clap"));
          } },
        { "a link as the AAX bundle's Contents", FormatIndex::aax,
          [] (const juce::File& item, const juce::File& elsewhere)
          {
              writeBytes (elsewhere.getChildFile ("x64/Vantorix3.aaxplugin"), readBytes (versionFixture ("v3.4.0.0.dll")));
              item.createDirectory();
              // Only Contents is a link, and it points at a folder holding a newer AAX binary.
              LinkPlanting::swapForLink (item.getChildFile ("Contents"), elsewhere);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IsolatedHome home;
        const auto folder = home.root.getChildFile ("plugins");
        const auto item = pluginItemFor (folder, "Vantorix3", c.format);
        folder.createDirectory();
        c.plant (item, home.root.getChildFile ("elsewhere"));

        // Detection runs on its own thread so the test can give up after ten seconds instead of
        // hanging along with it.
        auto detection = std::async (std::launch::async, [&] { return detectInstallState (folder, "Vantorix3", "3.3.0", c.format); });

        if (detection.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "detection waited on what was planted";
            // A writer lets a reader stuck on a pipe go.
            LinkPlanting::runHostShell ("for p in $(find " + quote (folder) + " -type p); do echo > \"$p\" & done");
        }

        const auto detected = detection.get();
        // Planted items still count as present, but no version is read through them: the result is
        // installed with an empty version.
        EXPECT_EQ (detected.state, InstallState::Installed);
        EXPECT_EQ (detected.installedVersion, "");
        // Removal goes through the host shell, the same route that planted the links and pipes.
        LinkPlanting::runHostShell ("rm -rf " + quote (folder) + " " + quote (home.root.getChildFile ("elsewhere")));
    }
}

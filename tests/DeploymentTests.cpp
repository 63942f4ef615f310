// The command line a deployment tool uses: what it accepts and refuses, the
// exit codes it leads to, and that its folders are kept as the settings
// panel keeps a choice. The run is the window's; here it is carried out in
// this process as the program does for /VERYSILENT.

#include "TestEnvironment.h"
#include "FaultyFileSystem.h"
#include "LoggedRun.h"
#include "LinkPlanting.h"
#include "../app/UnattendedRun.h"
#include "../app/UsageWindow.h"
#include "../install/SettingsFile.h"
#include "../panels/panel_settings.h"
#include "../platform/InstallLock.h"
#include "../platform/PendingOperations.h"
#include "../platform/Platform.h"
#include "../platform/UninstallEntry.h"
#include <Identity.h>
#include <atomic>
#include <thread>

#if JUCE_WINDOWS
 #include "../platform/WindowsFiles.h"
#else
 #include <unistd.h>
#endif

namespace
{
    CommandLine parse (const juce::String& text)
    {
        return parseCommandLine (juce::StringArray::fromTokens (text, true));
    }

    juce::File itemOf (const IsolatedHome& home, FormatIndex format)
    {
        return pluginItemFor (home.defaultFolder (format), "Vantorix3", format);
    }

    ExitCode runQuietly (const juce::String& text)
    {
        const auto options = parse (text);
        EXPECT_TRUE (options.error.isEmpty()) << options.error;
        RunLog log (options);
        return UnattendedRun::runWithoutWindow (options, log);
    }

    /** Another copy of the program at work in a format's default folder:
        the folder's lock is held until this goes. */
    struct AnotherCopyAtWork
    {
        AnotherCopyAtWork (const IsolatedHome& home, FormatIndex format)
        {
            const auto folder = home.defaultFolder (format);
            folder.createDirectory();
            EXPECT_TRUE (platform::systemFileSystem().openFolder (folder, opened).ok());
            lock = std::make_unique<platform::InstallLock> (opened);
            EXPECT_TRUE (lock->enter (0).ok());
        }

        platform::Folder opened;
        std::unique_ptr<platform::InstallLock> lock;
    };
}

TEST (Deployment, SwitchesAreReadAsAdministratorsWriteThemAndAnythingElseIsRefused)
{
    IsolatedHome home;
    const auto folder = home.root.getChildFile ("my plug-ins").getFullPathName();

    // No switches, and words without a slash or dash: the window, as always.
    for (const auto* plain : { "", "word", "two words", "silently" })
    {
        const auto options = parse (plain);
        EXPECT_FALSE (options.asksForWork()) << plain;
        EXPECT_TRUE (options.error.isEmpty()) << plain;
    }

    auto options = parse ("/verysilent -Components=\"VST3,clap\" /VST3DIR=\"" + folder + "\" /Log /FORCE /SuppressMsgBoxes /NORESTART");
    EXPECT_TRUE (options.error.isEmpty()) << options.error;
    EXPECT_EQ (options.mode, CommandLine::Mode::verySilent);
    EXPECT_EQ (options.formats, (PerFormat<bool> { true, false, true, false }));
    EXPECT_EQ (options.folders[FormatIndex::vst3], folder);
    EXPECT_TRUE (options.log && options.force && ! options.uninstall);
    EXPECT_EQ (options.logFile, juce::File());

    options = parse ("/SILENT /UNINSTALL /LOG=\"" + home.root.getChildFile ("run.log").getFullPathName() + "\"");
    EXPECT_EQ (options.mode, CommandLine::Mode::silent);
    EXPECT_EQ (options.formats, (PerFormat<bool> { true, true, true, true }));
    EXPECT_EQ (options.logFile, home.root.getChildFile ("run.log"));
    EXPECT_EQ (parse ("/?").mode, CommandLine::Mode::help);
    EXPECT_EQ (parse ("-help").mode, CommandLine::Mode::help);

    // Inno Setup's everyday switches, as administrators paste them: taken
    // where they mean something here; with /NOCANCEL, /SILENT's window stays
    // until the run is done. Empty items of a list are passed over, and a
    // log's name alone is in the folder the program was started in.
    options = parse ("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /NOICONS /NOCANCEL /CLOSEAPPLICATIONS /NOCLOSEAPPLICATIONS "
                     "/FORCECLOSEAPPLICATIONS /RESTARTAPPLICATIONS /NORESTARTAPPLICATIONS /ALLUSERS /COMPONENTS=vst3, /LOG=install.log");
    EXPECT_TRUE (options.error.isEmpty()) << options.error;
    EXPECT_TRUE (options.noCancel);
    EXPECT_EQ (options.formats, (PerFormat<bool> { true, false, false, false }));
    EXPECT_EQ (options.logFile, juce::File::getCurrentWorkingDirectory().getChildFile ("install.log"));

    const std::pair<const char*, const char*> refused[] = {
        { "/INSTALLDIR=C:\\x", "unknown switch" },
        { "/COMPONENTS=vst3,au", "unknown format \"au\"" },
        { "/COMPONENTS=", "needs a value" },
        { "/COMPONENTS=,", "needs a value" },
        { "/COMPONENTS", "needs a value" },
        { "/VST3DIR=plugins/vst3", "needs a full path" },
        { "/CLAPDIR=", "needs a value" },
        { "/FORCE=yes", "takes no value" },
        { "/SP-=1", "takes no value" },
        // Other installers' switches, with what to use instead.
        { "/DIR=C:\\Plugins", "/DIR is not taken here: folders are per format: /VST3DIR=" },
        { "/CURRENTUSER", "installs for all users only" },
        { "/S", "/S is not taken here: use /VERYSILENT" },
        { "/quiet", "/QUIET is not taken here: use /VERYSILENT" },
        { "/qn", "/QN is not taken here: use /VERYSILENT" },
        { "/TASKS=desktopicon", "no tasks: /COMPONENTS= chooses the formats" },
        { "/LOADINF=setup.inf", "the shared settings file keeps the folders" },
        { "/SAVEINF=setup.inf", "the shared settings file keeps the folders" },
        // A switch whose slash was forgotten would have run the window.
        { "VERYSILENT", "unknown word \"VERYSILENT\": a switch starts with a slash" },
        { "LOG=C:\\logs\\w.log", "unknown word \"LOG=C:\\logs\\w.log\"" },
       #if JUCE_WINDOWS
        { "/AAXDIR=\\\\.\\PhysicalDrive0", "needs a full path" },
        // Names Windows cannot make, which would poison every later run once kept.
        { "/VST3DIR=C:\\Plug|ins", "which Windows does not allow" },
        { "/VST3DIR=C:\\Plugins\\VST3?", "which Windows does not allow" },
        { "/VST2DIR=C:\\Plugins\\CON", "names a device" },
        { "/VST2DIR=C:\\Plugins\\lpt1.dir\\VST2", "names a device" },
        { "/CLAPDIR=C:\\Plugins\\CLAP.", "ends in a dot or a space" },
        { "/AAXDIR=C:\\Plugins\\AAX:stream", "a colon other than the drive's" },
        { "/LOG=C:\\logs\\<run>.log", "which Windows does not allow" },
       #endif
    };

    for (const auto& [text, why] : refused)
        EXPECT_TRUE (parse (juce::String ("/VERYSILENT ") + text).error.contains (why)) << text << ": " << parse (text).error;

    // Windows' own argument rules read a backslash before a closing quote as
    // a quote of the value, and the rest of the line with it: refused, and
    // the line says why.
    const auto typo = parseCommandLine ({ "/VERYSILENT", "/VST3DIR=" + home.root.getChildFile ("Studio Plugins").getFullPathName()
                                                          + "\" /COMPONENTS=vst3 /LOG=" + home.root.getChildFile ("tb.log").getFullPathName() });
    EXPECT_TRUE (typo.error.contains ("A backslash before a closing quote makes the quote part of the value")) << typo.error;
    EXPECT_FALSE (parseCommandLine ({ "/VERYSILENT", juce::String ("/LOG=") + home.root.getFullPathName() + "/a\nb.log" }).error.isEmpty());

    // The line most administrators paste installs.
    EXPECT_EQ (runQuietly ("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP-"), ExitCode::success);
    EXPECT_TRUE (itemOf (home, FormatIndex::clap).existsAsFile());
}

TEST (Deployment, NoRunWaitsOnAWindowNobodySees)
{
    // Where nobody would see a window (a deployment tool's session 0, a
    // machine with no display), every command line that needs one gets
    // 1639 at once, with why in the log; /VERYSILENT needs none.
    IsolatedHome home;
    const auto log = home.root.getChildFile ("unseen.log");
    const juce::String logged = " /LOG=\"" + log.getFullPathName() + "\"";

    const std::pair<const char*, bool> lines[] = {
        { "", true }, { "/SILENT", true }, { "/SILENT /BOGUS", true }, { "/?", true }, { "VERYSILENT", true },
        { "/VERYSILENT", false }, { "/VERYSILENT /BOGUS", false },
    };

    for (const auto& [text, needs] : lines)
    {
        SCOPED_TRACE (text);
        const auto options = parse (text + logged);
        EXPECT_EQ (UnattendedRun::needsSomeoneToSee (options), needs);
        if (! needs)
            continue;

        log.deleteFile();
        EXPECT_EQ (UnattendedRun::refuseUnseen (options, "it runs in session 0"), ExitCode::invalidParameters);
        const auto said = log.loadFileAsString();
        EXPECT_TRUE (said.contains ("Nothing was done: no window would be seen (it runs in session 0)")) << said;
        EXPECT_TRUE (said.contains ("Exit code: 1639")) << said;
        EXPECT_EQ (said.contains ("Invalid command line: "), options.error.isNotEmpty()) << said;
    }
}

TEST (Deployment, TheFirstFailureInCatalogueOrderDecidesTheCode)
{
    const auto failed = [] (FailureKind kind) { return Outcome::failure ("r", kind, "d"); };
    const auto done = Outcome::done();
    auto kept = Outcome::done(), atRestart = Outcome::done(), oldCopyGoes = Outcome::done();
    kept.note = "kept the newer v10.0.0.0 installed";
    atRestart.atRestart = FormatOutcome::AtRestart::finishes;
    oldCopyGoes.atRestart = FormatOutcome::AtRestart::oldCopyGoes;

    const PerFormat<bool> all { true, true, true, true };
    const std::tuple<InstallOutcomes, PerFormat<bool>, ExitCode> cases[] = {
        { { done, FormatOutcome(), kept, done }, { true, false, true, true }, ExitCode::success },
        { { done, done, FormatOutcome(), FormatOutcome() }, all, ExitCode::cancelled },        // stopped before CLAP
        { { done, failed (FailureKind::inUse), failed (FailureKind::diskFull), done }, all, ExitCode::fileInUse },
        { { failed (FailureKind::busy), failed (FailureKind::inUse), done, done }, all, ExitCode::busy },
        { { done, done, done, failed (FailureKind::diskFull) }, all, ExitCode::diskFull },
        { { done, failed (FailureKind::accessDenied), done, done }, all, ExitCode::accessDenied },
        { { failed (FailureKind::damaged), done, done, done }, all, ExitCode::damaged },
        { { done, failed (FailureKind::other), failed (FailureKind::busy), done }, all, ExitCode::failed },
        { { failed (FailureKind::stopped), done, done, done }, all, ExitCode::cancelled },
        { { done, failed (FailureKind::inUse), failed (FailureKind::stopped), FormatOutcome() }, all, ExitCode::fileInUse },
        // A restart to come is success, below any failure; an old copy that goes then is not even that.
        { { oldCopyGoes, atRestart, done, done }, all, ExitCode::restartNeeded },
        { { atRestart, failed (FailureKind::diskFull), done, done }, all, ExitCode::diskFull },
        { { oldCopyGoes, done, kept, done }, all, ExitCode::success },
    };

    for (const auto& [outcomes, chosen, code] : cases)
        EXPECT_EQ (UnattendedRun::exitCodeFor (outcomes, chosen), code);
}

TEST (Deployment, AFolderOnTheCommandLineIsKeptAsTheSettingsPanelKeepsIt)
{
    IsolatedHome home;
    const auto chosen = home.root.getChildFile ("studio vst3");
    home.settingsFolder().createDirectory();

    // The panel's choice, on a machine whose file was made at the first start.
    std::string byPanel;
    {
        auto folders = platform::defaultInstallFolders();
        SettingsFile::loadSettings (home.settingsFolder(), folders, [] { return juce::String(); });
        panel_settings panel (home.settingsFile(), folders, {});
        panel.folderChosen (FormatIndex::vst3, chosen);
        byPanel = readBytes (home.settingsFile());
    }

    home.settingsFile().deleteFile();
    chosen.deleteRecursively();

    // A run that fails to install into the folder keeps nothing of it.
    const auto blocked = home.root.getChildFile ("a file/vst3");
    writeBytes (blocked.getParentDirectory(), "in the way");
    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=vst3 /VST3DIR=\"" + blocked.getFullPathName() + "\""), ExitCode::failed);
    EXPECT_FALSE (home.settingsFile().existsAsFile() && readBytes (home.settingsFile()).find ("a file") != std::string::npos);

    home.settingsFile().deleteFile();
    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=vst3 /VST3DIR=\"" + chosen.getFullPathName() + "\""), ExitCode::success);
    EXPECT_EQ (readBytes (home.settingsFile()), byPanel);
    EXPECT_TRUE (pluginItemFor (chosen, "Vantorix3", FormatIndex::vst3).isDirectory());
    EXPECT_FALSE (itemOf (home, FormatIndex::vst3).exists());
}

TEST (Deployment, ANewerCopyIsKeptWithoutForceAndReplacedWithIt)
{
    IsolatedHome home;
    const auto clap = itemOf (home, FormatIndex::clap);
    const auto newer = readBytes (versionFixture ("v10.0.0.0.dll"));
    writeBytes (clap, newer);
    const auto log = home.root.getChildFile ("deploy.log");

    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=clap,vst2 /LOG=\"" + log.getFullPathName() + "\""), ExitCode::success);
    EXPECT_EQ (readBytes (clap), newer);
    EXPECT_TRUE (itemOf (home, FormatIndex::vst2).existsAsFile());

    const auto text = log.loadFileAsString();
    EXPECT_TRUE (text.contains ("CLAP: folder " + home.defaultFolder (FormatIndex::clap).getFullPathName() + " (the default); found v10.0.0.0 INSTALLED; to install 3.3.0")) << text;
    EXPECT_TRUE (text.contains ("CLAP: kept the newer v10.0.0.0 installed; /FORCE replaces it")) << text;
    EXPECT_TRUE (text.contains ("VST2: installed in ")) << text;
    EXPECT_TRUE (text.trimEnd().endsWith ("Exit code: 0")) << text;
   #if JUCE_WINDOWS
    EXPECT_TRUE (text.contains ("\r\n"));
   #endif

    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=clap /FORCE"), ExitCode::success);
    EXPECT_EQ (platform::fileVersion (clap), "3.3.0.0");

    EXPECT_EQ (runQuietly ("/VERYSILENT /UNINSTALL"), ExitCode::success);
    for (auto format : allFormats)
        EXPECT_FALSE (itemOf (home, format).exists()) << format;
}

TEST (Deployment, ALogReplacesOnlyItsOwnEarlierFileAndAnythingElseUnderItsNameStays)
{
    // A deployment tool names the same log at every run: an earlier log of
    // this account's is replaced. Anything else holding the name stays as it
    // was, and the log goes to the next free name.
    struct Taken
    {
        const char* name;
        std::function<bool (const juce::File& log, const juce::File& elsewhere)> take;
        const char* logName;        /**< where the new log lands */
    };

    const auto othersFile = [] (const juce::File& file)
    {
        writeBytes (file, "someone's");
       #if JUCE_WINDOWS
        return false;       // Wine keeps no owners
       #else
        return ::geteuid() == 0 && ::lchown (file.getFullPathName().toRawUTF8(), 65534, (gid_t) -1) == 0;
       #endif
    };

    const auto secondName = [] (const juce::File& log, const juce::File& elsewhere)
    {
        writeBytes (elsewhere, "also named deploy.log");
       #if JUCE_WINDOWS
        return CreateHardLinkW (log.getFullPathName().toWideCharPointer(), elsewhere.getFullPathName().toWideCharPointer(), nullptr) != FALSE;
       #else
        return ::link (elsewhere.getFullPathName().toRawUTF8(), log.getFullPathName().toRawUTF8()) == 0;
       #endif
    };

    const Taken cases[] = {
        { "an earlier log of this account's", [] (const juce::File& log, const juce::File&) { writeBytes (log, "an earlier run's"); return true; }, "deploy.log" },
        { "a link to another file", [] (const juce::File& log, const juce::File& elsewhere)
          { writeBytes (elsewhere, "not yours"); return LinkPlanting::canPlantLinks() && LinkPlanting::swapForLink (log, elsewhere); }, "deploy-2.log" },
        { "a folder", [] (const juce::File& log, const juce::File&) { return log.createDirectory().wasOk(); }, "deploy-2.log" },
        { "another user's file", [othersFile] (const juce::File& log, const juce::File&) { return othersFile (log); }, "deploy-2.log" },
        { "a file of this account's with a second name", secondName, "deploy-2.log" },
        { "that name and the next", [othersFile] (const juce::File& log, const juce::File&)
          { return log.createDirectory().wasOk() && othersFile (log.getSiblingFile ("deploy-2.log")); }, "deploy-3.log" },
        { "every numbered name", [] (const juce::File& log, const juce::File&)
          {
              bool made = log.createDirectory().wasOk();
              for (int n = 2; n <= 100; ++n)
                  made = made && log.getSiblingFile ("deploy-" + juce::String (n) + ".log").createDirectory().wasOk();
              return made;
          }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IsolatedHome home;
        const auto log = home.root.getChildFile ("logs/deploy.log");
        const auto elsewhere = home.root.getChildFile ("elsewhere.txt");
        log.getParentDirectory().createDirectory();

        if (! c.take (log, elsewhere))
            continue;

        const bool replaces = c.logName != nullptr && juce::String (c.logName) == "deploy.log";
        const auto before = snapshotTree (home.root);
        EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=clap /LOG=\"" + log.getFullPathName() + "\""), ExitCode::success);

        auto after = snapshotTree (home.root);
        const auto made = std::find_if (after.begin(), after.end(), [] (const auto& entry)
                                        { return entry.first.rfind ("logs/", 0) == 0 && entry.second.find ("Exit code: 0") != std::string::npos; });
        ASSERT_NE (made, after.end());

        // None given: a name nobody could have made first.
        if (c.logName != nullptr)
        {
            EXPECT_EQ (made->first, "logs/" + std::string (c.logName));
        }
        else
        {
            const juce::String name (made->first);
            EXPECT_TRUE (name.startsWith ("logs/deploy-") && name.endsWith (".log")
                         && name.fromFirstOccurrenceOf ("deploy-", false, false).upToFirstOccurrenceOf (".", false, false)
                                .containsOnly ("0123456789abcdef")
                         && name.length() == juce::String ("logs/deploy-.log").length() + 16) << name;
        }

        for (const auto& [path, content] : before)
        {
            if (! (replaces && path == "logs/deploy.log"))
            {
                EXPECT_EQ (after[path], content) << path;
            }
        }

        // Nothing is left beside it: no temporary name, no second log.
        const auto inLogs = [] (const std::map<std::string, std::string>& tree)
        {
            return std::count_if (tree.begin(), tree.end(), [] (const auto& entry) { return entry.first.rfind ("logs/", 0) == 0; });
        };
        EXPECT_EQ (inLogs (after), inLogs (before) + (replaces ? 0 : 1));
    }

    // A log that cannot be made: nothing is installed, and the code says the
    // command line cannot be carried out.
    IsolatedHome home;
    const auto inAFile = home.root.getChildFile ("a file");
    writeBytes (inAFile, "a file");
    const auto options = parse ("/VERYSILENT /COMPONENTS=clap /LOG=\"" + inAFile.getChildFile ("deploy.log").getFullPathName() + "\"");
    const RunLog refused (options);
    EXPECT_FALSE (refused.isOpen());
    EXPECT_TRUE (refused.getProblem().contains ("cannot be made")) << refused.getProblem();
    EXPECT_EQ (UnattendedRun::refuse (refused), ExitCode::invalidParameters);
}

TEST (Deployment, AFixedLogNameServesEveryRun)
{
    // As a deployment recipe writes it: one name, run after run.
    IsolatedHome home;
    const auto log = home.root.getChildFile ("logs/Vantorix3-install.log");

    for (int run = 1; run <= 101; ++run)
    {
        ASSERT_EQ (runQuietly ("/VERYSILENT /UNINSTALL /COMPONENTS=clap /LOG=\"" + log.getFullPathName() + "\""), ExitCode::success) << "run " << run;
        const auto text = log.loadFileAsString();
        ASSERT_TRUE (text.endsWith ("Exit code: 0" + juce::String (platform::lineEnding()))) << "run " << run << ": " << text;
        ASSERT_EQ (text.indexOf ("Started:"), text.lastIndexOf ("Started:")) << "run " << run;
    }

    EXPECT_EQ (log.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (log.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (Deployment, AFolderAnotherInstallerHoldsGivesTheBusyCode)
{
    IsolatedHome home;
    const AnotherCopyAtWork other (home, FormatIndex::clap);

    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=vst2,clap"), ExitCode::busy);
    EXPECT_TRUE (itemOf (home, FormatIndex::vst2).existsAsFile());       // the others still run
    EXPECT_FALSE (itemOf (home, FormatIndex::clap).exists());
}

#if JUCE_WINDOWS
TEST (Deployment, AHeldPlugInIsUpdatedNowOrAtTheRestartWithTheCodeThatSaysWhich)
{
    IsolatedHome home;
    ASSERT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=vst2"), ExitCode::success);
    const auto item = itemOf (home, FormatIndex::vst2);
    const auto folder = item.getParentDirectory();

    // Loaded by a host (delete sharing): now, and the old copy goes at the restart.
    platform::windows::Handle host (CreateFileW (item.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE (host.isOpen());
    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=vst2"), ExitCode::success);
    host.close();

    // Read by a host (no delete sharing): at the restart, 3010.
    host = platform::windows::Handle (CreateFileW (item.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE (host.isOpen());
    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=vst2"), ExitCode::restartNeeded);
    const auto pending = platform::pendingOperations();
    EXPECT_TRUE (std::any_of (pending.begin(), pending.end(), [&] (const platform::PendingOperation& o) { return o.from == item; }));
    host.close();

    // Let go before the restart: the next run takes the restart's work back
    // and does it now, and nothing of this folder's is left pending.
    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=vst2"), ExitCode::success);
    const auto after = platform::pendingOperations();
    EXPECT_TRUE (std::none_of (after.begin(), after.end(), [&] (const platform::PendingOperation& o) { return o.touches (folder); }));
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    EXPECT_EQ (names, juce::StringArray { "Vantorix3.dll" });
}
#else
// Root may write anywhere permission bits allow: an immutable folder and a
// small disk refuse even root.
TEST (Deployment, AFolderNobodyMayWriteGivesTheAccessDeniedCode)
{
    IsolatedHome home;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for chattr";

    const auto locked = home.root.getChildFile ("locked");
    locked.createDirectory();
    CommandGuard immutable ({ "chattr", "+i", locked.getFullPathName() }, { "chattr", "-i", locked.getFullPathName() });
    if (! immutable.applied)
        GTEST_SKIP() << "chattr +i is refused here (no chattr, or a file system without the attribute)";

    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=clap /CLAPDIR=\"" + locked.getFullPathName() + "\""), ExitCode::accessDenied);
}

TEST (Deployment, AFullDiskGivesTheDiskFullCode)
{
    IsolatedHome home;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for mount";

    const auto small = home.root.getChildFile ("small");
    small.createDirectory();
    CommandGuard mounted ({ "mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", small.getFullPathName() }, { "umount", small.getFullPathName() });
    if (! mounted.applied)
        GTEST_SKIP() << "cannot mount a small tmpfs here";

    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=clap /CLAPDIR=\"" + small.getFullPathName() + "\""), ExitCode::diskFull);
    EXPECT_TRUE (snapshotTree (small).empty());
}
#endif

TEST (Deployment, ASettingsFileNamingOneFolderLeavesTheOthersTheirDefaults)
{
    // As an administrator's script writes it: one attribute, the others left out.
    IsolatedHome home;
    const auto custom = home.root.getChildFile ("studio vst3");
    writeBytes (home.settingsFile(), "<Plugin_Manager_Settings VST3_Path=\"" + custom.getFullPathName().toStdString() + "\"/>");

    EXPECT_EQ (runQuietly ("/VERYSILENT"), ExitCode::success);
    EXPECT_TRUE (pluginItemFor (custom, "Vantorix3", FormatIndex::vst3).isDirectory());
    for (auto format : { FormatIndex::vst2, FormatIndex::clap, FormatIndex::aax })
        EXPECT_TRUE (itemOf (home, format).exists()) << format;

    EXPECT_EQ (runQuietly ("/VERYSILENT /UNINSTALL /COMPONENTS=clap"), ExitCode::success);
    EXPECT_FALSE (itemOf (home, FormatIndex::clap).exists());
    EXPECT_TRUE (itemOf (home, FormatIndex::aax).exists());

    // Removing what is not there says so, rather than "removed".
    const auto log = home.root.getChildFile ("again.log");
    EXPECT_EQ (runQuietly ("/VERYSILENT /UNINSTALL /COMPONENTS=clap /LOG=\"" + log.getFullPathName() + "\""), ExitCode::success);
    EXPECT_TRUE (log.loadFileAsString().contains ("CLAP: nothing to remove")) << log.loadFileAsString();

    // Nothing is written for it beyond the VST2 folder every start adds.
    const auto document = SettingsFile::readDocument (home.settingsFile());
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getNumAttributes(), 2);
    EXPECT_TRUE (document->hasAttribute ("VST2_Path"));
}

TEST (Deployment, AnInstallIsRegisteredWithAKeptManagerAndTheLastRemovalUnregistersIt)
{
    IsolatedHome home;
    const auto product = UnattendedRun::thisProduct();
    const auto kept = ProductRegistration::keptProgram (product);
    const auto value = [&] (const char* name) { return platform::uninstallEntryValue (product.code, name); };

    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=clap,vst3"), ExitCode::success);
    ASSERT_TRUE (platform::hasUninstallEntry (product.code));
    EXPECT_EQ (product.code, "Tessarine.Vantorix3");
    EXPECT_EQ (value ("DisplayName"), "Vantorix3");
    EXPECT_EQ (value ("DisplayVersion"), "3.3.0");
    EXPECT_EQ (value ("Publisher"), "Tessarine");
    EXPECT_EQ (value ("DisplayIcon"), kept.getFullPathName());
    EXPECT_EQ (value ("InstallLocation"), kept.getParentDirectory().getFullPathName());
    EXPECT_EQ (value ("UninstallString"), "\"" + kept.getFullPathName() + "\" /SILENT /UNINSTALL");
    EXPECT_EQ (value ("QuietUninstallString"), "\"" + kept.getFullPathName() + "\" /VERYSILENT /UNINSTALL");
    EXPECT_EQ (value ("ModifyPath"), "\"" + kept.getFullPathName() + "\"");
    EXPECT_EQ (value ("InstallDate"), juce::Time::getCurrentTime().formatted ("%Y%m%d"));
    EXPECT_EQ (value ("URLInfoAbout"), identity::productPageUrl);
    EXPECT_TRUE (value ("InstalledFormats").contains ("VST3: " + itemOf (home, FormatIndex::vst3).getFullPathName())) << value ("InstalledFormats");
    EXPECT_TRUE (value ("InstalledFormats").contains ("CLAP: " + itemOf (home, FormatIndex::clap).getFullPathName()));
    EXPECT_EQ (kept.getSize(), platform::ProgramFile::running().getSize());

    // Installed items and the kept manager, in KB.
    const auto size = value ("EstimatedSize").getLargeIntValue();
    EXPECT_GT (size * 1024, kept.getSize() + itemOf (home, FormatIndex::clap).getSize());

    // An older version run later leaves the newer one's entry alone.
    platform::UninstallEntry newer;
    newer.text = { { "DisplayVersion", "9.0.0" }, { "DisplayName", "Vantorix3" } };
    ASSERT_TRUE (platform::writeUninstallEntry (product.code, newer).ok());
    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=aax"), ExitCode::success);
    EXPECT_EQ (value ("DisplayVersion"), "9.0.0");
    EXPECT_EQ (value ("InstalledFormats"), "");

    // Removing the last format takes the entry and the manager away.
    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=aax /UNINSTALL"), ExitCode::success);
    platform::removeUninstallEntry (product.code);
    EXPECT_EQ (runQuietly ("/VERYSILENT /COMPONENTS=vst3"), ExitCode::success);
    EXPECT_TRUE (platform::hasUninstallEntry (product.code));
    EXPECT_EQ (runQuietly ("/VERYSILENT /UNINSTALL"), ExitCode::success);
    EXPECT_FALSE (platform::hasUninstallEntry (product.code));
    EXPECT_FALSE (kept.exists());
    EXPECT_FALSE (kept.getParentDirectory().exists());
}

TEST (Deployment, TwoRunsStartedTogetherLeaveAnEntryThatMatchesTheDisk)
{
    // The first run is held in the middle of bringing the entry in line
    // (it has looked at VST3, VST2 and CLAP, not yet at AAX) while a second
    // one installs CLAP. Each takes the product's lock for its whole run, so
    // the second waits, starts from what the first left, and its entry
    // counts both; without the lock the first would write what it saw.
    IsolatedHome home;
    const auto aaxFolder = home.defaultFolder (FormatIndex::aax).getFullPathName();
    std::atomic<bool> secondDone { false }, firstHeld { false };

    FaultyFileSystem fs;
    fs.beforeCall = [&] (int, const FaultyFileSystem::Call& call)
    {
        if (call.path != aaxFolder || firstHeld.exchange (true))
            return;

        for (int i = 0; i < 100 && ! secondDone.load(); ++i)
            juce::Thread::sleep (10);
    };

    ExitCode first {};
    std::thread other ([&] { first = runLogged ("/VERYSILENT /COMPONENTS=vst3", home.root.getChildFile ("first.log"), fs); });
    while (! firstHeld.load())
        juce::Thread::sleep (1);

    const auto second = runQuietly ("/VERYSILENT /COMPONENTS=clap");
    secondDone = true;
    other.join();

    EXPECT_EQ (first, ExitCode::success);
    EXPECT_EQ (second, ExitCode::success);
    const auto installed = platform::uninstallEntryValue (UnattendedRun::thisProduct().code, "InstalledFormats");
    for (auto format : { FormatIndex::vst3, FormatIndex::clap })
    {
        EXPECT_TRUE (itemOf (home, format).exists()) << format;
        EXPECT_TRUE (installed.contains (juce::String (formatTable[format].name) + ": " + itemOf (home, format).getFullPathName())) << installed;
    }

    EXPECT_EQ (platform::uninstallEntryValue (UnattendedRun::thisProduct().code, ProductRegistration::chosenValueName), "VST3, CLAP");
}

TEST (Deployment, AStopReachesTheLockWaitAndLeavesTheRestCancelled)
{
    IsolatedHome home;
    const AnotherCopyAtWork other (home, FormatIndex::vst2);

    InstallRun::Request request;
    request.formats = { true, true, true, true };
    request.folders = platform::defaultInstallFolders();
    request.productName = "Vantorix3";
    request.productVersion = "3.3.0";
    InstallRun run (request);
    run.start();

    // VST3 goes in, then the run waits for VST2's folder until it is stopped.
    while (run.status().format != FormatIndex::vst2 && ! run.status().finished)
        juce::Thread::sleep (5);
    juce::Thread::sleep (300);

    // The wait would end by itself only after five seconds, as "busy": a
    // stop heard there ends it as "stopped", long before that, however
    // loaded the machine.
    const auto stopped = juce::Time::getMillisecondCounterHiRes();
    run.stop();
    ASSERT_TRUE (run.waitUntilFinished (10000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - stopped, 2500.0);

    const auto outcomes = run.status().outcomes;
    EXPECT_TRUE (outcomes[FormatIndex::vst3].succeeded);
    EXPECT_EQ (outcomes[FormatIndex::vst2].kind, FailureKind::stopped);
    EXPECT_FALSE (outcomes[FormatIndex::clap].processed);
    EXPECT_EQ (UnattendedRun::exitCodeFor (outcomes, request.formats), ExitCode::cancelled);
}

TEST (CommandLine, TheUsageLaysOutInColumnsThatFitWithNothingClipped)
{
    // In a window: every switch fits its column, no two texts overlap, and
    // everything, the OK button too, is inside the window.
    const UsageContent content ("Invalid command line: /VST3DIR needs a full path to a folder, not \"Plugins\\VST3\"",
                                commandLineUsageParts(), {});
    const auto bounds = content.getLocalBounds().toFloat();
    const auto& pieces = content.getPieces();
    ASSERT_GT (pieces.size(), 20u);

    for (size_t i = 0; i < pieces.size(); ++i)
    {
        EXPECT_TRUE (bounds.contains (pieces[i].area)) << pieces[i].text;

        if (pieces[i].text.startsWithChar ('/'))
        {
            EXPECT_LE (UsageContent::font().getStringWidthFloat (pieces[i].text), pieces[i].area.getWidth()) << pieces[i].text;
        }

        for (size_t j = i + 1; j < pieces.size(); ++j)
            EXPECT_FALSE (pieces[i].area.intersects (pieces[j].area)) << pieces[i].text << " | " << pieces[j].text;
    }

    auto& ok = const_cast<UsageContent&> (content).getOkButton();
    EXPECT_TRUE (bounds.contains (ok.getBounds().toFloat()));
    EXPECT_GT ((float) ok.getY(), pieces.back().area.getBottom());

    // On a console: two columns in 79 characters, each meaning beside its switch.
    const auto lines = juce::StringArray::fromLines (commandLineUsage());
    for (const auto& line : lines)
        EXPECT_LE (line.length(), 79) << line;

    const auto verySilent = lines[2];       // after the heading and a blank line
    EXPECT_TRUE (verySilent.startsWith ("  /VERYSILENT ") && verySilent.endsWith ("no window: install, then exit with a code")) << verySilent;
}

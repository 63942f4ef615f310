// A plug-in a host holds while it is updated or removed: what can be done
// now is done now, the rest the system finishes as it next starts, and the
// item is whole, old or new, before and after. The fault seam plays the host
// (Windows' rules for held files) and the system's list of operations at
// restart, on every system.

#include "TestEnvironment.h"
#include "FaultyFileSystem.h"
#include "LinkPlanting.h"
#include "LoggedRun.h"
#include "ScenarioDisk.h"
#include "../install/InstallDetection.h"
#include "../install/ProductRegistration.h"
#include "../install/Recovery.h"
#include "../install/WorkingItems.h"
#include "../install/HeldItem.h"

namespace
{
    /** The older item in a format's default folder, as a producer has it
        before the update. */
    juce::File installOlder (const IsolatedHome& home, FormatIndex format)
    {
        const auto folder = home.defaultFolder (format);
        const auto older = smallArchive (format, "v3.2.1.0.dll", true);
        EXPECT_TRUE (installFormat (folder, productName, format, view (older)).succeeded);
        return folder;
    }

    /** The binary a host loads. */
    juce::File binaryIn (const juce::File& folder, FormatIndex format)
    {
        return versionSourceFor (pluginItemFor (folder, productName, format), productName, format);
    }

    /** What the folder holds, by name only: the item, and anything beside it. */
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    juce::StringArray logLines (const juce::File& log)
    {
        return juce::StringArray::fromLines (log.loadFileAsString());
    }

    bool hasLine (const juce::StringArray& lines, const juce::String& start)
    {
        return std::any_of (lines.begin(), lines.end(), [&] (const juce::String& line) { return line.startsWith (start); });
    }

    struct HeldCase
    {
        const char* name;
        FormatIndex format;
        bool renamable;         /**< held with delete sharing, as a loaded DLL is */
        bool uninstall;
        ExitCode code;
        const char* said;       /**< the log's line for the format */
        const char* heldFile = nullptr;     /**< inside the item; none: the binary */
    };

    const HeldCase heldCases[] = {
        { "VST2 loaded by a host", FormatIndex::vst2, true, false, ExitCode::success,
          "VST2: installed in " },
        { "VST3 read by a host", FormatIndex::vst3, false, false, ExitCode::restartNeeded,
          "VST3: finishes at the next restart (in use by Studio Host 12); scheduled in " },
        { "CLAP read by a host", FormatIndex::clap, false, false, ExitCode::restartNeeded,
          "CLAP: finishes at the next restart (in use by Studio Host 12); scheduled in " },
        // Windows will not rename a bundle's folder while a file in it is
        // open: its files are swapped one by one instead.
        { "VST3 loaded by a host", FormatIndex::vst3, true, false, ExitCode::success,
          "VST3: installed in " },
        { "VST3 loaded by a host, another of its files read", FormatIndex::vst3, true, false, ExitCode::restartNeeded,
          "VST3: finishes at the next restart (in use by Studio Host 12); scheduled in ", "Contents/Resources/moduleinfo.json" },
        { "AAX loaded by a host, uninstalled", FormatIndex::aax, true, true, ExitCode::success,
          "AAX: removed in " },
        { "VST2 loaded by a host, uninstalled", FormatIndex::vst2, true, true, ExitCode::success,
          "VST2: removed in " },
        { "VST3 read by a host, uninstalled", FormatIndex::vst3, false, true, ExitCode::restartNeeded,
          "VST3: is removed at the next restart (in use by Studio Host 12); scheduled in " },
    };
}

TEST (HeldPlugIn, WhatCanBeDoneNowIsAndTheRestartFinishesTheRestWithTheItemWholeThroughout)
{
    for (const auto& c : heldCases)
    {
        SCOPED_TRACE (c.name);
        IsolatedHome home;
        const auto folder = installOlder (home, c.format);
        const auto item = pluginItemFor (folder, productName, c.format);
        const auto log = home.root.getChildFile ("held.log");
        const juce::String formatName (formatTable[c.format].name);

        FaultyFileSystem fs;
        fs.hold (binaryIn (folder, c.format), c.renamable);
        if (c.heldFile != nullptr)
            fs.hold (item.getChildFile (c.heldFile), false);
        fs.holders = { "Studio Host 12" };

        const auto code = runLogged (juce::String ("/VERYSILENT /COMPONENTS=") + formatName.toLowerCase()
                                     + (c.uninstall ? " /UNINSTALL" : ""), log, fs);
        EXPECT_EQ (code, c.code);
        const auto lines = logLines (log);
        EXPECT_TRUE (hasLine (lines, c.said)) << log.loadFileAsString();

        // Every operation left to the restart is in the log, in order.
        juce::StringArray scheduled;
        for (const auto& line : lines)
            if (line.startsWith (formatName + ": at the next restart: "))
                scheduled.add (line.fromFirstOccurrenceOf ("restart: ", false, false));

        ASSERT_EQ ((size_t) scheduled.size(), fs.pending.size()) << log.loadFileAsString();
        for (size_t i = 0; i < fs.pending.size(); ++i)
            EXPECT_EQ (scheduled[(int) i], Outcome::describe (fs.pending[i]));

        // The system carries the list out by path, as its most powerful
        // account: nothing on it lies where a user could put a link but the
        // item itself, in at most the two renames that take it out and put
        // the new copy in; all else is in the program's restart folder.
        const auto restartFolder = home.tempFolder().getChildFile (platform::FileSystem::restartFolderName);
        int namingItem = 0;
        for (const auto& operation : fs.pending)
        {
            for (const auto& path : { operation.from, operation.to })
            {
                if (path == item)
                {
                    namingItem += operation.isRemoval() ? 100 : 1;
                }
                else if (path != juce::File())
                {
                    EXPECT_TRUE (path.isAChildOf (restartFolder)) << Outcome::describe (operation);
                }
            }
        }

        EXPECT_LE (namingItem, 2);
        EXPECT_EQ (namesIn (folder), c.uninstall && c.code == ExitCode::success ? juce::StringArray() : juce::StringArray { item.getFileName() });

        const auto detected = detectInstallState (folder, productName, "3.3.0", c.format, {}, fs);

        if (c.code == ExitCode::success)
        {
            // Done now: the held copy waits, renamed, in the gone folder,
            // which no host looks in and the restart empties.
            EXPECT_TRUE (hasLine (lines, c.said)) << log.loadFileAsString();
            EXPECT_TRUE (log.loadFileAsString().contains ("; the copy in use by Studio Host 12 goes at the next restart"));
            EXPECT_EQ (detected.state, c.uninstall ? InstallState::NotInstalled : InstallState::Installed);
            EXPECT_TRUE (fs.pending.back().isRemoval());
            platform::Folder opened;
            ASSERT_TRUE (platform::systemFileSystem().openFolder (folder, opened).ok());
            EXPECT_EQ (fs.pending.back().from, restartFolder.getChildFile (HeldItem::roomNameFor (opened, WorkingItems::ItemNames (item.getFileName()), HeldItem::Room::gone)));
        }
        else
        {
            // Nothing changed yet but what waits for the restart: the tile
            // says RESTART NEEDED. The entry is registered as the restart
            // leaves it, as Windows Installer registers a product: the new
            // version, with what completes then; a product whose last copy
            // goes then is no longer registered.
            EXPECT_EQ (detected.state, InstallState::RestartNeeded);
            EXPECT_EQ (installStateText (detected), "RESTART NEEDED");
            EXPECT_EQ (detected.removedAtRestart, c.uninstall);
            EXPECT_EQ (readBytes (binaryIn (folder, c.format)), readBytes (versionFixture ("v3.2.1.0.dll")));

            if (c.uninstall)
            {
                EXPECT_FALSE (platform::hasUninstallEntry (UnattendedRun::thisProduct().code));
            }
            else
            {
                EXPECT_EQ (entryValue ("DisplayVersion"), "3.3.0");
                EXPECT_EQ (entryValue (ProductRegistration::pendingValueName), "3.3.0 at the next restart: " + formatName);
            }

            // The next start leaves it alone, host or no host.
            FaultyFileSystem nextStart;
            nextStart.pending = fs.pending;
            EXPECT_TRUE (recoverInstallFolder (folder, productName, c.format, nextStart, 0));
            EXPECT_EQ (nextStart.pending.size(), fs.pending.size());
            EXPECT_EQ (detectInstallState (folder, productName, "3.3.0", c.format, {}, nextStart).state,
                       InstallState::RestartNeeded);
        }

        // Before the restart, a user who may change the install folder puts
        // links to a folder of someone else's under every working name the
        // program ever used beside the item: the restart goes nowhere near
        // them. The victim holds files named as everything on the list.
        const auto victim = home.root.getChildFile ("victim");
        writeBytes (victim.getChildFile ("other.txt"), "someone else's");
        for (const auto& operation : fs.pending)
            for (const auto& path : { operation.from, operation.to })
                if (path != juce::File() && path != item)
                    writeBytes (victim.getChildFile (path.getFileName()), "someone else's " + path.getFileName().toStdString());

        const WorkingItems::ItemNames names (item.getFileName());
        for (const auto& working : { names.work, names.earlierGone })
            ASSERT_TRUE (LinkPlanting::swapForLink (folder.getChildFile (working), victim));

        const auto victimBefore = snapshotTree (victim);

        // The restart: everything scheduled is carried out, and nothing of
        // the program's is left beside the item.
        const auto failed = fs.restart();
        EXPECT_EQ (snapshotTree (victim), victimBefore);
        for (const auto& working : { names.work, names.earlierGone })
            EXPECT_EQ (LinkPlanting::runHostShell ("rm '" + LinkPlanting::hostPath (folder.getChildFile (working)) + "'"), 0);

        EXPECT_TRUE (failed.isEmpty()) << failed.joinIntoString ("; ");
        EXPECT_EQ (namesIn (folder), c.uninstall ? juce::StringArray() : juce::StringArray { item.getFileName() });
        const auto after = detectInstallState (folder, productName, "3.3.0", c.format);
        EXPECT_EQ (after.state, c.uninstall ? InstallState::NotInstalled : InstallState::Installed);

        EXPECT_EQ (after.installedVersion, c.uninstall ? "" : "3.3.0.0");
    }
}

TEST (HeldPlugIn, ASecondRunBeforeTheRestartTakesBackWhatTheFirstLeftAndDecidesAfresh)
{
    IsolatedHome home;
    const auto folder = installOlder (home, FormatIndex::vst3);
    const auto log = home.root.getChildFile ("held.log");

    FaultyFileSystem fs;
    fs.hold (binaryIn (folder, FormatIndex::vst3), false);
    ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3", log, fs), ExitCode::restartNeeded);
    const auto first = fs.pending;

    // Still held: the same operations again, not twice, with what was taken
    // back in the log. Other programs' operations stay where they were.
    const platform::PendingOperation others { home.root.getChildFile ("other.tmp"), {} };
    fs.pending.insert (fs.pending.begin(), others);
    ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3", log, fs), ExitCode::restartNeeded);
    ASSERT_EQ (fs.pending.size(), first.size() + 1);
    EXPECT_EQ (fs.pending.front().from, others.from);
    EXPECT_TRUE (hasLine (logLines (log), "VST3: no longer at the next restart: " + Outcome::describe (first.front())));

    // The host lets go before the restart: the update happens now, and the
    // restart finds nothing of this item's to do.
    FaultyFileSystem released;
    released.pending = fs.pending;
    ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3", log, released), ExitCode::success);
    ASSERT_EQ (released.pending.size(), 1u);
    EXPECT_EQ (detectInstallState (folder, productName, "3.3.0", FormatIndex::vst3).installedVersion, "3.3.0.0");
    EXPECT_EQ (entryValue ("DisplayVersion"), "3.3.0");
    EXPECT_EQ (entryValue (ProductRegistration::pendingValueName), "");

    // And an uninstall before the restart removes what a run left pending.
    FaultyFileSystem again;
    again.hold (binaryIn (folder, FormatIndex::vst3), false);
    ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3", log, again), ExitCode::restartNeeded);
    ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3 /UNINSTALL", log, again), ExitCode::restartNeeded);
    EXPECT_TRUE (again.restart().isEmpty());
    EXPECT_EQ (namesIn (folder), juce::StringArray());
}

TEST (HeldPlugIn, WhatCannotBeLeftToTheRestartSafelyIsNotAndTheItemStaysWhole)
{
    // Nothing is scheduled where a user could steer it, nor half a list:
    // the item stays as it was, nothing of the program's is left beside it,
    // and the run says to let go of the plug-in and run again (exit 32).
    IsolatedHome home;
    const auto folder = installOlder (home, FormatIndex::vst3);
    const auto before = snapshotTree (folder);
    const auto log = home.root.getChildFile ("held.log");
    const auto restartFolder = home.tempFolder().getChildFile (platform::FileSystem::restartFolderName);

    // Where each operation is scheduled, for refusing each in turn below.
    FaultyFileSystem probe;
    probe.hold (binaryIn (folder, FormatIndex::vst3), false);
    ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3", log, probe), ExitCode::restartNeeded);
    const auto scheduled = probe.pending.size();
    ASSERT_TRUE (probe.restart().isEmpty());
    std::vector<int> steps;
    for (size_t i = 0; i < probe.calls.size(); ++i)
        if (probe.calls[i].op == FaultyFileSystem::Op::scheduleAtRestart)
            steps.push_back ((int) i + 1);

    ASSERT_EQ (steps.size(), scheduled);
    folder.deleteRecursively();
    restartFolder.deleteRecursively();
    installOlder (home, FormatIndex::vst3);

    struct Case
    {
        juce::String name;
        std::function<bool (FaultyFileSystem&)> arrange;
        const char* why;        /**< what the log gives as the reason; none: any */
    };

    std::vector<Case> cases {
        { "the install folder may be changed by others",
          [&] (FaultyFileSystem& fs) { fs.changeableByOthers.insert (folder.getFullPathName()); return true; },
          ": others may remove or rename what is in it, so nothing is left to the restart there" },
        { "a folder of the item may be changed by others",
          [&] (FaultyFileSystem& fs)
          {
              fs.changeableByOthers.insert (pluginItemFor (folder, productName, FormatIndex::vst3).getChildFile ("Contents").getFullPathName());
              return true;
          },
          ": others may remove or rename what is in it, so nothing is left to the restart there" },
        { "a folder above it may be changed by others",
          [&] (FaultyFileSystem& fs) { fs.changeableByOthers.insert (folder.getParentDirectory().getFullPathName()); return true; },
          ": others may remove or rename what is in it, so nothing is left to the restart there" },
    };

    for (const auto step : steps)
        cases.push_back ({ "scheduling refused at call " + juce::String (step),
                           [step] (FaultyFileSystem& fs) { fs.failCall (step, platform::FileError::other); return true; }, nullptr });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        restartFolder.deleteRecursively();
        FaultyFileSystem fs;
        fs.hold (binaryIn (folder, FormatIndex::vst3), false);
        fs.holders = { "Studio Host 12" };
        if (! c.arrange (fs))
            continue;

        EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3", log, fs), ExitCode::fileInUse);
        const auto text = log.loadFileAsString();
        EXPECT_TRUE (text.contains ("VST3: failed in ")) << text;
        EXPECT_TRUE (text.contains (": can be updated once Studio Host 12 lets go of it: close it and run again (")) << text;
        if (c.why != nullptr)
        {
            EXPECT_TRUE (text.contains (c.why)) << text;
        }

        EXPECT_TRUE (fs.pending.empty());
        EXPECT_EQ (snapshotTree (folder), before);

    }

    // Someone made the restart folder first, as users may at a volume's
    // root (here a link to a folder of theirs): it is set aside as it is,
    // never used, and a fresh one of the program's takes its place. Wine
    // cannot rename a link planted from the Linux side, as it cannot remove
    // one, so there the run would stop at 32 instead.
   #if ! JUCE_WINDOWS
    if (platform::isElevated() && LinkPlanting::canPlantLinks())
    {
        restartFolder.deleteRecursively();
        const auto theirs = home.root.getChildFile ("theirs");
        writeBytes (theirs.getChildFile ("keep.txt"), "someone else's");
        ASSERT_TRUE (LinkPlanting::swapForLink (restartFolder, theirs));
        const auto theirsBefore = snapshotTree (theirs);

        FaultyFileSystem fs;
        fs.hold (binaryIn (folder, FormatIndex::vst3), false);
        EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3", log, fs), ExitCode::restartNeeded) << log.loadFileAsString();
        EXPECT_FALSE (restartFolder.isSymbolicLink());
        for (const auto& operation : fs.pending)
            for (const auto& path : { operation.from, operation.to })
                EXPECT_FALSE (path.isAChildOf (theirs)) << Outcome::describe (operation);

        EXPECT_EQ (snapshotTree (theirs), theirsBefore);

        for (const auto& entry : juce::RangedDirectoryIterator (home.tempFolder(), false, ".tsr-restart.*", juce::File::findFilesAndDirectories))
            EXPECT_EQ (LinkPlanting::runHostShell ("rm '" + LinkPlanting::hostPath (entry.getFile()) + "'"), 0);
    }
   #endif
}

TEST (HeldPlugIn, AMoveOutOfAFolderWhereAHostHoldsTheOldCopyFinishesThereAtTheRestart)
{
    IsolatedHome home;
    const auto log = home.root.getChildFile ("held.log");
    const auto first = home.root.getChildFile ("Common Files").getChildFile ("VST3");
    const auto studio = home.root.getChildFile ("Studio Plugins").getChildFile ("VST3");
    ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3 /VST3DIR=\"" + first.getFullPathName() + "\"", log), ExitCode::success);

    // The new copy goes in now; the one the host reads goes at the restart.
    FaultyFileSystem fs;
    fs.hold (binaryIn (first, FormatIndex::vst3), false);
    fs.holders = { "Studio Host 12" };
    ASSERT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst3 /VST3DIR=\"" + studio.getFullPathName() + "\"", log, fs), ExitCode::success);
    EXPECT_TRUE (log.loadFileAsString().contains ("; moved from " + first.getFullPathName() + "; the copy in use by Studio Host 12 goes at the next restart"))
        << log.loadFileAsString();
    EXPECT_TRUE (hasLine (logLines (log), "VST3: at the next restart: rename " + pluginItemFor (first, productName, FormatIndex::vst3).getFullPathName()));
    EXPECT_EQ (detectInstallState (studio, productName, "3.3.0", FormatIndex::vst3, {}, fs).state, InstallState::Installed);
    EXPECT_EQ (detectInstallState (first, productName, "3.3.0", FormatIndex::vst3, {}, fs).state, InstallState::RestartNeeded);

    EXPECT_TRUE (fs.restart().isEmpty());
    EXPECT_EQ (namesIn (first), juce::StringArray());
    EXPECT_EQ (namesIn (studio), juce::StringArray { "Vantorix3.vst3" });
}

/*
 * Tests the platform layer against the real operating system. On Windows they check version
 * reading from fixture files and from a CLAP binary unpacked out of an embedded archive, the fixed
 * machine-wide folders, removal of a leftover script from the user's temporary folder when a
 * MainComponent is created and destroyed, that the framework's hidden message window survives a
 * close request, and which path strings count as absolute folders. Elsewhere they check how the
 * data folder and the VST2 default follow XDG_DATA_HOME and VST_PATH. One test on every platform
 * checks that removing a hard-linked read-only file keeps its permissions.
 */
#include "TestEnvironment.h"
#include "LinkPlanting.h"
#include "../platform/MessageWindowGuard.h"
#include "../platform/Platform.h"
#include "../ui/MainComponent.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>

namespace juce
{
    // Declared here so the test can reach the framework's hidden message window by its raw handle
    // and send it WM_CLOSE directly.
    extern HWND juce_messageWindowHandle;
}

TEST (WindowsPlatform, FileVersionReadsTheGeneratedFixtures)
{
    // Each fixture name is paired with the version its file must report. A missing fixture ends
    // the whole test at the ASSERT, before getVersion is read from a file that isn't there.
    for (auto [name, version] : versionFixtureCases)
    {
        ASSERT_TRUE (versionFixture (name).existsAsFile()) << name;
        EXPECT_EQ (versionFixture (name).getVersion(), version) << name;
    }
}

TEST (WindowsPlatform, EmbeddedPluginBinariesCarryTheProductVersion)
{
    IsolatedHome home;
    const auto archive = archiveFor (FormatIndex::clap);
    // The false flag makes the stream read archive.data in place without copying it, so archive
    // must outlive zip. The true flag makes zip delete the stream.
    juce::ZipFile zip (new juce::MemoryInputStream (archive.data, (size_t) archive.size, false), true);
    // Extracts into the isolated root and overwrites any existing files, so the version below
    // comes from this archive's binary.
    ASSERT_TRUE (zip.uncompressTo (home.root, true).wasOk());
    EXPECT_EQ (home.root.getChildFile ("Vantorix3.clap").getVersion(), "3.3.0.0");
}

TEST (WindowsPlatform, MachineWideFoldersAreTheSystemOnes)
{
    // On Windows these are fixed system locations. The Linux test below shows the same calls
    // following XDG_DATA_HOME instead.
    EXPECT_EQ (platform::machineDataFolder().getFullPathName(), "C:\\ProgramData");
    EXPECT_EQ (platform::defaultInstallFolders()[FormatIndex::aax].getFullPathName(),
               "C:\\Program Files\\Common Files\\Avid\\Audio\\Plug-Ins");
}

TEST (WindowsPlatform, CleanUpRemovesScriptFromTheSystemTemporaryFolder)
{
    // No redirection of TMP here: the folder Windows reports for this user.
    const auto script = platform::temporaryFolder().getChildFile ("script.sh");
    // Checking the folder first means a failure further down is about cleanup, not about a
    // temporary folder that is absent.
    ASSERT_TRUE (script.getParentDirectory().isDirectory());
    ASSERT_TRUE (script.replaceWithText ("exit 0\n"));

    { MainComponent main; }

    EXPECT_FALSE (script.exists());
}

// What `taskkill` without /F does to every top-level window of the process:
// the framework's hidden window must survive it, or quitting never arrives.
TEST (WindowsPlatform, MessagesStillArriveAfterACloseRequestToTheHiddenWindow)
{
    const auto hidden = juce::juce_messageWindowHandle;
    ASSERT_TRUE (IsWindow (hidden));

    // This is set before the close request. SendMessageW handles the request synchronously, so the
    // window has already processed WM_CLOSE when IsWindow is checked.
    platform::keepMessageWindowOnClose();
    SendMessageW (hidden, WM_CLOSE, 0, 0);
    ASSERT_TRUE (IsWindow (hidden));

    bool delivered = false;
    // Delivery shows that the message queue is still being serviced after the close, not only that
    // the window handle is still valid.
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });

    // The test pumps messages itself for at most 100 rounds with a 10 ms sleep each, about one
    // second, and stops as soon as the callback has run.
    for (int i = 0; i < 100 && ! delivered; ++i)
    {
        MSG message;

        // A null window handle takes messages for every window of this thread and thread messages
        // alike, and PM_REMOVE empties the queue on each round.
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW (&message);

        Sleep (10);
    }

    EXPECT_TRUE (delivered);
}

TEST (WindowsPlatform, OnlyFullPathsNameAFolder)
{
    for (auto* path : { "C:\\x", "c:/x", "\\\\server\\share", "\\\\?\\C:\\x", "//?/c:/x", "\\\\?\\UNC\\server\\share" })
        EXPECT_TRUE (platform::isAbsoluteFolderPath (path)) << path;

    // Relative paths, and the device namespace: volumes, disks, pipes.
    for (auto* path : { "", "C:", "C:x", "\\x", "/x", "x\\y", "\\\\\\x",
                        "\\\\.\\PhysicalDrive0", "\\\\.\\C:\\x", "//./pipe/x", "\\\\?\\Volume{0b1c}\\x",
                        "\\\\?\\GLOBALROOT\\Device\\x", "\\\\?\\C:", "\\\\?\\UNC\\", "\\\\?\\UNC\\\\x", "\\\\?" })
        EXPECT_FALSE (platform::isAbsoluteFolderPath (path)) << path;
}

#else

TEST (LinuxPlatform, DataFolderFollowsXdgDataHomeOnlyWhenAbsolute)
{
    IsolatedHome home;
    // With no XDG_DATA_HOME set by the test, the data folder is .local/share under the isolated
    // root.
    EXPECT_EQ (platform::machineDataFolder(), home.root.getChildFile (".local/share"));

    home.setVariable ("XDG_DATA_HOME", home.root.getChildFile ("data").getFullPathName());
    EXPECT_EQ (platform::machineDataFolder(), home.root.getChildFile ("data"));
    // The AAX default is derived from the data folder: data becomes data/Avid/Audio/Plug-Ins.
    EXPECT_EQ (platform::defaultInstallFolders()[FormatIndex::aax], home.root.getChildFile ("data/Avid/Audio/Plug-Ins"));

    // A relative value is ignored, and the data folder falls back to .local/share.
    home.setVariable ("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ (platform::machineDataFolder(), home.root.getChildFile (".local/share"));
}

TEST (LinuxPlatform, Vst2DefaultIsTheFirstAbsoluteVstPathEntry)
{
    IsolatedHome home;
    // Empty gives empty. All-relative entries give empty. Empty entries are skipped, so
    // "::/opt/vst:/usr/lib/vst" gives "/opt/vst". The trailing slash of "/usr/lib/vst/" is
    // dropped.
    const std::pair<const char*, const char*> cases[] = {
        { "", "" },
        { "relative:also/relative", "" },
        { "::/opt/vst:/usr/lib/vst", "/opt/vst" },
        { "vst:/usr/lib/vst/", "/usr/lib/vst" },
    };

    for (auto [vstPath, expected] : cases)
    {
        home.setVariable ("VST_PATH", juce::String (vstPath));
        EXPECT_EQ (platform::vst2DefaultFolder(), expected) << vstPath;
    }
}

#endif

TEST (Platform, RemovingOneNameOfAHardLinkedFileNeverUnprotectsIt)
{
    // Someone links a read-only file of theirs into a folder the program
    // cleans: the name may go, or the removal be refused, but the file keeps
    // its protection.
    if (! LinkPlanting::canPlantLinks())
        GTEST_SKIP() << "hard links cannot be planted here";

    IsolatedHome home;
    const auto kept = home.root.getChildFile ("elsewhere/kept.dll");
    const auto folder = home.root.getChildFile ("plugins");
    writeBytes (kept, "someone else's");
    folder.createDirectory();
    // Single quotes keep host paths that contain spaces as one shell word.
    const auto quote = [] (const juce::File& f) { return "'" + LinkPlanting::hostPath (f) + "'"; };
    // This single shell command makes kept read-only (444) and then hard-links it as the product's
    // DLL inside the cleaned folder. Both commands must succeed for the exit code to be 0.
    ASSERT_EQ (LinkPlanting::runHostShell ("chmod 444 " + quote (kept) + " && ln " + quote (kept) + " " + quote (folder.getChildFile ("Vantorix3.dll"))), 0);

    auto& fs = platform::systemFileSystem();
    platform::Folder opened;
    ASSERT_TRUE (fs.openFolder (folder, opened).ok());
    // The removal goes by name through the opened folder, not by a full path.
    const auto removed = fs.removeFile (opened, "Vantorix3.dll");

   #if ! JUCE_WINDOWS
    // Off Windows the removal has to succeed outright. The check below also accepts accessDenied
    // on Windows.
    EXPECT_TRUE (removed.ok());
   #endif
    EXPECT_TRUE (removed.ok() || removed.error == platform::FileError::accessDenied) << removed.message;
    // stat -c %a prints the octal mode. It must still be 444 through the surviving name, so the
    // removal left the shared file's permissions alone.
    EXPECT_EQ (LinkPlanting::runHostShell ("test \"$(stat -c %a " + quote (kept) + ")\" = 444"), 0);
    EXPECT_EQ (readBytes (kept), "someone else's");
    // Restores the owner's write permission after the checks are done.
    LinkPlanting::runHostShell ("chmod 644 " + quote (kept));
}

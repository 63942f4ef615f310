// The manager the product keeps for Apps & features: always the program that
// runs, never a file a user could put in its place, and named by the entry
// only where administrators alone may change it.

#include "TestEnvironment.h"
#include "LoggedRun.h"
#include "LinkPlanting.h"
#include "../app/UnattendedRun.h"
#include "../platform/HeldProgram.h"
#include "../platform/PendingOperations.h"
#include "../platform/TrustedFiles.h"
#include "../platform/UninstallEntry.h"
#include "../ui/MainComponent.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <unistd.h>
#endif

namespace
{
    /** The values that run a program. */
    constexpr const char* commandValues[] = { "UninstallString", "QuietUninstallString", "ModifyPath", "DisplayIcon" };
}

TEST (KeptManager, IsTheRunningProgramsOwnFile)
{
    // The copy is made from the file held since start, byte for byte.
    IsolatedHome home;
    const auto& running = platform::HeldProgram::running();
    ASSERT_TRUE (running.isHeld()) << running.getProblem();

    const auto log = home.root.getChildFile ("run.log");
    EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=clap", log), ExitCode::success);
    const auto kept = ProductRegistration::keptProgram (UnattendedRun::thisProduct());

   #if JUCE_WINDOWS
    wchar_t own[MAX_PATH] {};
    GetModuleFileNameW (nullptr, own, MAX_PATH);
    const juce::File program ((juce::String (own)));
   #else
    const juce::File program (juce::File ("/proc/self/exe").getLinkedTarget());
   #endif
    juce::MemoryBlock keptBytes, programBytes;
    ASSERT_TRUE (kept.loadFileAsData (keptBytes));
    ASSERT_TRUE (program.loadFileAsData (programBytes));
    EXPECT_TRUE (keptBytes == programBytes) << kept.getFullPathName() << " differs from " << program.getFullPathName();
    EXPECT_TRUE (log.loadFileAsString().contains ("Kept manager: " + kept.getFullPathName() + " written")) << log.loadFileAsString();
}

TEST (KeptManager, AMakersFolderSwappedForALinkKeepsNoManagerAndTheEntryNamesNoCommand)
{
    if (! platform::isElevated() || ! LinkPlanting::canPlantLinks())
        GTEST_SKIP() << "only an elevated program has other users' links to refuse";

    IsolatedHome home;
    const auto log = home.root.getChildFile ("run.log");
    EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=clap", log), ExitCode::success);
    ASSERT_TRUE (entryValue ("QuietUninstallString").isNotEmpty());

    // The maker's folder among the programs, now a link to a user's folder.
    const auto maker = platform::programsFolder().getChildFile ("Tessarine");
    const auto users = home.root.getChildFile ("users");
    users.createDirectory();
    ASSERT_TRUE (maker.deleteRecursively());
    ASSERT_TRUE (LinkPlanting::swapForLink (maker, users));

    EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst2", log), ExitCode::success);
    EXPECT_TRUE (snapshotTree (users).empty());

    for (const auto* name : commandValues)
        EXPECT_EQ (entryValue (name), "") << name;

    EXPECT_EQ (entryValue ("DisplayName"), "Vantorix3");
    EXPECT_TRUE (entryValue ("InstalledFormats").contains ("CLAP: ")) << entryValue ("InstalledFormats");
    EXPECT_TRUE (log.loadFileAsString().contains ("Kept manager: none (" + maker.getFullPathName() + ": it is a link")) << log.loadFileAsString();
    EXPECT_TRUE (log.loadFileAsString().contains ("registered without commands, so it is not listed there")) << log.loadFileAsString();

    LinkPlanting::runHostShell ("rm -f '" + LinkPlanting::hostPath (maker) + "'");
}

TEST (KeptManager, WithoutAManagerTheFinishedScreenSaysAppsAndFeaturesCannotListTheProduct)
{
    // Installed all the same, and said in short on the hint line, and why
    // to a screen reader.
    IsolatedHome home;
    const platform::HeldProgram nothingHeld;
    auto product = UnattendedRun::thisProduct();
    product.program = &nothingHeld;

    MainComponent main;
    juce::StringArray announced;
    main.announce = [&announced] (const juce::String& text) { announced.add (text); };
    main.registration = product;
    main.buttonClicked (&buttonNamed (main, "VST3"));
    main.buttonClicked (&buttonNamed (main, "INSTALL"));
    main.waitForInstallRun();

    EXPECT_TRUE (main.didInstallSucceed());
    EXPECT_TRUE (main.getHintLabel().getText().endsWith ("Not listed in Apps & features. Click the icon to change more.")) << main.getHintLabel().getText();
    EXPECT_TRUE (announced.joinIntoString ("|").contains ("Apps & features cannot list it: no manager could be kept to remove it with."))
        << announced.joinIntoString ("|");
    EXPECT_EQ (entryValue ("UninstallString"), "");
    EXPECT_EQ (entryValue ("DisplayVersion"), "3.3.0");
}

#if JUCE_WINDOWS
TEST (KeptManager, OnWindowsAFileIsKeptOnlyWhenItIsTheImageThatRuns)
{
    // This very test program, copied, and then changed in one place or
    // another: only the unchanged copy is the image that runs. The test
    // program has no entry of the installer's, so the proof here leaves its
    // writable sections out; everything else is compared.
    IsolatedHome home;
    wchar_t own[MAX_PATH] {};
    GetModuleFileNameW (nullptr, own, MAX_PATH);
    juce::MemoryBlock image;
    ASSERT_TRUE (juce::File (juce::String (own)).loadFileAsData (image));

    const auto* bytes = static_cast<const unsigned char*> (image.getData());
    const auto peAt = *reinterpret_cast<const juce::uint32*> (bytes + 0x3c);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*> (bytes + peAt);
    const auto* sections = IMAGE_FIRST_SECTION (nt);

    /** The file offset of the middle of the first section with these flags, and without those. */
    const auto middleOf = [&] (DWORD with, DWORD without) -> size_t
    {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i)
            if ((sections[i].Characteristics & with) == with && (sections[i].Characteristics & without) == 0 && sections[i].SizeOfRawData > 0)
                return sections[i].PointerToRawData + std::min (sections[i].SizeOfRawData, sections[i].Misc.VirtualSize) / 2;

        return 0;
    };

    struct Change
    {
        const char* name;
        std::function<void (juce::MemoryBlock&)> apply;
    };

    const auto flip = [] (size_t at) { return [at] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[at] ^= 0x5a; }; };

    const Change changes[] = {
        { "unchanged", [] (juce::MemoryBlock&) {} },
        { "a byte of code", flip (middleOf (IMAGE_SCN_MEM_EXECUTE, 0)) },
        { "a byte of read-only data", flip (middleOf (IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ, IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_EXECUTE)) },
        { "the time stamp in the headers", flip (peAt + 8) },
        { "a byte appended", [] (juce::MemoryBlock& b) { b.append ("x", 1); } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        auto copy = image;
        change.apply (copy);
        const auto file = home.root.getChildFile ("copy.exe");
        ASSERT_TRUE (file.replaceWithData (copy.getData(), copy.getSize()));

        const auto why = platform::HeldProgram::whyNotTheImageAt (file, GetModuleHandleW (nullptr));
        EXPECT_EQ (why.isEmpty(), juce::String (change.name) == "unchanged") << why;
    }

    // The same file loaded at another address, as the system's loader
    // would place it there (Wine's loader does not relocate a program loaded
    // a second time, so the test does): every address in it is moved, and
    // the proof takes that into account. One address left unmoved is found.
    const auto file = home.root.getChildFile ("copy.exe");
    ASSERT_TRUE (file.replaceWithData (image.getData(), image.getSize()));

    for (const bool relocateAll : { true, false })
    {
        SCOPED_TRACE (relocateAll ? "relocated" : "one address left unmoved");
        auto* loaded = static_cast<BYTE*> (VirtualAlloc (nullptr, nt->OptionalHeader.SizeOfImage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        ASSERT_NE (loaded, nullptr);
        const juce::ScopeGuard release { [loaded] { VirtualFree (loaded, 0, MEM_RELEASE); } };

        std::memcpy (loaded, bytes, nt->OptionalHeader.SizeOfHeaders);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i)
            std::memcpy (loaded + sections[i].VirtualAddress, bytes + sections[i].PointerToRawData,
                         std::min (sections[i].SizeOfRawData, sections[i].Misc.VirtualSize));

        const auto delta = (ULONGLONG) loaded - nt->OptionalHeader.ImageBase;
        const auto& relocations = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
        bool leftOne = relocateAll;

        /** True for an address the test program never writes to: where a
            change always shows, since writable data is left out here. */
        const auto isReadOnly = [&] (DWORD rva)
        {
            for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i)
                if (rva >= sections[i].VirtualAddress && rva < sections[i].VirtualAddress + sections[i].Misc.VirtualSize)
                    return (sections[i].Characteristics & IMAGE_SCN_MEM_WRITE) == 0;

            return false;
        };

        for (DWORD at = 0; at < relocations.Size;)
        {
            const auto* block = reinterpret_cast<const IMAGE_BASE_RELOCATION*> (loaded + relocations.VirtualAddress + at);
            const auto* entries = reinterpret_cast<const WORD*> (block + 1);

            for (size_t e = 0; e < (block->SizeOfBlock - sizeof (*block)) / 2; ++e)
            {
                const auto rva = block->VirtualAddress + (entries[e] & 0xfffu);
                if ((entries[e] >> 12) != IMAGE_REL_BASED_DIR64)
                    continue;

                if (! leftOne && isReadOnly (rva))
                    leftOne = true;
                else
                    *reinterpret_cast<ULONGLONG*> (loaded + rva) += delta;
            }

            at += block->SizeOfBlock;
        }

        ASSERT_TRUE (leftOne);
        const auto why = platform::HeldProgram::whyNotTheImageAt (file, loaded);
        EXPECT_EQ (why.isEmpty(), relocateAll) << why;
    }
}

TEST (KeptManager, AReinstallUndoesAPendingRemovalOfTheManagerAndNothingElse)
{
    // The last format removed by the kept manager itself schedules its file
    // and folder to go at the next restart; an install before then keeps them.
    IsolatedHome home;
    const auto kept = ProductRegistration::keptProgram (UnattendedRun::thisProduct());
    const auto unrelated = home.root.getChildFile ("unrelated.txt");
    writeBytes (unrelated, "someone else's pending removal");

    ASSERT_TRUE (platform::schedule ({ unrelated, {}, false }));
    ASSERT_TRUE (platform::schedule ({ kept, {}, false }));
    ASSERT_TRUE (platform::schedule ({ kept.getParentDirectory(), {}, false }));
    const auto names = [] (const juce::File& f)
    {
        const auto pending = platform::pendingOperations();
        return std::count_if (pending.begin(), pending.end(), [&f] (const auto& o) { return o.from == f; });
    };
    ASSERT_EQ (names (kept), 1);

    const auto log = home.root.getChildFile ("run.log");
    EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=clap", log), ExitCode::success);
    EXPECT_EQ (names (kept), 0);
    EXPECT_EQ (names (kept.getParentDirectory()), 0);
    EXPECT_EQ (names (unrelated), 1);
    EXPECT_TRUE (log.loadFileAsString().contains ("its deletion at the next restart undone")) << log.loadFileAsString();

    bool ok = false;
    EXPECT_EQ (platform::cancelPendingOperations (unrelated, ok).size(), 1u);
    EXPECT_TRUE (ok);
}
#else
TEST (KeptManager, ElevatedOnLinuxTheEntryAndManagerGoOnlyWhereRootAloneMayChangeThings)
{
    if (! platform::isElevated())
        GTEST_SKIP() << "only root has other users' folders to refuse";

    // A user's home kept by sudo -E: nothing is written there, and the run
    // itself goes on.
    {
        IsolatedHome home;
        const auto user = home.root.getChildFile ("user");
        user.createDirectory();
        ASSERT_EQ (::chown (user.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        home.setVariable ("HOME", user.getFullPathName());

        const auto log = home.root.getChildFile ("run.log");
        EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=clap /CLAPDIR=\"" + home.root.getChildFile ("clap").getFullPathName() + "\"", log),
                   ExitCode::success);
        EXPECT_TRUE (snapshotTree (user).empty());
        const auto text = log.loadFileAsString();
        EXPECT_TRUE (text.contains ("Kept manager: none (" + user.getFullPathName() + ": it is not owned by root)")) << text;
        EXPECT_TRUE (text.contains ("Apps & features: the entry could not be written (" + user.getFullPathName() + ": it is not owned by root)")) << text;
    }

    // The maker's folder among the programs taken by another user: the entry
    // keeps the product's facts, and no command a user could replace; the
    // commands an earlier run wrote go.
    IsolatedHome home;
    const auto log = home.root.getChildFile ("run.log");
    EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=clap", log), ExitCode::success);
    ASSERT_TRUE (entryValue ("UninstallString").isNotEmpty());

    const auto maker = platform::programsFolder().getChildFile ("Tessarine");
    ASSERT_EQ (::chown (maker.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst2", log), ExitCode::success);

    for (const auto* name : commandValues)
        EXPECT_EQ (entryValue (name), "") << name;

    EXPECT_EQ (entryValue ("DisplayVersion"), "3.3.0");
    EXPECT_TRUE (entryValue ("InstalledFormats").contains ("VST2: ")) << entryValue ("InstalledFormats");
    const auto text = log.loadFileAsString();
    EXPECT_TRUE (text.contains ("Kept manager: none (" + maker.getFullPathName() + ": it is not owned by root)")) << text;
    EXPECT_TRUE (text.contains ("registered without commands, so it is not listed there")) << text;
}
#endif

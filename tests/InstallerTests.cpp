/*
 * Exercises installFormat and uninstallFormat against real folders, comparing each result with
 * snapshotTree maps of relative path to contents. The helpers do four jobs: extract a carried
 * archive as a reference, copy an archive's bytes so they can be damaged, assemble an archive with
 * an extra top-level entry, and prepare a VST2 folder whose copy the user has changed. Success
 * tests require the folder to hold exactly the archive's entries plus any unrelated items. Fault
 * tests require a stated reason and the folder left byte for byte as before.
 * runUnprivilegedRunIfAsked serves the child run, as user nobody, that the permission test starts
 * from this same executable.
 */
#include "TestEnvironment.h"
#include "../install/Installer.h"
#include "../install/InstallDetection.h"
#include "../install/Recovery.h"
#include "../install/Staging.h"
#include "../platform/PendingOperations.h"
#include "../install/ZipDirectory.h"

#if JUCE_WINDOWS
 #include "../platform/WindowsFiles.h"
#else
 #include <unistd.h>
#endif

namespace
{
    /** What a plain extraction of a format's archive puts in an empty folder. */
    std::map<std::string, std::string> referenceTree (FormatIndex format, const juce::File& scratch)
    {
        const auto archive = archiveFor (format);
        // The stream reads the archive in place without copying it, and the ZipFile takes
        // ownership of the stream.
        juce::ZipFile zip (new juce::MemoryInputStream (archive.data, (size_t) archive.size, false), true);
        // A fresh child folder keeps the extraction apart from anything already in scratch; it is
        // deleted once snapshotted.
        const auto folder = scratch.getNonexistentChildFile ("reference", {});
        folder.createDirectory();
        zip.uncompressTo (folder, true);
        auto tree = snapshotTree (folder);
        folder.deleteRecursively();
        return tree;
    }

    std::vector<char> archiveBytes (FormatIndex format)
    {
        const auto archive = archiveFor (format);
        return { archive.data, archive.data + archive.size };
    }

    // Borrows the vector's storage, so the vector must outlive every use of the view.
    EmbeddedData view (const std::vector<char>& bytes)  { return { bytes.data(), (int) bytes.size() }; }

    /** Flips bytes inside the compressed data of the archive's last entry. The
        payload is incompressible, so deflate stores it and only the checksum
        can tell. */
    std::vector<char> withDamagedLastEntry (FormatIndex format)
    {
        auto bytes = archiveBytes (format);
        const std::string data (bytes.begin(), bytes.end());
        // The last local file header marks the last entry. Its fixed part is 30 bytes, with the
        // little-endian name length at offset 26 and the extra-field length at 28, so the data
        // begins right after the name and the extra field.
        const auto header = data.rfind (std::string ("PK\x03\x04", 4));
        const auto nameLength = (uint8_t) bytes[header + 26] | ((uint8_t) bytes[header + 27] << 8);
        const auto extraLength = (uint8_t) bytes[header + 28] | ((uint8_t) bytes[header + 29] << 8);
        const auto payload = header + 30 + (size_t) nameLength + (size_t) extraLength;

        // Flips 64 bytes starting 4,000 bytes into the data, so the last entry must hold at least
        // 4,064 data bytes. The headers stay intact and only the checksum exposes the change.
        for (size_t i = 0; i < 64; ++i)
            bytes[payload + 4000 + i] ^= 0x5A;

        return bytes;
    }

    /** An archive holding the CLAP item and one more top-level file. */
    juce::MemoryBlock archiveWithStrayEntry (const juce::File& scratch)
    {
        const auto item = scratch.getChildFile ("Vantorix3.clap"), stray = scratch.getChildFile ("readme.txt");
        writeBytes (item, "binary");
        writeBytes (stray, "stray");
        juce::ZipFile::Builder builder;
        // The middle argument is the compression level; the stored names put readme.txt at the top
        // level, beside the item.
        builder.addFile (item, 6, "Vantorix3.clap");
        builder.addFile (stray, 6, "readme.txt");
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    /** A VST2 folder whose installed copy the user has changed since: the bytes
        a failed run must leave alone. */
    juce::File vst2FolderWithChangedCopy (const IsolatedHome& home, const std::string& bytes)
    {
        const auto folder = home.root.getChildFile ("vst2");
        // Installs the carried copy first, then overwrites the item with bytes the test can
        // recognise afterwards.
        EXPECT_TRUE (installFormat (folder, "Vantorix3", FormatIndex::vst2, archiveFor (FormatIndex::vst2)).succeeded);
        writeBytes (folder.getChildFile ("Vantorix3.dll"), bytes);
        return folder;
    }
}

//==============================================================================
TEST (Installer, InstallsEachFormatIntoAFolderThatDoesNotExistYet)
{
    for (auto format : allFormats)
    {
        SCOPED_TRACE (formatTable[format].name);
        IsolatedHome home;
        // Three levels are missing, so the installer must create every parent.
        const auto folder = home.root.getChildFile ("not/yet/there");

        const auto outcome = installFormat (folder, "Vantorix3", format, archiveFor (format));

        EXPECT_TRUE (outcome.processed);
        EXPECT_TRUE (outcome.succeeded) << outcome.reason;
        // Equality with a plain extraction shows that nothing else remains, including any working
        // files.
        EXPECT_EQ (snapshotTree (folder), referenceTree (format, home.root));   // nothing else, no leftovers
    }
}

#if JUCE_WINDOWS
TEST (Installer, ANewFolderAtADrivesRootIsMadeThereWhateverTheWorkingFolder)
{
    // The root's name as the framework gives it, "C:", is the drive's current
    // folder to the system: a folder on that drive would be made inside it.
    IsolatedHome home;
    const auto working = home.root.getChildFile ("working");
    working.createDirectory();
    const auto folder = juce::File ("C:\\" + home.root.getFileName() + "-at-root");
    // Removes the folder at the drive root on every exit from the test, failing ones included.
    const juce::ScopeGuard removeIt { [&] { folder.deleteRecursively(); } };

    const auto before = juce::File::getCurrentWorkingDirectory();
    // The working folder is changed only around the install and restored right after. It must stay
    // empty, showing that no folder was made inside it.
    working.setAsCurrentWorkingDirectory();
    const auto outcome = installFormat (folder, "Vantorix3", FormatIndex::clap, archiveFor (FormatIndex::clap));
    before.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (outcome.succeeded) << outcome.reason;
    EXPECT_TRUE (folder.getChildFile ("Vantorix3.clap").existsAsFile());
    EXPECT_TRUE (snapshotTree (working).empty());
}
#endif

TEST (Installer, ReinstallLeavesExactlyTheArchivesEntries)
{
    IsolatedHome home;
    const auto folder = home.root.getChildFile ("vst3");
    ASSERT_TRUE (installFormat (folder, "Vantorix3", FormatIndex::vst3, archiveFor (FormatIndex::vst3)).succeeded);
    // A stray file inside the bundle, an edited bundle file, and another plug-in beside the
    // bundle.
    writeBytes (folder.getChildFile ("Vantorix3.vst3/Contents/extra.txt"), "left by the user");
    writeBytes (folder.getChildFile ("Vantorix3.vst3/Contents/Resources/moduleinfo.json"), "edited");
    writeBytes (folder.getChildFile ("Other.vst3/keep.txt"), "another plug-in");

    EXPECT_TRUE (installFormat (folder, "Vantorix3", FormatIndex::vst3, archiveFor (FormatIndex::vst3)).succeeded);

    auto expected = referenceTree (FormatIndex::vst3, home.root);
    // "<dir>" is how the snapshot records a folder. The stray file must be gone, the edited file
    // back to the archive's bytes, and the other plug-in untouched.
    expected["Other.vst3"] = "<dir>";
    expected["Other.vst3/keep.txt"] = "another plug-in";
    EXPECT_EQ (snapshotTree (folder), expected);
}

TEST (Installer, APlugInBuildsWholeTreeArrivesExactly)
{
    // Bundles with presets, nested resources and an empty folder, archived by
    // the build's own tools.
    const auto rich = juce::File (TSR_TEST_FIXTURES).getChildFile ("rich");
    const auto payload = snapshotTree (rich.getChildFile ("payload"));
    // Archive names in format order, indexed by FormatIndex like every PerFormat.
    const PerFormat<const char*> archives { "vst3.zip", "vst.zip", "clap.zip", "aax.zip" };

    for (auto format : allFormats)
    {
        SCOPED_TRACE (archives[format]);
        IsolatedHome home;
        juce::MemoryBlock archive;
        ASSERT_TRUE (rich.getChildFile ("archives").getChildFile (archives[format]).loadFileAsData (archive));
        const auto folder = home.root.getChildFile ("plugins");

        EXPECT_TRUE (installFormat (folder, "Vantorix3", format, { static_cast<const char*> (archive.getData()), (int) archive.getSize() }).succeeded);

        const auto item = "Vantorix3" + std::string (formatTable[format].itemExtension);
        std::map<std::string, std::string> expected;
        // Keeps the part of the payload at the item or under it; rfind at position 0 is a prefix
        // test, for example for "Vantorix3.vst3/".
        for (const auto& [path, bytes] : payload)
            if (path == item || path.rfind (item + "/", 0) == 0)
                expected[path] = bytes;

        // Guards against an empty expectation: VST3 and AAX bundles must hold more than eight
        // entries, and the other formats at least one.
        EXPECT_GT (expected.size(), format == FormatIndex::vst3 || format == FormatIndex::aax ? 8u : 0u);
        EXPECT_EQ (snapshotTree (folder), expected);
    }
}

TEST (Installer, UninstallRemovesOnlyTheItem)
{
    IsolatedHome home;
    const auto folder = home.root.getChildFile ("aax");
    ASSERT_TRUE (installFormat (folder, "Vantorix3", FormatIndex::aax, archiveFor (FormatIndex::aax)).succeeded);
    writeBytes (folder.getChildFile ("Other.aaxplugin"), "x");

    const auto outcome = uninstallFormat (folder, "Vantorix3", FormatIndex::aax);
    EXPECT_TRUE (outcome.succeeded);
    // Only the other plug-in remains in the folder.
    EXPECT_EQ (snapshotTree (folder), (std::map<std::string, std::string> { { "Other.aaxplugin", "x" } }));

    // Removing an item that is already gone still succeeds.
    EXPECT_TRUE (uninstallFormat (folder, "Vantorix3", FormatIndex::aax).succeeded);   // nothing left to remove
}

//==============================================================================
// Each failure leaves what was installed exactly as it was, and says why.
TEST (InstallerFaults, NoFolderAndAFileInPlaceOfTheFolder)
{
    IsolatedHome home;
    const auto notAFolder = home.root.getChildFile ("clap");
    writeBytes (notAFolder, "a file");

    // An empty File means no folder, for uninstall as well as install.
    const auto noFolder = installFormat (juce::File(), "Vantorix3", FormatIndex::clap, archiveFor (FormatIndex::clap));
    EXPECT_FALSE (noFolder.succeeded);
    EXPECT_EQ (noFolder.reason, InstallFailure::noFolder);
    EXPECT_EQ (uninstallFormat (juce::File(), "Vantorix3", FormatIndex::clap).reason, InstallFailure::noFolder);

    const auto fileInPlace = installFormat (notAFolder, "Vantorix3", FormatIndex::clap, archiveFor (FormatIndex::clap));
    EXPECT_FALSE (fileInPlace.succeeded);
    EXPECT_EQ (fileInPlace.reason, InstallFailure::folderIsFile);
    EXPECT_EQ (readBytes (notAFolder), "a file");
}

TEST (InstallerFaults, DamagedArchiveKeepsTheInstalledCopy)
{
    IsolatedHome home;
    const auto folder = home.root.getChildFile ("vst3");
    ASSERT_TRUE (installFormat (folder, "Vantorix3", FormatIndex::vst3, archiveFor (FormatIndex::vst3)).succeeded);
    // A user file inside the bundle must survive the failed install along with everything else.
    writeBytes (folder.getChildFile ("Vantorix3.vst3/Contents/user-preset.txt"), "mine");
    const auto before = snapshotTree (folder);

    const auto damaged = withDamagedLastEntry (FormatIndex::vst3);
    const auto outcome = installFormat (folder, "Vantorix3", FormatIndex::vst3, view (damaged));

    EXPECT_FALSE (outcome.succeeded);
    EXPECT_EQ (outcome.reason, InstallFailure::damagedArchive);
    EXPECT_EQ (snapshotTree (folder), before);
}

TEST (InstallerFaults, EachEntryIsCheckedAgainstItsRecordHoweverItIsInflated)
{
    // Stored, deflated and inflated whole, and deflated past the limit of
    // what is held whole (inflated a slice at a time): each written exactly
    // when whole, and refused as damaged, with nothing left, when its bytes,
    // its recorded checksum or its recorded size are not what it holds.
    IsolatedHome home;

    struct Layout
    {
        const char* name;
        size_t size;
        int compression;
    };

    // The third layout is 1,000,003 bytes past Staging::wholeEntryLimit, so it must be inflated a
    // slice at a time. Compression 0 stores; the other levels deflate.
    const Layout layouts[] = {
        { "stored", 300000, 0 },
        { "deflated, inflated whole", 300000, 6 },
        { "deflated, larger than is held whole", (size_t) Staging::wholeEntryLimit + 1000003, 1 },
    };

    enum class Damage { none, packedByte, recordedCrc, recordedSize };

    for (const auto& layout : layouts)
    {
        // Compressible, but never the same for long: deflate has work to do.
        std::string content (layout.size, '\0');
        uint32_t state = 12345;
        for (size_t i = 0; i < content.size(); ++i)
        {
            // A linear congruential step, so every run builds the same archive. In each 4096-byte
            // block, the first half is letters a to p taken from the top four bits of the state,
            // and the second half repeats the block's own index.
            state = state * 1103515245u + 12345u;
            content[i] = (char) ((i % 4096) < 2048 ? 'a' + (state >> 28) : (uint32_t) (i / 4096));
        }

        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream (content.data(), content.size(), false), layout.compression,
                          "Vantorix3.clap", juce::Time (2026, 0, 1, 0, 0));
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        const std::string archive (static_cast<const char*> (out.getData()), out.getDataSize());
        // The central directory record; offset 10 holds the method, 0 for stored and 8 for
        // deflate.
        const auto header = archive.find (std::string ("PK\x01\x02", 4));
        ASSERT_NE (header, std::string::npos);
        ASSERT_EQ ((int) archive[header + 10], layout.compression == 0 ? 0 : 8) << "method";

        for (const auto damage : { Damage::none, Damage::packedByte, Damage::recordedCrc, Damage::recordedSize })
        {
            SCOPED_TRACE (juce::String (layout.name) + ", damage " + juce::String ((int) damage));
            auto bytes = archive;
            // The single entry's local header begins at offset 0. Its data starts after the 30
            // fixed bytes, the name and the extra field, whose length low bytes sit at 26 and 28.
            const auto dataStart = 30 + (size_t) (uint8_t) bytes[26] + ((size_t) (uint8_t) bytes[28]);

            switch (damage)
            {
                case Damage::none:          break;
                // Changes a data byte 1,000 bytes in.
                case Damage::packedByte:    bytes[dataStart + 1000] ^= 0x20; break;
                // Flips a bit of the central record's CRC-32, at offset 16.
                case Damage::recordedCrc:   bytes[header + 16] ^= 0x01; break;
                // Lowers the low byte of the recorded uncompressed size, at offset 24.
                case Damage::recordedSize:  bytes[header + 24] = (char) ((uint8_t) bytes[header + 24] - 1); break;
            }

            const auto folder = home.root.getChildFile ("clap");
            // Each attempt starts from an empty folder, so a refused archive must leave it empty.
            folder.deleteRecursively();
            folder.createDirectory();
            const auto outcome = installFormat (folder, "Vantorix3", FormatIndex::clap, { bytes.data(), (int) bytes.size() });

            if (damage == Damage::none)
            {
                ASSERT_TRUE (outcome.succeeded) << outcome.reason << " " << outcome.detail;
                juce::MemoryBlock installed;
                ASSERT_TRUE (folder.getChildFile ("Vantorix3.clap").loadFileAsData (installed));
                // The installed file must match the generated content in length and in every byte.
                EXPECT_TRUE (installed.getSize() == content.size() && std::memcmp (installed.getData(), content.data(), content.size()) == 0);
            }
            else
            {
                EXPECT_EQ (outcome.reason, InstallFailure::damagedArchive);
                EXPECT_TRUE (snapshotTree (folder).empty());
            }
        }
    }
}

TEST (InstallerFaults, TheProgramsOwnArchivesInflateASegmentAtATimeEachChecked)
{
    // The binary of the CLAP archive the program carries: deflated in
    // segments that each inflate alone, listed in the central directory.
    IsolatedHome home;
    const auto archive = archiveBytes (FormatIndex::clap);
    // Reads the central directory, including the segment list that the program's own archives
    // carry.
    const auto records = ZipDirectory::read (archive.data(), archive.size());
    ASSERT_EQ (records.size(), 1u);
    const auto& segments = records[0].segments;
    ASSERT_GE (segments.size(), 4u);
    // Segment ends are cumulative, so the last segment ends at the entry's full unpacked and
    // packed sizes.
    EXPECT_EQ (segments.back().unpacked, records[0].size);
    EXPECT_EQ (segments.back().packed, records[0].packedSize);

    const std::string bytes (archive.begin(), archive.end());
    const auto header = bytes.find (std::string ("PK\x01\x02", 4));
    // The list starts four bytes after the entry's name, which follows the record's 46 fixed bytes
    // and has its length at offsets 28 and 29.
    const auto list = header + 46 + (size_t) (uint8_t) bytes[header + 28] + ((size_t) (uint8_t) bytes[header + 29] << 8) + 4;
    const auto dataStart = 30 + (size_t) (uint8_t) bytes[26] + ((size_t) (uint8_t) bytes[27] << 8);
    const auto reference = referenceTree (FormatIndex::clap, home.tempFolder());

    struct Case
    {
        const char* name;
        std::function<void (std::vector<char>&)> change;
    };

    // The cases treat the list as eight-byte records, one per segment. segments[1].packed is where
    // the second segment ends, so 100 bytes past it lies inside the third. Offset 8 begins the
    // second record and offset 4 lies within the first. The swap exchanges the first two records,
    // and offset 16 of the central record is its CRC-32.
    const Case cases[] = {
        { "as carried", [] (std::vector<char>&) {} },
        { "a byte of the third segment changed", [&] (std::vector<char>& b) { b[dataStart + segments[1].packed + 100] ^= 0x20; } },
        { "the second segment said to end a byte early", [&] (std::vector<char>& b) { b[list + 8] = (char) (b[list + 8] - 1); } },
        { "the first segment said to hold a byte more", [&] (std::vector<char>& b) { b[list + 4] = (char) (b[list + 4] + 1); } },
        { "the segments out of order", [&] (std::vector<char>& b) { std::swap_ranges (b.begin() + (long) list, b.begin() + (long) list + 8,
                                                                                        b.begin() + (long) list + 8); } },
        { "the recorded checksum changed", [&] (std::vector<char>& b) { b[header + 16] ^= 0x01; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto changed = archive;
        c.change (changed);

        const auto folder = home.root.getChildFile ("clap");
        folder.deleteRecursively();
        folder.createDirectory();
        const auto outcome = installFormat (folder, "Vantorix3", FormatIndex::clap, view (changed));

        // The first case, found by its address, is the unchanged archive.
        if (&c == &cases[0])
        {
            ASSERT_TRUE (outcome.succeeded) << outcome.reason;
            EXPECT_TRUE (snapshotTree (folder) == reference);
        }
        else
        {
            EXPECT_EQ (outcome.reason, InstallFailure::damagedArchive);
            EXPECT_TRUE (snapshotTree (folder).empty());
        }
    }
}

TEST (InstallerFaults, ArchiveWithEntriesOutsideTheItemIsRefused)
{
    IsolatedHome home;
    const auto folder = home.root.getChildFile ("clap");
    folder.createDirectory();
    // Built in the temp folder, so the stray files never land in the install folder.
    const auto stray = archiveWithStrayEntry (home.tempFolder());

    const auto outcome = installFormat (folder, "Vantorix3", FormatIndex::clap,
                                        { static_cast<const char*> (stray.getData()), (int) stray.getSize() });
    EXPECT_EQ (outcome.reason, InstallFailure::damagedArchive);
    EXPECT_TRUE (snapshotTree (folder).empty());
}

#if ! JUCE_WINDOWS
TEST (InstallerFaults, ReadOnlyFolderKeepsTheInstalledCopy)
{
    // CI runs as root, for whom permission bits do not count; an immutable
    // folder refuses even root.
    IsolatedHome home;
    const auto folder = vst2FolderWithChangedCopy (home, "the user's older copy");
    const auto before = snapshotTree (folder);

    // Pairs chattr +i with chattr -i to undo it; applied tells whether the first command took.
    CommandGuard immutable ({ "chattr", "+i", folder.getFullPathName() }, { "chattr", "-i", folder.getFullPathName() });
    if (! immutable.applied)
        GTEST_SKIP() << "chattr +i is not available on this file system";

    const auto install = installFormat (folder, "Vantorix3", FormatIndex::vst2, archiveFor (FormatIndex::vst2));
    // Both failures come from the working entry .Vantorix3.dll.tsr-work that sits beside the item,
    // as the details below show.
    EXPECT_EQ (install.reason, "no permission to write to the install folder");
    const auto uninstall = uninstallFormat (folder, "Vantorix3", FormatIndex::vst2);
    EXPECT_EQ (uninstall.reason, "no permission to remove the installed copy");

    // The path and the system's own words travel with the plain ones.
    for (const auto& outcome : { install, uninstall })
        EXPECT_EQ (outcome.detail, folder.getChildFile (".Vantorix3.dll.tsr-work").getFullPathName() + ": Operation not permitted");
    // The refused install and uninstall leave the user's changed copy as it was.
    EXPECT_EQ (snapshotTree (folder), before);
}

TEST (InstallerFaults, FullDiskKeepsTheInstalledCopy)
{
    IsolatedHome home;
    const auto mountPoint = home.root.getChildFile ("small-disk");
    mountPoint.createDirectory();

    // Room for one copy of the bundle, not for a second one beside it.
    const auto archive = archiveFor (FormatIndex::vst3);
    juce::MemoryInputStream source (archive.data, (size_t) archive.size, false);
    juce::ZipFile zip (source);
    juce::int64 bundleBytes = 0;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        bundleBytes += zip.getEntry (i)->uncompressedSize;
    // Sizes the disk at one and a half times the bundle's unpacked bytes, in KiB. For example,
    // 409,600 bytes gives 409,600 × 3 / 2 / 1024 = 600, so "size=600k": room for the installed
    // copy but not for a second one beside it.
    const auto size = "size=" + juce::String (bundleBytes * 3 / 2 / 1024) + "k";
    CommandGuard mounted ({ "mount", "-t", "tmpfs", "-o", size, "tmpfs", mountPoint.getFullPathName() },
                          { "umount", mountPoint.getFullPathName() });
    if (! mounted.applied)
        GTEST_SKIP() << "cannot mount a small tmpfs here";

    const auto folder = mountPoint.getChildFile ("vst3");
    ASSERT_TRUE (installFormat (folder, "Vantorix3", FormatIndex::vst3, archiveFor (FormatIndex::vst3)).succeeded);
    writeBytes (folder.getChildFile ("Vantorix3.vst3/Contents/user-preset.txt"), "mine");
    const auto before = snapshotTree (folder);

    const auto outcome = installFormat (folder, "Vantorix3", FormatIndex::vst3, archiveFor (FormatIndex::vst3));
    EXPECT_EQ (outcome.reason, "the disk is full");
    // The detail pairs the path that failed with the system's own message.
    EXPECT_TRUE (outcome.detail.startsWith (folder.getFullPathName())) << outcome.detail;
    EXPECT_TRUE (outcome.detail.endsWith (": No space left on device")) << outcome.detail;
    EXPECT_EQ (snapshotTree (folder), before);
}
/** Another user: the test program again, as "nobody", installs into and
    removes from a folder of root's (see TestMain), and reports the outcomes. */
int runUnprivilegedRunIfAsked()
{
    // Returns -1 when the variable is absent, meaning no child run was asked for; otherwise the
    // variable names the folder to use.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("TSR_TEST_UNPRIVILEGED_RUN", {});
    if (folder.isEmpty())
        return -1;

    // Installs CLAP and removes VST2 in root's folder, then prints the two reasons and two details
    // one per line, in the order the parent reads them.
    const auto install = installFormat (juce::File (folder), "Vantorix3", FormatIndex::clap, archiveFor (FormatIndex::clap));
    const auto uninstall = uninstallFormat (juce::File (folder), "Vantorix3", FormatIndex::vst2);
    std::printf ("%s\n%s\n%s\n%s\n", install.reason.toRawUTF8(), install.detail.toRawUTF8(),
                 uninstall.reason.toRawUTF8(), uninstall.detail.toRawUTF8());
    return 0;
}

TEST (InstallerFaults, AUserWithoutPermissionIsToldSo)
{
    IsolatedHome home;
    // Only root can start a run as another user through setpriv.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be another user";

    const auto folder = home.root.getChildFile ("system plug-ins");
    writeBytes (folder.getChildFile ("Vantorix3.dll"), "root's copy");
    const auto before = snapshotTree (folder);
    // Mode 755 on the home lets other users enter and read it but not write into it.
    runCommand ({ "chmod", "755", home.root.getFullPathName() });    // nobody may look, not write

    home.setVariable ("TSR_TEST_UNPRIVILEGED_RUN", folder.getFullPathName());
    juce::ChildProcess child;
    // Runs this same executable as uid and gid 65534 with no extra groups; the variable set just
    // before tells that run which folder to use.
    ASSERT_TRUE (child.start (juce::StringArray { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                  juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName() },
                              juce::ChildProcess::wantStdOut));
    const auto lines = juce::StringArray::fromLines (child.readAllProcessOutput().trimEnd());
    // nullopt removes the variable again.
    home.setVariable ("TSR_TEST_UNPRIVILEGED_RUN", std::nullopt);
    ASSERT_EQ (lines.size(), 4) << lines.joinIntoString ("\n");

    // The install fails at the CLAP working entry and the uninstall at the VST2 one, each with the
    // system's permission message.
    const auto denied = folder.getChildFile (".Vantorix3.clap.tsr-work").getFullPathName() + ": Permission denied";
    EXPECT_EQ (lines[0], "no permission to write to the install folder");
    EXPECT_EQ (lines[1], denied);
    EXPECT_EQ (lines[2], "no permission to remove the installed copy");
    EXPECT_EQ (lines[3], folder.getChildFile (".Vantorix3.dll.tsr-work").getFullPathName() + ": Permission denied");
    EXPECT_EQ (snapshotTree (folder), before);
}
#else
// There is no child run on Windows, so this always returns -1.
int runUnprivilegedRunIfAsked()  { return -1; }

TEST (InstallerFaults, AFileHeldOpenIsLeftToTheRestartWithTheItemWholeUntilThen)
{
    IsolatedHome home;
    const auto folder = vst2FolderWithChangedCopy (home, "loaded by a host");
    const auto before = snapshotTree (folder);
    const auto item = folder.getChildFile ("Vantorix3.dll");

    // A host holding the plug-in open, sharing neither writing nor deletion.
    platform::windows::Handle host (CreateFileW (item.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE (host.isOpen());

    const auto install = installFormat (folder, "Vantorix3", FormatIndex::vst2, archiveFor (FormatIndex::vst2));
    EXPECT_TRUE (install.succeeded) << install.reason;
    // The install succeeds but finishes at the next restart. Until then the old bytes stay in
    // place and detection reports that a restart is needed.
    EXPECT_EQ (install.atRestart, FormatOutcome::AtRestart::finishes);
    EXPECT_EQ (readBytes (item), "loaded by a host");
    EXPECT_EQ (detectInstallState (folder, "Vantorix3", "3.3.0", FormatIndex::vst2).state, InstallState::RestartNeeded);

    // The system's list names the swap, in order: the item aside, the new
    // copy in, the old one removed.
    const auto pending = platform::pendingOperations();
    const auto first = std::find_if (pending.begin(), pending.end(), [&] (const platform::PendingOperation& o) { return o.from == item; });
    ASSERT_NE (first, pending.end());
    // The entries from the item's move to the end may number at most what this install scheduled.
    ASSERT_LT (std::distance (first, pending.end()), (long) install.scheduled.size() + 1);
    EXPECT_EQ (std::next (first)->to, item);

    // Uninstalling while the item is still held is also deferred to the restart.
    const auto uninstall = uninstallFormat (folder, "Vantorix3", FormatIndex::vst2);
    EXPECT_TRUE (uninstall.succeeded) << uninstall.reason;
    EXPECT_EQ (uninstall.atRestart, FormatOutcome::AtRestart::finishes);
    host.close();

    // Taken back (as a run after the host lets go does): the folder as it was.
    bool ok = false;
    // Cancels what was scheduled for the folder; recovery then puts back what the install set
    // aside, restoring the folder's earlier state.
    platform::cancelPendingOperations (folder, ok);
    ASSERT_TRUE (ok);
    EXPECT_TRUE (recoverInstallFolder (folder, "Vantorix3", FormatIndex::vst2, platform::systemFileSystem(), 0));
    EXPECT_EQ (snapshotTree (folder), before);
}
#endif

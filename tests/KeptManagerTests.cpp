// The manager the product keeps for Apps & features: always the program that
// runs, never a file a user could put in its place, and named by the entry
// only where administrators alone may change it.

#include "TestEnvironment.h"
#include "LoggedRun.h"
#include "LinkPlanting.h"
#include "../app/UnattendedRun.h"
#include "../platform/ProgramFile.h"
#include "../platform/PendingOperations.h"
#include "../platform/TrustedFiles.h"
#include "../platform/UninstallEntry.h"
#include "../ui/MainComponent.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <cstring>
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
    const auto& running = platform::ProgramFile::running();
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
    const platform::ProgramFile nothingHeld;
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

        const auto why = platform::ProgramFile::whyNotTheImageAt (file, GetModuleHandleW (nullptr));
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
        const auto why = platform::ProgramFile::whyNotTheImageAt (file, loaded);
        EXPECT_EQ (why.isEmpty(), relocateAll) << why;
    }
}

namespace
{
    /** A PE image in memory, for finding places in it. */
    struct PeFile
    {
        juce::MemoryBlock& bytes;

        BYTE* at (size_t offset) const                  { return static_cast<BYTE*> (bytes.getData()) + offset; }
        IMAGE_NT_HEADERS64* nt() const                  { return reinterpret_cast<IMAGE_NT_HEADERS64*> (at (*reinterpret_cast<const DWORD*> (at (0x3c)))); }
        IMAGE_SECTION_HEADER* sections() const          { return IMAGE_FIRST_SECTION (nt()); }
        WORD count() const                              { return nt()->FileHeader.NumberOfSections; }
        IMAGE_DATA_DIRECTORY& directory (int i) const   { return nt()->OptionalHeader.DataDirectory[i]; }

        /** The file offset of an address in the image; 0 when no section's raw data holds it. */
        size_t offsetOf (DWORD rva) const
        {
            for (WORD i = 0; i < count(); ++i)
                if (rva >= sections()[i].VirtualAddress && rva < sections()[i].VirtualAddress + std::min (sections()[i].SizeOfRawData, sections()[i].Misc.VirtualSize))
                    return sections()[i].PointerToRawData + (rva - sections()[i].VirtualAddress);

            return 0;
        }
    };

    /** An image mapped as a loader maps it, somewhere other than its
        preferred base: the headers, each section's raw data as far as its
        memory goes, every address relocated, and the loader's own writes
        (the bound import slots, the thread-local storage index, the
        security cookie) made with values of the loader's. */
    struct MappedImage
    {
        explicit MappedImage (juce::MemoryBlock& file)
        {
            const PeFile pe { file };
            const auto& optional = pe.nt()->OptionalHeader;
            base = static_cast<BYTE*> (VirtualAlloc (nullptr, optional.SizeOfImage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
            if (base == nullptr)
                return;

            std::memcpy (base, file.getData(), optional.SizeOfHeaders);
            const auto alignment = optional.SectionAlignment;
            for (WORD i = 0; i < pe.count(); ++i)
            {
                const auto& section = pe.sections()[i];
                const auto memory = (section.Misc.VirtualSize + alignment - 1) / alignment * alignment;
                std::memcpy (base + section.VirtualAddress, pe.at (section.PointerToRawData), std::min (section.SizeOfRawData, memory));
            }

            const auto delta = (ULONGLONG) base - optional.ImageBase;
            const auto& relocations = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
            for (DWORD at = 0; at < relocations.Size;)
            {
                const auto* block = reinterpret_cast<const IMAGE_BASE_RELOCATION*> (base + relocations.VirtualAddress + at);
                const auto* entries = reinterpret_cast<const WORD*> (block + 1);
                for (size_t e = 0; e < (block->SizeOfBlock - sizeof (*block)) / 2; ++e)
                    if ((entries[e] >> 12) == IMAGE_REL_BASED_DIR64)
                        *reinterpret_cast<ULONGLONG*> (base + block->VirtualAddress + (entries[e] & 0xfffu)) += delta;

                at += block->SizeOfBlock;
            }

            const auto& imports = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
            for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (base + imports.VirtualAddress); imports.Size > 0 && d->Name != 0; ++d)
                for (auto* slot = reinterpret_cast<ULONGLONG*> (base + d->FirstThunk); *slot != 0; ++slot)
                    *slot = 0x7ff712340000ull + (ULONGLONG) (slot - reinterpret_cast<ULONGLONG*> (base));
        }

        ~MappedImage()  { if (base != nullptr) VirtualFree (base, 0, MEM_RELEASE); }

        BYTE* base = nullptr;
    };
}

TEST (KeptManager, OnWindowsEveryByteOfTheProgramsFileIsAccountedFor)
{
    // Copies of the program, each changed where an earlier proof did not
    // look, against the image a loader makes of the genuine one: only what
    // the loader itself overwrites may differ, and only a signature may
    // follow the image.
    IsolatedHome home;
    juce::MemoryBlock program;
    ASSERT_TRUE (juce::File (TSR_INSTALLER_EXE).loadFileAsData (program)) << TSR_INSTALLER_EXE;

    /** The first executable section with room for a routine after its own size. */
    const auto codeSlack = [] (const PeFile& pe) -> size_t
    {
        for (WORD i = 0; i < pe.count(); ++i)
            if ((pe.sections()[i].Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0 && pe.sections()[i].SizeOfRawData >= pe.sections()[i].Misc.VirtualSize + 12)
                return pe.sections()[i].PointerToRawData + pe.sections()[i].Misc.VirtualSize;

        return 0;
    };

    /** The file offset of a slot of a delay-loaded DLL: from the delay
        import directory where the linker fills it, else (MinGW) a slot in
        the import address table directory that no static import owns. */
    const auto delaySlot = [] (const PeFile& pe) -> size_t
    {
        if (const auto& delay = pe.directory (IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT); delay.Size > 0)
        {
            const auto* descriptor = reinterpret_cast<const DWORD*> (pe.at (pe.offsetOf (delay.VirtualAddress)));
            return pe.offsetOf ((descriptor[0] & 1) != 0 ? descriptor[3] : (DWORD) (descriptor[3] - pe.nt()->OptionalHeader.ImageBase));
        }

        std::vector<std::pair<DWORD, DWORD>> bound;
        const auto& imports = pe.directory (IMAGE_DIRECTORY_ENTRY_IMPORT);
        for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (pe.at (pe.offsetOf (imports.VirtualAddress))); d->Name != 0; ++d)
        {
            DWORD count = 0;
            for (auto* t = reinterpret_cast<const ULONGLONG*> (pe.at (pe.offsetOf (d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk))); *t != 0; ++t)
                ++count;

            bound.push_back ({ d->FirstThunk, d->FirstThunk + (count + 1) * 8 });
        }

        const auto& table = pe.directory (IMAGE_DIRECTORY_ENTRY_IAT);
        for (DWORD rva = table.VirtualAddress; rva + 8 <= table.VirtualAddress + table.Size; rva += 8)
        {
            const bool isBound = std::any_of (bound.begin(), bound.end(), [rva] (const auto& r) { return rva >= r.first && rva < r.second; });
            if (! isBound && *reinterpret_cast<const ULONGLONG*> (pe.at (pe.offsetOf (rva))) != 0)
                return pe.offsetOf (rva);
        }

        return 0;
    };

    /** A certificate table of `content` after the image, led by a WIN_CERTIFICATE of signed data. */
    const auto signWith = [] (juce::MemoryBlock& b, const std::vector<BYTE>& content)
    {
        while (b.getSize() % 8 != 0)
            b.append ("", 1);

        const auto tableAt = (DWORD) b.getSize();
        const DWORD length = (DWORD) (8 + content.size());
        const WORD revision = 0x0200, kind = 0x0002;
        b.append (&length, 4);
        b.append (&revision, 2);
        b.append (&kind, 2);
        b.append (content.data(), content.size());
        while (b.getSize() % 8 != 0)
            b.append ("", 1);

        auto& directory = PeFile { b }.directory (IMAGE_DIRECTORY_ENTRY_SECURITY);
        directory.VirtualAddress = tableAt;
        directory.Size = (DWORD) b.getSize() - tableAt;
    };

    std::vector<BYTE> plainText (4096 - 8, 'a');
    const std::vector<BYTE> signedData { 0x30, 0x0f, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02, 0xa0, 0x02, 0x30, 0x00 };

    struct Change
    {
        const char* name;
        std::function<bool (juce::MemoryBlock&)> shape;     /**< made to the genuine program, which is mapped */
        std::function<bool (juce::MemoryBlock&)> tamper;    /**< then made to the file alone */
        bool kept;
    };

    const auto none = [] (juce::MemoryBlock&) { return true; };

    const Change changes[] = {
        { "unchanged", none, none, true },
        { "code in the slack of the code section", none, [&] (juce::MemoryBlock& b)
          {
              const auto at = codeSlack (PeFile { b });
              const BYTE routine[] = { 0x48, 0x31, 0xc0, 0x48, 0xff, 0xc0, 0x48, 0xff, 0xc0, 0x90, 0x90, 0xc3 };
              std::memcpy (PeFile { b }.at (at), routine, sizeof (routine));
              return at != 0;
          }, false },
        { "a delay-load slot pointing elsewhere", none, [&] (juce::MemoryBlock& b)
          {
              const auto at = delaySlot (PeFile { b });
              *reinterpret_cast<ULONGLONG*> (PeFile { b }.at (at)) += 0x40;
              return at != 0;
          }, false },
        { "a certificate table over plain text", [&] (juce::MemoryBlock& b) { signWith (b, plainText); return true; }, none, false },
        { "a certificate table of signed data", [&] (juce::MemoryBlock& b) { signWith (b, signedData); return true; }, none, true },
        { "a byte changed in a gap between sections", [] (juce::MemoryBlock& b)
          {
              // A gap of one file alignment's zeroes before the last section's raw data.
              const PeFile pe { b };
              auto& last = pe.sections()[pe.count() - 1];
              const auto alignment = pe.nt()->OptionalHeader.FileAlignment;
              juce::MemoryBlock gap (alignment, true);
              b.insert (gap.getData(), gap.getSize(), last.PointerToRawData);
              PeFile { b }.sections()[PeFile { b }.count() - 1].PointerToRawData += alignment;
              return true;
          }, [] (juce::MemoryBlock& b)
          {
              const PeFile pe { b };
              *pe.at (pe.sections()[pe.count() - 1].PointerToRawData - 100) = 0x5a;
              return true;
          }, false },
        { "a bound import slot changed, which the loader overwrites", none, [] (juce::MemoryBlock& b)
          {
              const PeFile pe { b };
              const auto& imports = pe.directory (IMAGE_DIRECTORY_ENTRY_IMPORT);
              const auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (pe.at (pe.offsetOf (imports.VirtualAddress)));
              *reinterpret_cast<ULONGLONG*> (pe.at (pe.offsetOf (descriptor->FirstThunk))) ^= 0x10;
              return true;
          }, true },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        auto genuine = program;
        ASSERT_TRUE (change.shape (genuine));
        auto file = genuine;
        ASSERT_TRUE (change.tamper (file)) << "the program has no such place";

        const auto copy = home.root.getChildFile ("copy.exe");
        ASSERT_TRUE (copy.replaceWithData (file.getData(), file.getSize()));
        const MappedImage image (genuine);
        ASSERT_NE (image.base, nullptr);

        const auto why = platform::ProgramFile::whyNotTheImageAt (copy, image.base, platform::ProgramFile::ModuleState::mappedOnly);
        EXPECT_EQ (why.isEmpty(), change.kept) << why;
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

TEST (KeptManager, OtherProgramsPendingOperationsAreKeptByteForByteAndAValueOfAnotherTypeIsNotOurs)
{
    // The system's list as another program may have left it: a path with a
    // lone surrogate pair the wrong way round, this product's removal of
    // its manager in the middle, a source with no target after the last
    // whole pair, and an odd byte. An install takes back only its own pair.
    IsolatedHome home;
    const auto kept = ProductRegistration::keptProgram (UnattendedRun::thisProduct());
    const auto units = [] (const std::u16string& text) { return std::vector<wchar_t> (text.begin(), text.end()); };
    const auto nt = [] (const juce::File& f)
    {
        const auto path = "\\??\\" + f.getFullPathName();
        return std::u16string (reinterpret_cast<const char16_t*> (path.toWideCharPointer()));
    };

    std::u16string others = u"\\??\\C:\\other\\x";
    others += (char16_t) 0xd800;
    others += (char16_t) 0xe000;
    others += u'\0';
    others += u'\0';
    std::u16string ours = nt (kept) + u'\0' + u'\0';
    std::u16string rest = u"\\??\\C:\\dangling" + std::u16string (1, u'\0');

    const auto bytesOf = [&units] (const std::u16string& text, bool oddByte)
    {
        const auto wide = units (text);
        std::vector<BYTE> bytes (wide.size() * sizeof (wchar_t));
        std::memcpy (bytes.data(), wide.data(), bytes.size());
        if (oddByte)
            bytes.push_back (0x41);
        return bytes;
    };

    HKEY session = nullptr;
    ASSERT_EQ (RegOpenKeyExW (HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &session), ERROR_SUCCESS);
    const juce::ScopeGuard closeKey { [session] { RegDeleteValueW (session, L"PendingFileRenameOperations"); RegCloseKey (session); } };

    const auto setValue = [session] (DWORD type, const std::vector<BYTE>& bytes)
    {
        return RegSetValueExW (session, L"PendingFileRenameOperations", 0, type, bytes.data(), (DWORD) bytes.size()) == ERROR_SUCCESS;
    };

    const auto value = [session] (DWORD& type)
    {
        DWORD size = 0;
        std::vector<BYTE> bytes;
        if (RegQueryValueExW (session, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS)
        {
            bytes.resize (size);
            RegQueryValueExW (session, L"PendingFileRenameOperations", nullptr, &type, bytes.data(), &size);
        }
        return bytes;
    };

    ASSERT_TRUE (setValue (REG_MULTI_SZ, bytesOf (others + ours + rest, true)));
    const auto log = home.root.getChildFile ("run.log");
    EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=clap", log), ExitCode::success);
    DWORD type = 0;
    EXPECT_TRUE (value (type) == bytesOf (others + rest, true));
    EXPECT_EQ (type, (DWORD) REG_MULTI_SZ);
    EXPECT_TRUE (log.loadFileAsString().contains ("its deletion at the next restart undone")) << log.loadFileAsString();

    // A value of another type is no list of ours: it stays as it is, and
    // the entry keeps its commands.
    const auto text = bytesOf (u"not a list" + std::u16string (1, u'\0'), false);
    ASSERT_TRUE (setValue (REG_SZ, text));
    EXPECT_EQ (runLogged ("/VERYSILENT /COMPONENTS=vst2", log), ExitCode::success);
    EXPECT_TRUE (value (type) == text);
    EXPECT_EQ (type, (DWORD) REG_SZ);
    for (const auto* name : commandValues)
        EXPECT_NE (entryValue (name), "") << name;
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

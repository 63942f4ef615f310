/*
 * At the process's entry, before the C runtime starts, tsrHoldRunningImage copies the writable
 * sections of the loaded image and opens the program's own file, letting others only read it. The
 * first call to running() then uses PeImageProof to check that this file matches the loaded
 * module, and it takes the writable sections from those copies. A program that did not start
 * through that entry opens its file at that first call, and the writable sections are left out of
 * the check. whyNotTheImageAt runs the same check for any file and module. Handles are kept as
 * intptr_t values, and a moved-from object is left invalid.
 */
#include "ProgramFile.h"

#if JUCE_WINDOWS

#include "WindowsFiles.h"
#include "../pe/PeImageProof.h"

//==============================================================================
// Taken at the process's entry, before the C runtime starts: nothing here may
// need it. Zero-initialised, so none of it is data the image carries.
namespace
{
    // This is filled only by tsrHoldRunningImage. taken stays false unless it ran, because a
    // global in static storage starts as all zeros.
    struct EntryHold
    {
        bool taken;
        HANDLE file;                /**< null when it could not be opened */
        DWORD openError;
        // Holds at most 32 copies; writable sections beyond that are not copied.
        PeImageProof::SectionCopy copies[32];     /**< the writable sections, as the loader left them */
        int numCopies;
    };

    EntryHold entryHold;

    // The base address of the executable's own mapped image.
    const BYTE* ownModule()
    {
        return reinterpret_cast<const BYTE*> (GetModuleHandleW (nullptr));
    }

    /** Opens the file by the name the loader gives, sharing reading only:
        from here on nobody may write it, rename it or put another in its
        place. Whether it is the file that was mapped is proved later. */
    HANDLE openOwnFile (DWORD& error)
    {
        // The buffer is static, so its 64 KiB lie in zeroed data and not on the entry's stack.
        static wchar_t name[32768];
        const auto length = GetModuleFileNameW (nullptr, name, (DWORD) (sizeof (name) / sizeof (name[0])));

        // A length equal to the buffer's size means the name was cut short. It is reported as
        // ERROR_INSUFFICIENT_BUFFER, because GetLastError would not say that.
        if (length == 0 || length >= sizeof (name) / sizeof (name[0]))
        {
            error = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
            return nullptr;
        }

        const auto file = CreateFileW (name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        // Failure is turned into a null handle, and running() tests for null.
        return file == INVALID_HANDLE_VALUE ? nullptr : file;
    }
}

// Called by the process entry (ProcessEntry_windows.cpp) before anything else
// of the program has run, so the writable sections are still as loaded.
extern "C" void tsrHoldRunningImage()
{
    auto& hold = entryHold;
    const auto* module = ownModule();
    // The NT headers, in their 64-bit layout, lie e_lfanew bytes past the base.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*> (module + reinterpret_cast<const IMAGE_DOS_HEADER*> (module)->e_lfanew);
    const auto* section = IMAGE_FIRST_SECTION (nt);

    for (WORD i = 0; i < nt->FileHeader.NumberOfSections && hold.numCopies < 32; ++i, ++section)
    {
        const auto size = PeImageProof::mappedRawSize (section->SizeOfRawData, section->Misc.VirtualSize, nt->OptionalHeader.SectionAlignment);
        // Sections without the write flag are skipped, and so are sections that have no bytes to
        // copy.
        if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) == 0 || size == 0)
            continue;

        // Uses VirtualAlloc and not the runtime heap, which has not started yet. When an
        // allocation fails, that section gets no copy.
        auto* copy = static_cast<BYTE*> (VirtualAlloc (nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (copy == nullptr)
            continue;       // unproved, it is left out below

        CopyMemory (copy, module + section->VirtualAddress, size);
        // Stores the section's RVA, size and copy.
        hold.copies[hold.numCopies++] = { section->VirtualAddress, size, copy };
    }

    // The file is opened after the copies are made; taken is set last, once both steps are done.
    hold.file = openOwnFile (hold.openError);
    hold.taken = true;
}

namespace platform
{
    namespace
    {
        /** Why the open file is not the image of the module (pe/PeImageProof.h), or "". */
        juce::String whyNotImageOf (HANDLE file, const BYTE* module, PeImageProof::Writable writable, const EntryHold* hold)
        {
            LARGE_INTEGER size {};
            if (! GetFileSizeEx (file, &size))
                return "its size cannot be read";

            // A read counts as done only when every byte asked for arrived; a short read fails.
            const auto readAt = [file] (uint64_t offset, void* destination, size_t length)
            {
                DWORD got = 0;
                return windows::readAt (file, offset, destination, length, got) == ERROR_SUCCESS && got == length;
            };

            PeImageProof::LoadedImage image { module, writable };
            // The copies are given to the check only when they were taken at the entry; otherwise
            // the image keeps none.
            if (hold != nullptr)
            {
                image.copies = hold->copies;
                image.numCopies = (size_t) hold->numCopies;
            }

            // An empty reason from PeImageProof means the file was proved to be the image.
            return juce::String (PeImageProof::whyNot (readAt, (uint64_t) size.QuadPart, image));
        }

        juce::String systemWords (DWORD error)
        {
            windows::LocalMemory<wchar_t*> text;
            FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                            reinterpret_cast<LPWSTR> (text.receive()), 0, nullptr);
            // trim removes the line ending that system messages carry. When there is no text for a
            // code, say 12345, the result is "error 12345".
            return text.get() != nullptr ? juce::String (text.get()).trim() : "error " + juce::String ((int) error);
        }
    }

    const ProgramFile& ProgramFile::running()
    {
        // The static is built once, on the first call; C++ makes that first build safe across
        // threads.
        static const ProgramFile program = []
        {
            // A program without the entry (the tests) takes hold now, and
            // cannot prove what it has written since it started.
            const bool atEntry = entryHold.taken;
            DWORD error = entryHold.openError;
            // When the entry ran, its handle and error are used; otherwise the file is opened now.
            const auto file = atEntry ? entryHold.file : openOwnFile (error);

            if (file == nullptr)
                return ProgramFile (invalid, "the running program's file cannot be held: " + systemWords (error));

            // The writable sections are checked against the entry's copies when they exist;
            // otherwise they are left out of the check.
            if (const auto why = whyNotImageOf (file, ownModule(), atEntry ? PeImageProof::Writable::fromCopies : PeImageProof::Writable::leftOut, atEntry ? &entryHold : nullptr);
                why.isNotEmpty())
            {
                // A file that fails the check is closed, not held, so it cannot be copied as the
                // program.
                windows::Handle (file).close();
                return ProgramFile (invalid, "the file at the running program's path is not the program that runs: " + why);
            }

            return ProgramFile (reinterpret_cast<std::intptr_t> (file), {});
        }();

        return program;
    }

    // Nothing to do here: tsrHoldRunningImage has already taken hold at the process's entry.
    void ProgramFile::holdRunning()
    {
        // Done by the process entry, before anything else ran.
    }

    juce::String ProgramFile::whyNotTheImageAt (const juce::File& candidate, const void* module, ModuleState state)
    {
        // The candidate is held open while it is checked, and others may only read it during that
        // time.
        const windows::Handle file (CreateFileW (candidate.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (! file.isOpen())
            return "it cannot be opened: " + systemWords (GetLastError());

        const auto* loaded = static_cast<const BYTE*> (module);
        // Code never ran in a module that is only mapped, so all of its memory can be compared
        // just as the loader made it.
        if (state == ModuleState::mappedOnly)
            return whyNotImageOf (file.get(), loaded, PeImageProof::Writable::asMapped, nullptr);

        // The copies describe only this process's own module. Any other module where code ran has
        // its writable sections left out.
        const bool atEntry = loaded == ownModule() && entryHold.taken;
        return whyNotImageOf (file.get(), loaded, atEntry ? PeImageProof::Writable::fromCopies : PeImageProof::Writable::leftOut, atEntry ? &entryHold : nullptr);
    }

    ProgramFile ProgramFile::ofFile (const juce::File& file)
    {
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle == INVALID_HANDLE_VALUE ? ProgramFile (invalid, file.getFullPathName() + " cannot be opened: " + systemWords (GetLastError()))
                                              : ProgramFile (reinterpret_cast<std::intptr_t> (handle), {});
    }

    ProgramFile::~ProgramFile()
    {
        if (handle != invalid)
            windows::Handle (reinterpret_cast<HANDLE> (handle)).close();
    }

    ProgramFile::ProgramFile (ProgramFile&& other) noexcept
        : handle (std::exchange (other.handle, invalid)), problem (std::move (other.problem)) {}

    ProgramFile& ProgramFile::operator= (ProgramFile&& other) noexcept
    {
        if (this != &other)
        {
            if (handle != invalid)
                windows::Handle (reinterpret_cast<HANDLE> (handle)).close();

            handle = std::exchange (other.handle, invalid);
            problem = std::move (other.problem);
        }

        return *this;
    }

    juce::int64 ProgramFile::getSize() const
    {
        LARGE_INTEGER size {};
        // Gives 0 when the file is not held or its size cannot be read.
        return isHeld() && GetFileSizeEx (reinterpret_cast<HANDLE> (handle), &size) ? size.QuadPart : 0;
    }

    bool ProgramFile::isEntry (const Folder& folder, const juce::String& name) const
    {
        if (! isHeld() || ! isSingleName (name))
            return false;

        // Only attributes are asked for, and every kind of sharing is allowed, so this open does
        // not clash with the read-only hold on the file.
        const auto opened = windows::openEntry (reinterpret_cast<HANDLE> (folder.getHandle()), name, FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_NON_DIRECTORY_FILE, false);
        if (! opened.ok())
            return false;

        BY_HANDLE_FILE_INFORMATION a {}, b {};
        // Volume serial number plus file index pick out one file. A copy, or a different file put
        // under that name, has another index.
        return GetFileInformationByHandle (opened.handle.get(), &a) && GetFileInformationByHandle (reinterpret_cast<HANDLE> (handle), &b)
                && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    }

    juce::String ProgramFile::extension()
    {
        // Program files on Windows end in .exe.
        return ".exe";
    }
}

#endif

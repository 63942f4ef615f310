#include "ProgramFile.h"

#if JUCE_WINDOWS

#include "WindowsFiles.h"
#include "../pe/PeCertificateTable.h"
#include <algorithm>
#include <cstring>
#include <vector>

//==============================================================================
// Taken at the process's entry, before the C runtime starts: nothing here may
// need it. Zero-initialised, so none of it is data the image carries.
namespace
{
    /** A writable section as the loader left it, before the program wrote to it. */
    struct SectionCopy
    {
        DWORD rva, size;
        const BYTE* bytes;
    };

    struct EntryHold
    {
        bool taken;
        HANDLE file;                /**< null when it could not be opened */
        DWORD openError;
        SectionCopy copies[32];
        int numCopies;
    };

    EntryHold entryHold;

    const BYTE* ownModule()
    {
        return reinterpret_cast<const BYTE*> (GetModuleHandleW (nullptr));
    }

    const IMAGE_NT_HEADERS64* headersOf (const BYTE* module)
    {
        return reinterpret_cast<const IMAGE_NT_HEADERS64*> (module + reinterpret_cast<const IMAGE_DOS_HEADER*> (module)->e_lfanew);
    }

    /** How much of a section's raw data lies in the memory the section is
        given (its size rounded up to whole sections' alignment): what may be
        mapped from the file, and run when the section is code. */
    DWORD mappedRawSize (const IMAGE_SECTION_HEADER& section, DWORD sectionAlignment)
    {
        const auto memory = sectionAlignment == 0 ? section.Misc.VirtualSize
                                                  : (DWORD) (((juce::uint64) section.Misc.VirtualSize + sectionAlignment - 1) / sectionAlignment * sectionAlignment);
        return std::min (section.SizeOfRawData, memory);
    }

    /** Opens the file by the name the loader gives, sharing reading only:
        from here on nobody may write it, rename it or put another in its
        place. Whether it is the file that was mapped is proved later. */
    HANDLE openOwnFile (DWORD& error)
    {
        static wchar_t name[32768];
        const auto length = GetModuleFileNameW (nullptr, name, (DWORD) (sizeof (name) / sizeof (name[0])));

        if (length == 0 || length >= sizeof (name) / sizeof (name[0]))
        {
            error = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
            return nullptr;
        }

        const auto file = CreateFileW (name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        return file == INVALID_HANDLE_VALUE ? nullptr : file;
    }
}

// Called by the process entry (ProcessEntry_windows.cpp) before anything else
// of the program has run, so the writable sections are still as loaded.
extern "C" void tsrHoldRunningImage()
{
    auto& hold = entryHold;
    const auto* module = ownModule();
    const auto* nt = headersOf (module);
    const auto* section = IMAGE_FIRST_SECTION (nt);

    for (WORD i = 0; i < nt->FileHeader.NumberOfSections && hold.numCopies < 32; ++i, ++section)
    {
        const auto size = mappedRawSize (*section, nt->OptionalHeader.SectionAlignment);
        if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) == 0 || size == 0)
            continue;

        auto* copy = static_cast<BYTE*> (VirtualAlloc (nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (copy == nullptr)
            continue;       // unproved, it is left out below

        CopyMemory (copy, module + section->VirtualAddress, size);
        hold.copies[hold.numCopies++] = { section->VirtualAddress, size, copy };
    }

    hold.file = openOwnFile (hold.openError);
    hold.taken = true;
}

namespace platform
{
    namespace
    {
        struct Range
        {
            DWORD rva, size;
        };

        /** Reads from the file at an offset, without moving its shared position. */
        bool readAt (HANDLE file, juce::uint64 offset, void* destination, DWORD size)
        {
            OVERLAPPED at {};
            at.Offset = (DWORD) (offset & 0xffffffff);
            at.OffsetHigh = (DWORD) (offset >> 32);
            DWORD got = 0;
            return ReadFile (file, destination, size, &got, &at) && got == size;
        }

        juce::String hex (juce::uint64 value)
        {
            return "0x" + juce::String::toHexString ((juce::int64) value);
        }

        /** What the loader writes into the image as it loads it, and
            nothing more: the address table of each statically imported
            DLL, the thread-local storage index, and the load
            configuration's cookie and guard pointers. The address tables
            of delay-loaded DLLs are the program's own data until their
            first call (and compared as such): the loader never writes them,
            so whatever they point at is what would run. */
        std::vector<Range> writtenByTheLoader (const BYTE* module)
        {
            const auto* nt = headersOf (module);
            const auto& directories = nt->OptionalHeader.DataDirectory;
            std::vector<Range> written;

            if (const auto& imports = directories[IMAGE_DIRECTORY_ENTRY_IMPORT]; imports.Size > 0)
            {
                for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (module + imports.VirtualAddress); d->Name != 0; ++d)
                {
                    // Counted on the name table, which the loader leaves alone.
                    const auto listed = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
                    DWORD count = 0;
                    for (auto* t = reinterpret_cast<const ULONGLONG*> (module + listed); *t != 0; ++t)
                        ++count;

                    written.push_back ({ d->FirstThunk, (count + 1) * (DWORD) sizeof (ULONGLONG) });
                }
            }

            const auto rvaOf = [module] (ULONGLONG address) { return (DWORD) (address - (ULONGLONG) module); };

            if (const auto& tls = directories[IMAGE_DIRECTORY_ENTRY_TLS]; tls.Size >= sizeof (IMAGE_TLS_DIRECTORY64))
                if (const auto index = reinterpret_cast<const IMAGE_TLS_DIRECTORY64*> (module + tls.VirtualAddress)->AddressOfIndex; index != 0)
                    written.push_back ({ rvaOf (index), sizeof (DWORD) });

            if (const auto& config = directories[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG]; config.Size >= sizeof (DWORD))
            {
                // Read at the offsets of the 64-bit layout, which the
                // system's headers here do not all name: the security
                // cookie, and the two guard pointers.
                const auto* load = module + config.VirtualAddress;
                DWORD size = 0;
                CopyMemory (&size, load, sizeof (size));

                for (const DWORD offset : { 88u, 112u, 120u })
                {
                    ULONGLONG address = 0;
                    if (size >= offset + sizeof (address))
                        CopyMemory (&address, load + offset, sizeof (address));

                    if (address != 0)
                        written.push_back ({ rvaOf (address), (DWORD) sizeof (address) });
                }
            }

            return written;
        }

        struct Relocation
        {
            DWORD rva;
            BYTE width;     /**< 8 for a 64-bit address, 4 for a 32-bit one */
        };

        /** The base relocations of the loaded image, in address order; false
            for a kind this reader does not know. */
        bool relocationsOf (const BYTE* module, std::vector<Relocation>& out)
        {
            const auto& directory = headersOf (module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];

            for (DWORD offset = 0; offset + sizeof (IMAGE_BASE_RELOCATION) <= directory.Size;)
            {
                const auto* block = reinterpret_cast<const IMAGE_BASE_RELOCATION*> (module + directory.VirtualAddress + offset);
                if (block->SizeOfBlock < sizeof (IMAGE_BASE_RELOCATION))
                    break;

                const auto* entries = reinterpret_cast<const WORD*> (block + 1);
                const auto count = (block->SizeOfBlock - sizeof (IMAGE_BASE_RELOCATION)) / sizeof (WORD);

                for (size_t i = 0; i < count; ++i)
                {
                    switch (entries[i] >> 12)
                    {
                        case IMAGE_REL_BASED_ABSOLUTE:  break;
                        case IMAGE_REL_BASED_DIR64:     out.push_back ({ block->VirtualAddress + (entries[i] & 0xfffu), 8 }); break;
                        case IMAGE_REL_BASED_HIGHLOW:   out.push_back ({ block->VirtualAddress + (entries[i] & 0xfffu), 4 }); break;
                        default:                        return false;
                    }
                }

                offset += block->SizeOfBlock;
            }

            std::sort (out.begin(), out.end(), [] (const Relocation& a, const Relocation& b) { return a.rva < b.rva; });
            return true;
        }

        /** Compares the file's bytes at `fileOffset` with the image's at
            `rva` (read from `loaded`), `size` bytes, as the loader would have
            made them: relocated by `delta`, and taking the loader's own
            writes as they are. From `exact` on (a section's raw data past
            its own size, which the loader may map or not), a byte of the
            file may also be zero where the image's is not. Empty when
            equal, else where they differ. */
        juce::String compare (HANDLE file, juce::uint64 fileOffset, DWORD rva, DWORD size, DWORD exact, const BYTE* loaded,
                              const std::vector<Relocation>& relocations, const std::vector<Range>& loaderWrites, juce::int64 delta)
        {
            constexpr DWORD chunk = 1 << 20;
            std::vector<BYTE> bytes (chunk + 8);
            auto next = std::lower_bound (relocations.begin(), relocations.end(), rva,
                                          [] (const Relocation& r, DWORD value) { return r.rva < value; });

            for (DWORD at = 0; at < size;)
            {
                auto end = std::min (size, at + chunk);

                // No relocated address is cut in two by the chunk's end.
                for (auto r = next; r != relocations.end() && r->rva < rva + end; ++r)
                    if (r->rva + r->width > rva + end)
                        end = std::min (size, r->rva + r->width - rva);

                const auto length = end - at;
                if (! readAt (file, fileOffset + at, bytes.data(), length))
                    return "it cannot be read at " + hex (fileOffset + at);

                for (; next != relocations.end() && next->rva < rva + end; ++next)
                {
                    if (next->rva < rva + at)
                        continue;

                    auto* target = bytes.data() + (next->rva - rva - at);
                    if (next->width == 8)
                    {
                        ULONGLONG value;
                        CopyMemory (&value, target, 8);
                        value += (ULONGLONG) delta;
                        CopyMemory (target, &value, 8);
                    }
                    else
                    {
                        DWORD value;
                        CopyMemory (&value, target, 4);
                        value += (DWORD) delta;
                        CopyMemory (target, &value, 4);
                    }
                }

                for (const auto& w : loaderWrites)
                {
                    const auto from = std::max (w.rva, rva + at), to = std::min (w.rva + w.size, rva + end);
                    if (from < to)
                        CopyMemory (bytes.data() + (from - rva - at), loaded + (from - rva), to - from);
                }

                for (auto i = std::max (at, exact); i < end; ++i)
                    if (bytes[i - at] == 0)
                        bytes[i - at] = loaded[i];

                if (std::memcmp (bytes.data(), loaded + at, length) != 0)
                {
                    DWORD first = 0;
                    while (bytes[first] == loaded[at + first])
                        ++first;

                    juce::String fileBytes, imageBytes;
                    for (DWORD i = first; i < std::min (length, first + 8); ++i)
                    {
                        fileBytes << juce::String::toHexString ((int) bytes[i]).paddedLeft ('0', 2);
                        imageBytes << juce::String::toHexString ((int) loaded[at + i]).paddedLeft ('0', 2);
                    }

                    return "its bytes differ from the running image's at address " + hex (rva + at + first)
                           + " (the file's " + fileBytes + ", the image's " + imageBytes + ")";
                }

                at = end;
            }

            return {};
        }

        /** Whether `size` bytes of the file from `offset` are all zero. */
        bool zeroes (HANDLE file, juce::uint64 offset, juce::uint64 size)
        {
            std::vector<BYTE> bytes (64 * 1024);
            for (juce::uint64 at = 0; at < size;)
            {
                const auto length = (DWORD) std::min<juce::uint64> (bytes.size(), size - at);
                if (! readAt (file, offset + at, bytes.data(), length))
                    return false;

                if (std::any_of (bytes.begin(), bytes.begin() + length, [] (BYTE b) { return b != 0; }))
                    return false;

                at += length;
            }

            return true;
        }

        /** Why the bytes after the image are not a certificate table
            (pe/PeCertificateTable.h), or "". */
        juce::String whyNotACertificateTable (HANDLE file, juce::uint64 offset, juce::uint64 size)
        {
            constexpr juce::uint64 largest = 64 * 1024 * 1024;
            if (size > largest)
                return "its certificate table is larger than any signature";

            std::vector<BYTE> table ((size_t) size);
            if (! readAt (file, offset, table.data(), (DWORD) size))
                return "its certificate table cannot be read";

            return juce::String (PeCertificateTable::whyNot (table.data(), table.size(), offset));
        }

        /** How the module's writable sections are known as loaded. */
        enum class Writable
        {
            leftOut,        /**< not known: they are not compared */
            fromEntry,      /**< the copies taken at the process's entry */
            asMapped        /**< as they are in the module, which nothing has run in */
        };

        /** Why the open file is not the image of the module, or "". Every
            byte of the file is accounted for: the headers and each section's
            whole raw data against what is mapped (raw data past a section's
            own size may also be zero, as a loader may leave it), the gaps
            between them zero, and after the image only a certificate table. */
        juce::String whyNotImageOf (HANDLE file, const BYTE* module, Writable writable, const EntryHold* hold)
        {
            const auto* nt = headersOf (module);
            const auto& optional = nt->OptionalHeader;
            const auto headersSize = optional.SizeOfHeaders;

            // The headers, but for the base the loader may write there.
            std::vector<BYTE> headers (headersSize);
            if (! readAt (file, 0, headers.data(), headersSize))
                return "its headers cannot be read";

            const auto baseAt = (size_t) (reinterpret_cast<const BYTE*> (&optional.ImageBase) - module);
            ULONGLONG fileBase = 0;
            CopyMemory (&fileBase, headers.data() + baseAt, sizeof (fileBase));
            CopyMemory (headers.data() + baseAt, module + baseAt, sizeof (fileBase));

            if (std::memcmp (headers.data(), module, headersSize) != 0)
                return "its headers differ from the running image's";

            std::vector<Relocation> relocations;
            if (! relocationsOf (module, relocations))
                return "its relocations are of a kind not known here";

            const auto loaderWrites = writtenByTheLoader (module);
            const auto delta = (juce::int64) ((ULONGLONG) module - fileBase);
            const auto* section = IMAGE_FIRST_SECTION (nt);

            // Which bytes of the file the image accounts for: the headers and
            // each section's raw data.
            std::vector<std::pair<juce::uint64, juce::uint64>> covered { { 0, headersSize } };

            for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
            {
                const auto raw = section->SizeOfRawData;
                const auto mapped = mappedRawSize (*section, optional.SectionAlignment);
                const auto exact = std::min (raw, section->Misc.VirtualSize);

                if (raw == 0)
                    continue;

                covered.push_back ({ section->PointerToRawData, (juce::uint64) section->PointerToRawData + raw });

                // Raw data with no memory of the section's to go into is never mapped.
                if (raw > mapped && ! zeroes (file, (juce::uint64) section->PointerToRawData + mapped, raw - mapped))
                    return "its section at " + hex (section->VirtualAddress) + " carries bytes beyond the memory it is given";

                const BYTE* loaded = module + section->VirtualAddress;

                if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) != 0 && writable != Writable::asMapped)
                {
                    // As it was before the program wrote to it, or not at all.
                    loaded = nullptr;
                    for (int c = 0; hold != nullptr && c < hold->numCopies; ++c)
                        if (hold->copies[c].rva == section->VirtualAddress && hold->copies[c].size == mapped)
                            loaded = hold->copies[c].bytes;

                    if (loaded == nullptr)
                    {
                        if (writable == Writable::fromEntry)
                            return "its writable section at " + hex (section->VirtualAddress) + " was not copied at start";

                        continue;
                    }
                }

                if (auto why = compare (file, section->PointerToRawData, section->VirtualAddress, mapped, exact, loaded,
                                        relocations, loaderWrites, delta);
                    why.isNotEmpty())
                    return why;
            }

            // Between the parts of the image, nothing that is not zero.
            std::sort (covered.begin(), covered.end());
            juce::uint64 imageEnd = 0;
            for (const auto& [from, to] : covered)
            {
                if (from > imageEnd && ! zeroes (file, imageEnd, from - imageEnd))
                    return "it carries bytes between its sections, at " + hex (imageEnd);

                imageEnd = std::max (imageEnd, to);
            }

            LARGE_INTEGER fileSize {};
            if (! GetFileSizeEx (file, &fileSize))
                return "its size cannot be read";

            // After the image, its signature alone: a certificate table that
            // ends the file, after at most the zeroes that align it.
            const auto size = (juce::uint64) fileSize.QuadPart;
            const auto& signature = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];

            if (signature.Size == 0)
                return size > imageEnd ? "it carries " + juce::String ((juce::int64) (size - imageEnd)) + " bytes beyond its image" : juce::String();

            const juce::uint64 tableAt = signature.VirtualAddress, tableEnd = tableAt + signature.Size;

            if (tableAt < imageEnd || tableAt - imageEnd >= 8 || (tableAt & 7) != 0 || tableEnd != size)
                return "its certificate table is not where a signature goes, at the end of the file after its image";

            if (! zeroes (file, imageEnd, tableAt - imageEnd))
                return "it carries bytes between its image and its certificate table";

            return whyNotACertificateTable (file, tableAt, signature.Size);
        }

        juce::String systemWords (DWORD error)
        {
            windows::LocalMemory<wchar_t*> text;
            FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                            reinterpret_cast<LPWSTR> (text.receive()), 0, nullptr);
            return text.get() != nullptr ? juce::String (text.get()).trim() : "error " + juce::String ((int) error);
        }
    }

    const ProgramFile& ProgramFile::running()
    {
        static const ProgramFile program = []
        {
            // A program without the entry (the tests) takes hold now, and
            // cannot prove what it has written since it started.
            const bool atEntry = entryHold.taken;
            DWORD error = entryHold.openError;
            const auto file = atEntry ? entryHold.file : openOwnFile (error);

            if (file == nullptr)
                return ProgramFile (invalid, "the running program's file cannot be held: " + systemWords (error));

            if (const auto why = whyNotImageOf (file, ownModule(), atEntry ? Writable::fromEntry : Writable::leftOut, atEntry ? &entryHold : nullptr);
                why.isNotEmpty())
            {
                windows::Handle (file).close();
                return ProgramFile (invalid, "the file at the running program's path is not the program that runs: " + why);
            }

            return ProgramFile (reinterpret_cast<std::intptr_t> (file), {});
        }();

        return program;
    }

    void ProgramFile::holdRunning()
    {
        // Done by the process entry, before anything else ran.
    }

    juce::String ProgramFile::whyNotTheImageAt (const juce::File& candidate, const void* module, ModuleState state)
    {
        const windows::Handle file (CreateFileW (candidate.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (! file.isOpen())
            return "it cannot be opened: " + systemWords (GetLastError());

        const auto* loaded = static_cast<const BYTE*> (module);
        if (state == ModuleState::mappedOnly)
            return whyNotImageOf (file.get(), loaded, Writable::asMapped, nullptr);

        const bool atEntry = loaded == ownModule() && entryHold.taken;
        return whyNotImageOf (file.get(), loaded, atEntry ? Writable::fromEntry : Writable::leftOut, atEntry ? &entryHold : nullptr);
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
        return isHeld() && GetFileSizeEx (reinterpret_cast<HANDLE> (handle), &size) ? size.QuadPart : 0;
    }

    bool ProgramFile::isEntry (const Folder& folder, const juce::String& name) const
    {
        if (! isHeld() || ! isSingleName (name))
            return false;

        const auto opened = windows::openEntry (reinterpret_cast<HANDLE> (folder.getHandle()), name, FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_NON_DIRECTORY_FILE, false);
        if (! opened.ok())
            return false;

        BY_HANDLE_FILE_INFORMATION a {}, b {};
        return GetFileInformationByHandle (opened.handle.get(), &a) && GetFileInformationByHandle (reinterpret_cast<HANDLE> (handle), &b)
                && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    }

    juce::String ProgramFile::extension()
    {
        return ".exe";
    }
}

#endif

#include "FileSystem.h"

#if JUCE_WINDOWS

#include "TrustedFiles.h"
#include "WindowsFiles.h"
#include <restartmanager.h>

namespace platform
{
    FileResult fileResultFor (int code, const juce::String& path)
    {
        const auto kind = [code]
        {
            switch ((DWORD) code)
            {
                case ERROR_SUCCESS:                 return FileError::none;
                case ERROR_ACCESS_DENIED:
                case ERROR_WRITE_PROTECT:
                case ERROR_PRIVILEGE_NOT_HELD:      return FileError::accessDenied;
                case ERROR_SHARING_VIOLATION:
                case ERROR_LOCK_VIOLATION:
                case ERROR_USER_MAPPED_FILE:
                case ERROR_BUSY:                    return FileError::inUse;
                case ERROR_DISK_FULL:
                case ERROR_HANDLE_DISK_FULL:
                case 1295 /* ERROR_DISK_QUOTA_EXCEEDED */:  return FileError::diskFull;
                case ERROR_ALREADY_EXISTS:
                case ERROR_FILE_EXISTS:
                case ERROR_DIR_NOT_EMPTY:           return FileError::alreadyExists;
                case ERROR_FILE_NOT_FOUND:
                case ERROR_PATH_NOT_FOUND:          return FileError::missing;
                default:                            return FileError::other;
            }
        }();

        if (kind == FileError::none)
            return {};

        WCHAR text[512] = {};
        const auto length = FormatMessageW (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                            (DWORD) code, 0, text, (DWORD) juce::numElementsInArray (text), nullptr);
        const auto message = length > 0 ? juce::String (text).trim() : "error " + juce::String (code);
        return { kind, code, message, path };
    }

    //==============================================================================
    void Folder::close() noexcept
    {
        if (handle != invalid)
            windows::Handle (reinterpret_cast<HANDLE> (std::exchange (handle, invalid))).close();
    }

    /** A handle open for writing, or for reading. */
    struct OpenFile::Native
    {
        explicit Native (windows::Handle h) noexcept : handle (std::move (h)) {}

        windows::Handle handle;

        JUCE_DECLARE_NON_COPYABLE (Native)
    };

    void OpenFile::NativeDeleter::operator() (Native* native) const noexcept  { delete native; }

    namespace
    {
        using windows::Handle;
        using windows::openRelative;
        using windows::openEntry;
        using windows::attributesOf;

        constexpr ULONG shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        constexpr ACCESS_MASK folderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;

        HANDLE handleOf (const Folder& f)         { return reinterpret_cast<HANDLE> (f.getHandle()); }
        bool isProtected (NewEntry kind)          { return kind == NewEntry::protectedData || kind == NewEntry::protectedProgram; }
        HANDLE handleOf (const OpenFile& f)       { return f.getNative()->handle.get(); }
        FileResult fromLastError (const juce::String& path)             { return fileResultFor ((int) GetLastError(), path); }
        FileResult fromCall (BOOL succeeded, const juce::String& path)  { return succeeded ? FileResult {} : fromLastError (path); }

        /** The code used when a name turns out to be a link where a folder was
            expected, or a folder where a file was. */
        constexpr DWORD notWhatWasExpected = ERROR_CANT_RESOLVE_FILENAME;

        class SystemFileSystem final : public FileSystem
        {
            FileResult openPath (const juce::File& path, Folder& out) override
            {
                // The framework gives a drive's root as the parent of a folder
                // on it without its backslash, "C:", which the system reads as
                // the drive's current folder: the working folder, when it is
                // on that drive.
                auto fullPath = path.getFullPathName();
                if (fullPath.length() == 2 && fullPath[1] == ':')
                    fullPath << '\\';

                Handle handle (CreateFileW (fullPath.toWideCharPointer(), folderAccess, shareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
                if (! handle.isOpen())
                    return fromLastError (fullPath);

                if ((attributesOf (handle.get()) & FILE_ATTRIBUTE_DIRECTORY) == 0)
                    return fileResultFor (ERROR_DIRECTORY, fullPath);

                out = Folder (reinterpret_cast<std::intptr_t> (handle.release()), path);
                return {};
            }

            FileResult openChild (const Folder& parent, const juce::String& name, Folder& out) override
            {
                // A junction or link is never a folder to work in.
                auto opened = openEntry (handleOf (parent), name, folderAccess, shareAll, FILE_DIRECTORY_FILE, false);
                if (! opened.ok())
                    return fileResultFor ((int) opened.error, parent.pathOf (name));

                out = Folder (reinterpret_cast<std::intptr_t> (opened.handle.release()), parent.getPath().getChildFile (name));
                return {};
            }

            FileResult makeFolder (const Folder& parent, const juce::String& name, NewEntry kind) override
            {
                auto created = isProtected (kind) && isElevated()
                                 ? windows::createProtected (handleOf (parent), name, FILE_LIST_DIRECTORY, shareAll, FILE_DIRECTORY_FILE, windows::Protected::folder)
                                 : openRelative (handleOf (parent), name, FILE_LIST_DIRECTORY, shareAll, FILE_CREATE, FILE_DIRECTORY_FILE);
                if (! created.ok())
                    return fileResultFor ((int) created.error, parent.pathOf (name));

                return {};
            }

            FileResult makeFile (const Folder& parent, const juce::String& name, OpenFile& out, NewEntry kind) override
            {
                // Others may read it while it is written (a log followed as it
                // grows), never write to it or take it away. The right to
                // delete, which lets a replace rename it while it is open, is
                // asked only for one to replace: held, it would keep out a
                // reader that does not share deleting.
                const ACCESS_MASK access = GENERIC_WRITE | (kind == NewEntry::plain ? 0 : DELETE);
                auto opened = isProtected (kind) && isElevated()
                                ? windows::createProtected (handleOf (parent), name, access, FILE_SHARE_READ, FILE_NON_DIRECTORY_FILE, windows::Protected::file)
                                : openRelative (handleOf (parent), name, access, FILE_SHARE_READ, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
                if (! opened.ok())
                    return fileResultFor ((int) opened.error, parent.pathOf (name));

                out = OpenFile (parent.pathOf (name), OpenFile::NativePtr (new OpenFile::Native (std::move (opened.handle))));
                return {};
            }

            FileResult openForReading (const Folder& parent, const juce::String& name, OpenFile& out, FileFacts& facts) override
            {
                const auto path = parent.pathOf (name);

                // Opened first only to be looked at: it is opened to be read
                // only once it is known to be a plain file on the disk.
                auto looked = openEntry (handleOf (parent), name, READ_CONTROL | FILE_READ_ATTRIBUTES, shareAll, FILE_NON_DIRECTORY_FILE, false);
                if (looked.error == ERROR_CANT_RESOLVE_FILENAME)
                    return untrusted (path, "it is a link, or not a file");

                if (! looked.ok())
                    return fileResultFor ((int) looked.error, path);

                const auto attributes = attributesOf (looked.handle.get());
                if (attributes == INVALID_FILE_ATTRIBUTES
                     || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
                    return untrusted (path, "it is not a plain file");

                auto reading = openEntry (handleOf (parent), name, GENERIC_READ, shareAll, FILE_NON_DIRECTORY_FILE, false);
                if (! reading.ok() && reading.error != ERROR_CANT_RESOLVE_FILENAME)
                    return fileResultFor ((int) reading.error, path);

                if (! reading.ok() || windows::idOf (reading.handle.get()) != windows::idOf (looked.handle.get())
                     || GetFileType (reading.handle.get()) != FILE_TYPE_DISK)
                    return untrusted (path, "it was replaced while it was opened");

                LARGE_INTEGER size {};
                if (! GetFileSizeEx (reading.handle.get(), &size))
                    return fromLastError (path);

                facts.size = size.QuadPart;
                facts.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
                out = OpenFile (path, OpenFile::NativePtr (new OpenFile::Native (std::move (reading.handle))));
                return {};
            }

            FileResult readSome (OpenFile& file, uint64_t offset, void* into, size_t size, size_t& got) override
            {
                DWORD n = 0;
                if (const auto error = windows::readAt (handleOf (file), offset, into, size, n); error != ERROR_SUCCESS)
                    return fileResultFor ((int) error, file.getPath());

                got = n;
                return {};
            }

            juce::String othersMayChangeFile (const OpenFile& file) override
            {
                return whyOpenEntryUntrusted (reinterpret_cast<std::intptr_t> (handleOf (file)), TrustedEntry::file);
            }

            FileResult writeAll (OpenFile& file, const void* data, size_t size) override
            {
                const auto* bytes = static_cast<const char*> (data);

                // WriteFile takes a 32-bit count: larger writes go a gigabyte at a time.
                while (size > 0)
                {
                    DWORD written = 0;
                    const auto chunk = (DWORD) std::min<size_t> (size, 1u << 30);

                    if (! WriteFile (handleOf (file), bytes, chunk, &written, nullptr))
                        return fromLastError (file.getPath());

                    bytes += written;
                    size -= written;
                }

                return {};
            }

            FileResult copyAll (OpenFile& file, std::intptr_t source) override
            {
                std::vector<char> buffer (1 << 20);

                for (juce::uint64 offset = 0;;)
                {
                    DWORD got = 0;
                    if (const auto error = windows::readAt (reinterpret_cast<HANDLE> (source), offset, buffer.data(), buffer.size(), got);
                        error != ERROR_SUCCESS)
                        return fileResultFor ((int) error, file.getPath());

                    if (got == 0)
                        return {};

                    if (auto written = writeAll (file, buffer.data(), got); ! written.ok())
                        return written;

                    offset += got;
                }
            }

            FileResult flushFile (OpenFile& file) override
            {
                return fromCall (FlushFileBuffers (handleOf (file)), file.getPath());
            }

            FileResult closeFile (OpenFile& file) override
            {
                const auto native = file.release();
                return fromCall (native->handle.close(), file.getPath());
            }

            FileResult rename (const Folder& from, const juce::String& fromName, const Folder& to, const juce::String& toName) override
            {
                const auto path = from.pathOf (fromName);

                auto opened = openEntry (handleOf (from), fromName, DELETE | FILE_READ_ATTRIBUTES, shareAll, 0, true);
                if (! opened.ok())
                    return fileResultFor ((int) opened.error, path);

                const auto& source = opened.handle;

                // Windows renames the object the handle holds. A system that
                // renames by path instead (Wine) would follow a folder swapped
                // for a link since: both folders must still be where their
                // paths lead.
                if (! windows::isReachedByItsPath (handleOf (from)) || ! windows::isReachedByItsPath (handleOf (to)))
                    return fileResultFor ((int) notWhatWasExpected, path);

                const auto error = windows::renameTo (source.get(), handleOf (to), toName, false);
                if (error == ERROR_SUCCESS)
                    return {};

                auto result = fileResultFor ((int) error, path);

                // A folder with a file open inside cannot be renamed either, and
                // Windows says "access denied" for that too; the right to delete
                // the folder was just granted, so a file inside is in use.
                if ((DWORD) result.code == ERROR_ACCESS_DENIED && (attributesOf (source.get()) & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    result.error = FileError::inUse;

                return result;
            }

            FileResult renameOver (OpenFile& file, const Folder& folder, const juce::String& name) override
            {
                // By the handle, as rename does, with the same check where
                // the system renames by path.
                if (! windows::isReachedByItsPath (handleOf (folder)))
                    return fileResultFor ((int) notWhatWasExpected, folder.pathOf (name));

                return fileResultFor ((int) windows::renameTo (handleOf (file), handleOf (folder), name, true), folder.pathOf (name));
            }

            FileResult unlinkFile (const Folder& folder, const juce::String& name) override
            {
                return removeEntry (folder, name, false);
            }

            FileResult unlinkFolder (const Folder& folder, const juce::String& name) override
            {
                return removeEntry (folder, name, true);
            }

            FileResult flushEntries (const Folder& folder) override
            {
                // Flushing a folder needs a handle that may write to it.
                const auto writable = openRelative (handleOf (folder), {}, FILE_ADD_FILE, shareAll, FILE_OPEN, FILE_DIRECTORY_FILE);
                if (! writable.ok() || FlushFileBuffers (writable.handle.get()))
                    return {};

                // File systems that cannot flush a folder's entries (FAT) keep
                // them with the files, which are flushed by handle.
                const auto error = GetLastError();
                if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_ACCESS_DENIED)
                    return {};

                return fileResultFor ((int) error, folder.getPath().getFullPathName());
            }

            EntryKind kindOfEntry (const Folder& folder, const juce::String& name) override
            {
                // From the folder's listing, which shows a link as one.
                const auto listed = windows::listedEntry (handleOf (folder), name);

                if (! listed.found)                                               return EntryKind::missing;
                if ((listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)      return EntryKind::link;
                if ((listed.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)          return EntryKind::folder;
                return EntryKind::file;
            }

            std::vector<juce::String> listNames (const Folder& folder) override
            {
                std::vector<juce::String> names;
                std::vector<char> buffer (64 * 1024);
                auto infoClass = FileIdBothDirectoryRestartInfo;

                // A handle of its own, which no earlier listing has narrowed.
                const auto listing = openRelative (handleOf (folder), {}, FILE_LIST_DIRECTORY, shareAll, FILE_OPEN, FILE_DIRECTORY_FILE);
                if (! listing.ok())
                    return names;

                while (GetFileInformationByHandleEx (listing.handle.get(), infoClass, buffer.data(), (DWORD) buffer.size()))
                {
                    infoClass = FileIdBothDirectoryInfo;

                    for (size_t offset = 0;;)
                    {
                        const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*> (buffer.data() + offset);
                        const juce::String name (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (entry->FileName)),
                                                 juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (entry->FileName)
                                                                           + entry->FileNameLength / sizeof (WCHAR)));
                        if (name != "." && name != "..")
                            names.push_back (name);

                        if (entry->NextEntryOffset == 0)
                            break;

                        offset += entry->NextEntryOffset;
                    }
                }

                return names;
            }

            juce::StringArray holdersOf (const juce::String& path) override
            {
                // The Restart Manager is asked about files: the one named, or
                // those in the folder named (the first few hundred).
                juce::StringArray files;
                const juce::File named (path);

                if (named.isDirectory())
                {
                    for (const auto& entry : juce::RangedDirectoryIterator (named, true, "*", juce::File::findFiles,
                                                                            juce::File::FollowSymlinks::no))
                        if (files.add (entry.getFile().getFullPathName()), files.size() >= 256)
                            break;
                }
                else
                {
                    files.add (path);
                }

                DWORD session = 0;
                WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
                if (RmStartSession (&session, 0, key) != ERROR_SUCCESS)
                    return {};

                const juce::ScopeGuard end { [session] { RmEndSession (session); } };

                std::vector<std::wstring> wide;
                std::vector<LPCWSTR> names;
                for (const auto& file : files)
                    wide.push_back (file.toWideCharPointer());
                for (const auto& w : wide)
                    names.push_back (w.c_str());

                if (RmRegisterResources (session, (UINT) names.size(), names.data(), 0, nullptr, 0, nullptr) != ERROR_SUCCESS)
                    return {};

                UINT needed = 0, count = 0;
                DWORD reasons = 0;
                if (RmGetList (session, &needed, &count, nullptr, &reasons) != ERROR_MORE_DATA || needed == 0)
                    return {};

                std::vector<RM_PROCESS_INFO> processes (needed);
                count = needed;
                if (RmGetList (session, &needed, &count, processes.data(), &reasons) != ERROR_SUCCESS)
                    return {};

                juce::StringArray programs;
                for (UINT i = 0; i < count; ++i)
                    programs.addIfNotAlreadyThere (juce::String (processes[i].strAppName).trim());

                programs.removeEmptyStrings();
                return programs;
            }

            FileResult removeEntry (const Folder& folder, const juce::String& name, bool asFolder)
            {
                const auto path = folder.pathOf (name);

                // A file is removed only when nobody else has it open: where
                // the system cannot remove a name at once, a file others hold
                // would keep it until they let go, in neither state. So one
                // held (even with delete sharing, as a loaded plug-in is) is
                // refused as in use, and the engine renames it aside instead.
                auto opened = openEntry (handleOf (folder), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                         asFolder ? shareAll : 0, asFolder ? FILE_DIRECTORY_FILE : 0, ! asFolder);
                if (! opened.ok())
                    return fileResultFor ((int) opened.error, path);

                const auto entry = opened.handle.get();
                const auto attributes = attributesOf (entry);
                const bool isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

                // A folder is removed as a folder, emptied first; a link, even
                // one to a folder, as a file, which removes only the link.
                if (attributes == INVALID_FILE_ATTRIBUTES || (asFolder ? (isLink || ! isFolder) : (isFolder && ! isLink)))
                    return fileResultFor ((int) notWhatWasExpected, path);

                const auto error = windows::deleteByHandle (entry);
                return error == ERROR_SUCCESS ? FileResult {} : fileResultFor ((int) error, path);
            }
        };
    }

    FileSystem& systemFileSystem()
    {
        static SystemFileSystem instance;
        return instance;
    }

    juce::String identityOf (const Folder& folder)
    {
        BY_HANDLE_FILE_INFORMATION info {};
        if (! GetFileInformationByHandle (reinterpret_cast<HANDLE> (folder.getHandle()), &info))
            return {};

        return juce::String::toHexString ((juce::int64) info.dwVolumeSerialNumber) + "."
                + juce::String::toHexString (((juce::int64) info.nFileIndexHigh << 32) | info.nFileIndexLow);
    }

    juce::File restartVolumeOf (const Folder& folder)
    {
        // The folder's own path as the system resolves its handle, so a
        // volume mounted in a folder, or reached through a link, gives its
        // own root: what is renamed there stays on one volume.
        std::vector<wchar_t> path (32768), root (32768);
        const auto length = GetFinalPathNameByHandleW (reinterpret_cast<HANDLE> (folder.getHandle()), path.data(), (DWORD) path.size(),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0 || length >= path.size() || ! GetVolumePathNameW (path.data(), root.data(), (DWORD) root.size()))
            return {};

        juce::String volume (root.data());
        if (volume.startsWith ("\\\\?\\UNC\\"))
            return {};      // another machine's share: its system carries out nothing of ours

        if (volume.startsWith ("\\\\?\\"))
            volume = volume.substring (4);

        // What the system carries out at its start is on its own disks only.
        if (GetDriveTypeW (volume.toWideCharPointer()) == DRIVE_REMOTE || ! volume.endsWithChar ('\\'))
            return {};

        return juce::File (volume);
    }
}

#endif

#pragma once

#include "PendingOperations.h"
#include <juce_core/juce_core.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform
{
    /** Why a file-system call failed, in the terms a user can act on. */
    enum class FileError
    {
        none,
        accessDenied,   /**< this user may not change the file or folder */
        inUse,          /**< another program holds the file */
        diskFull,       /**< no space left (or quota reached) */
        alreadyExists,  /**< the target of a create or move is taken */
        missing,        /**< nothing of that name is there */
        other
    };

    /** The outcome of one call: the kind, the system's own code (errno or
        GetLastError), the system's words for it and the path it concerned. */
    struct FileResult
    {
        FileError error = FileError::none;
        int code = 0;
        juce::String message;
        juce::String path;

        [[nodiscard]] bool ok() const noexcept  { return error == FileError::none; }
    };

    /** What a name in a folder is, without following a link. */
    enum class EntryKind
    {
        missing,
        file,
        folder,
        link        /**< a symbolic link, or on Windows any reparse point (junctions too) */
    };

    /** Who may change a file or folder that createFile or createFolder makes. */
    enum class NewEntry
    {
        plain,              /**< as its folder gives (a plug-in item's files and folders, a log) */
        plainToReplace,     /**< the same, made to take another's name by replace() (a log made afresh) */
        protectedData,      /**< elevated: administrators alone may change it; anyone may read it; made to be replaced */
        protectedProgram    /**< the same, and anyone may run it */
    };

    //==============================================================================
    /** A folder opened once. Every later call names an entry by a single name
        relative to it, so swapping a folder on the way for a link between two
        calls changes nothing: the calls go on acting on the folder that was
        opened, or fail, and never land where the link points.

        Owns its handle (a descriptor on Linux, a HANDLE on Windows). Its path
        is where it was when opened, for messages; it is never used to reach it. */
    class Folder
    {
    public:
        Folder() = default;
        Folder (std::intptr_t h, const juce::File& p) noexcept : handle (h), path (p) {}
        ~Folder()  { close(); }

        Folder (Folder&& other) noexcept
            : handle (std::exchange (other.handle, invalid)), path (std::move (other.path)) {}

        Folder& operator= (Folder&& other) noexcept
        {
            if (this != &other)
            {
                close();
                handle = std::exchange (other.handle, invalid);
                path = std::move (other.path);
            }

            return *this;
        }

        [[nodiscard]] bool isOpen() const noexcept           { return handle != invalid; }
        [[nodiscard]] std::intptr_t getHandle() const noexcept  { return handle; }
        [[nodiscard]] const juce::File& getPath() const noexcept  { return path; }

        /** The path of an entry in it, for messages. */
        [[nodiscard]] juce::String pathOf (const juce::String& name) const  { return path.getChildFile (name).getFullPathName(); }

        static constexpr std::intptr_t invalid = -1;

    private:
        void close() noexcept;      // the system's own call, in each system's file

        std::intptr_t handle = invalid;
        juce::File path;

        JUCE_DECLARE_NON_COPYABLE (Folder)
    };

    /** A file opened for writing by FileSystem::createFile, or for reading by
        FileSystem::openToRead. Move-only and as opaque as a Folder: what it
        holds is the system's own (a descriptor, or a handle, and what a flush
        in the background has been asked for).
        FileSystem::close closes it and says how that went; one that goes
        while still open is closed without a word. */
    class OpenFile
    {
    public:
        struct Native;      // each system's own, in its file

        /** Closes what the system opened; each system's file defines it. */
        struct NativeDeleter
        {
            void operator() (Native*) const noexcept;
        };

        using NativePtr = std::unique_ptr<Native, NativeDeleter>;

        OpenFile() noexcept = default;
        OpenFile (const juce::String& p, NativePtr n) noexcept : path (p), native (std::move (n)) {}
        OpenFile (OpenFile&&) noexcept = default;
        OpenFile& operator= (OpenFile&&) noexcept = default;

        [[nodiscard]] bool isOpen() const noexcept                 { return native != nullptr; }
        [[nodiscard]] const juce::String& getPath() const noexcept  { return path; }

        /** The system's state, for the system's own calls. */
        [[nodiscard]] Native* getNative() const noexcept            { return native.get(); }

        /** Gives the system's state back, for the system's own close. */
        [[nodiscard]] NativePtr release() noexcept                  { return std::move (native); }

    private:
        friend class FileSystem;        // which renames it

        juce::String path;
        NativePtr native;

        JUCE_DECLARE_NON_COPYABLE (OpenFile)
    };

    /** What FileSystem::openToRead found of the file it opened. */
    struct FileFacts
    {
        juce::int64 size = 0;
        bool readOnly = false;      /**< marked read-only, or without write permission for anyone */
    };

    //==============================================================================
    /** Every call through which the installation engine reaches the disk, so
        that a test can fail, stop or hold a run at any of them. Each call is
        one step of the system's: it either happens or is refused, and a
        refusal is reported, never tried again here (the engine decides).
        What a call does inside that step is the system's own ordinary way of
        doing it: a write goes on after a signal or a short write until all of
        its bytes are taken; a flush first waits for the flush started in the
        background while the file was written; a move uses the plain rename
        where a file system lacks the no-replace flag, after checking the
        target is free; on Windows a file marked read-only has that mark
        cleared on the handle being deleted, unless it has other names (hard
        links), when it is left and the removal refused. Names are single
        names, never paths, and no call follows a link in them.

        The public calls are the same for every system: each checks its names
        once, then calls the protected primitive that a system provides. The
        system's implementation is systemFileSystem(); tests wrap it with a
        seam of their own, which gets the same checks. */
    class FileSystem
    {
    public:
        virtual ~FileSystem() = default;

        /** Opens a folder by its full path, the one place where a path is
            walked (and links on it followed, as for any folder the user names). */
        FileResult openFolder (const juce::File& path, Folder& out)                  { return openPath (path, out); }

        /** Opens a folder inside another; a link there is refused. */
        FileResult openFolder (const Folder& parent, const juce::String& name, Folder& out);

        /** One folder. */
        FileResult createFolder (const Folder& parent, const juce::String& name, NewEntry = NewEntry::plain);

        /** A new file for writing; fails with alreadyExists when the name is taken. */
        FileResult createFile (const Folder& parent, const juce::String& name, OpenFile&, NewEntry = NewEntry::plain);

        /** Opens a plain file in the folder for reading. What the name holds is
            looked at first, and only a plain file is opened at all, without
            waiting (a pipe could block): a link, a folder, a pipe or a device
            is refused (accessDenied, saying why), and so is a file put in its
            place between the look and the open. */
        FileResult openToRead (const Folder&, const juce::String& name, OpenFile&, FileFacts&);

        /** Reads at most `size` bytes from `offset` on, wherever the file's
            position stands; `got` says how many were read, 0 at its end. */
        FileResult read (OpenFile& file, uint64_t offset, void* into, size_t size, size_t& got)  { return readSome (file, offset, into, size, got); }

        /** Reads as read() does, again and again, until `size` bytes are read
            or the file ends; `got` says how many were. */
        FileResult readUpTo (OpenFile& file, uint64_t offset, void* into, size_t size, size_t& got);

        /** Writes all of the data, or reports why not. */
        FileResult write (OpenFile& file, const void* data, size_t size)             { return writeAll (file, data, size); }

        /** Writes the whole of the file open as `source` (a descriptor, or a
            HANDLE), read from its start by offset, wherever its position
            stands: copied by the system without passing through this
            process where it can. */
        FileResult copyFrom (OpenFile& file, std::intptr_t source)                  { return copyAll (file, source); }

        /** Returns once the file's data has reached the disk. */
        FileResult flush (OpenFile& file)                                            { return flushFile (file); }

        /** Closes the file; it is let go of even when this reports an error. */
        FileResult close (OpenFile& file)                                            { return closeFile (file); }

        /** Renames an entry (a link is moved as itself), within one volume.
            Never replaces an existing target. */
        FileResult move (const Folder& from, const juce::String& fromName, const Folder& to, const juce::String& toName);

        /** Gives a file still open, which createFile made in `folder` as one
            to replace (any kind but `plain`), the name `name` there in place
            of whatever had it, in one step: a reader finds the old entry or
            this file, never neither. A link there is replaced as itself; a
            folder is not replaced. */
        FileResult replace (OpenFile& file, const Folder& folder, const juce::String& name);

        /** Removes a file or a link (never what a link points to). */
        FileResult removeFile (const Folder&, const juce::String& name);

        /** Removes an empty folder; a link in its place is not removed. */
        FileResult removeFolder (const Folder&, const juce::String& name);

        /** Returns once the folder's entries (names created, moved or removed
            in it) have reached the disk. */
        FileResult flushFolder (const Folder& folder)                                { return flushEntries (folder); }

        //==============================================================================
        // What is left to the system's next start, before any program can hold
        // a file (platform/PendingOperations.h). These name full paths, because
        // the system carries them out by path; the engine names only entries it
        // has just made or found by single names.

        /** Adds one operation at the end of the list; refused where the system
            carries out none (Linux, or a share the system does not own). */
        FileResult scheduleAtRestart (const PendingOperation& operation)            { return addAtRestart (operation); }

        /** Every operation pending, in the order the system will carry them out. */
        std::vector<PendingOperation> pendingAtRestart()                             { return listAtRestart(); }

        /** Removes every pending operation whose source or target is `path` or
            lies inside it, every other kept as it was; the ones removed are
            added to `cancelled`. */
        FileResult cancelAtRestart (const juce::File& path, std::vector<PendingOperation>& cancelled)  { return dropAtRestart (path, cancelled); }

        /** Opens the program's folder at the root of the volume `onVolume` is
            on, where what is left to the restart waits: the system carries
            the list out by path, as its most powerful account, so nothing it
            names may lie where anyone else could put a link. Made afresh
            when asked, with rights for administrators alone; one found there
            is used only when it is no link and only administrators can
            change it. Fails, saying why, where there is none to be had: one
            someone else made, or a volume whose system carries out nothing
            at restart (Linux; a share). */
        FileResult openRestartFolder (const Folder& onVolume, bool create, Folder& out)  { return openRestartRoom (onVolume, create, out); }

        /** The name of that folder, at the volume's root. */
        static constexpr const char* restartFolderName = ".tsr-restart";

        //==============================================================================
        // Queries, and the wait between tries: they change nothing on the disk.

        /** What a name in a folder is; `missing` for a name that is not single. */
        EntryKind kindOf (const Folder&, const juce::String& name);

        /** Why someone other than an administrator may change the open
            folder's entries or its rights (remove, rename or replace what is
            in it, or re-permission it), in words for a log; empty when only
            administrators can, or when the program is not elevated and the
            folder is its user's to change anyway (platform/TrustedFiles.h). */
        juce::String whyOthersMayChange (const Folder& folder)                       { return othersMayChange (folder); }

        /** The same question of an open file: why someone other than an
            administrator may change what it holds or its rights. */
        juce::String whyOthersMayChange (const OpenFile& file)                     { return othersMayChangeFile (file); }

        /** The same answer as a refusal (access denied, saying why, with the
            folder's path), for a folder that is not to be used then; none
            when nobody else may change it. */
        FileResult refusedIfOthersMayChange (const Folder& folder);

        /** The names in a folder, without "." and ".."; empty when it cannot be read. */
        std::vector<juce::String> namesIn (const Folder& folder)                     { return listNames (folder); }

        /** The programs that hold the file, or a file in the folder, at this
            path open, by the names the system gives them; empty when it cannot
            say (on Linux always). */
        juce::StringArray programsUsing (const juce::String& path)                   { return holdersOf (path); }

        /** Waits before a retry; returns early once `stopWaiting` (when
            given) says so, checked every few hundredths of a second. */
        void pause (int milliseconds, const std::function<bool()>& stopWaiting)      { wait (milliseconds, stopWaiting); }

    protected:
        //==============================================================================
        // What each system (and a test's seam) provides. A name handed to
        // these has been checked to be a single name (isSingleName).

        virtual FileResult openPath (const juce::File& path, Folder& out) = 0;
        virtual FileResult openChild (const Folder& parent, const juce::String& name, Folder& out) = 0;
        virtual FileResult makeFolder (const Folder& parent, const juce::String& name, NewEntry) = 0;
        virtual FileResult makeFile (const Folder& parent, const juce::String& name, OpenFile&, NewEntry) = 0;
        virtual FileResult openForReading (const Folder& parent, const juce::String& name, OpenFile&, FileFacts&) = 0;
        virtual FileResult readSome (OpenFile&, uint64_t offset, void* into, size_t size, size_t& got) = 0;
        virtual FileResult writeAll (OpenFile&, const void* data, size_t size) = 0;
        virtual FileResult copyAll (OpenFile&, std::intptr_t source) = 0;
        virtual FileResult flushFile (OpenFile&) = 0;
        virtual FileResult closeFile (OpenFile&) = 0;
        virtual FileResult rename (const Folder& from, const juce::String& fromName, const Folder& to, const juce::String& toName) = 0;
        virtual FileResult renameOver (OpenFile&, const Folder&, const juce::String& name) = 0;
        virtual FileResult unlinkFile (const Folder&, const juce::String& name) = 0;
        virtual FileResult unlinkFolder (const Folder&, const juce::String& name) = 0;
        virtual FileResult flushEntries (const Folder&) = 0;
        virtual EntryKind kindOfEntry (const Folder&, const juce::String& name) = 0;
        virtual std::vector<juce::String> listNames (const Folder&) = 0;

        /** The system's answer; none by default. */
        virtual juce::StringArray holdersOf (const juce::String& path);

        /** Sleeps in short slices (pauseUnlessStopped) by default. */
        virtual void wait (int milliseconds, const std::function<bool()>& stopWaiting);

        /** The system's pending operations by default; a test keeps a list of its own. */
        virtual FileResult addAtRestart (const PendingOperation&);
        virtual std::vector<PendingOperation> listAtRestart();
        virtual FileResult dropAtRestart (const juce::File& path, std::vector<PendingOperation>& cancelled);

        /** The system's answers by default: its trust query, and its folder
            at the root of the volume (restartVolumeOf). A test puts its own
            folders in their place. */
        virtual juce::String othersMayChange (const Folder&);
        virtual juce::String othersMayChangeFile (const OpenFile&) = 0;
        virtual FileResult openRestartRoom (const Folder& onVolume, bool create, Folder& out);

        /** Opens (or makes) the program's folder in the volume's root folder `root`. */
        FileResult openRestartRoomIn (const juce::File& root, bool create, Folder& out);
    };

    /** An open folder's identity on this machine, the same for every
        spelling of its path (a short name, a link to it): its volume and
        file number, in hexadecimal; empty when the system cannot say. */
    juce::String identityOf (const Folder&);

    /** The root of the volume a folder is on, where the system carries out
        operations at its next start; an empty File where it carries out
        none (Linux, or a share of another machine's). */
    juce::File restartVolumeOf (const Folder&);

    /** The operating system's file calls. */
    FileSystem& systemFileSystem();

    /** Enters the folder `name` of `parent` into `out`: one step of a walk. */
    using EnterFolder = std::function<FileResult (const Folder& parent, const juce::String& name, Folder& out)>;

    /** Opens the folder at a full path from its volume's root on: each folder
        on the way is entered from the one before it by `enter`, never by a
        path, and `check` (when given) is asked of each one opened, the root
        and the folder itself included; a refusal of either ends the walk
        with it. The one walk for every path that a link on the way must not
        redirect. */
    FileResult openFromRoot (FileSystem&, const juce::File& path, const EnterFolder& enter,
                             const std::function<FileResult (const Folder&)>& check, Folder& out);

    /** A FileResult for a system error code (errno, or GetLastError on Windows). */
    FileResult fileResultFor (int systemCode, const juce::String& path = {});

    /** True when a name can be handed to the calls above: one name, not "." or
        "..", without a separator (on Windows, nor a colon, which would name a
        stream of the file). The calls refuse any other. */
    bool isSingleName (const juce::String&);

    /** Makes something under the first free name of those `nameFor` gives
        for 0, 1, 2 and on, at most `attempts` of them: `create` is tried with
        each in turn for as long as it reports the name taken (alreadyExists).
        A name someone else took is passed over, never removed or written
        through. The name it was made under is put in `used`. */
    FileResult createUnderFreeName (int attempts, const std::function<juce::String (int attempt)>& nameFor,
                                    const std::function<FileResult (const juce::String& name)>& create, juce::String& used);

    /** Sleeps, in slices short enough that a stop is seen within a few
        hundredths of a second; returns early once `stopWaiting` says so. */
    void pauseUnlessStopped (int milliseconds, const std::function<bool()>& stopWaiting);
}

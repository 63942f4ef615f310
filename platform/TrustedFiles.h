#pragma once

#include "FileSystem.h"
#include "ProgramFile.h"
#include <string>

/** Files that tell the program what to do, read and written so that no other
    user can steer it through them.

    Elevated (root on Linux, an elevated administrator on Windows), the program
    must not take instructions from a place an ordinary user controls: such a
    user could name any folder for it to write in or remove from. So, elevated:
      - a folder is believed when it is no link, is owned by root (on Windows
        by Administrators, SYSTEM or TrustedInstaller), and nobody else may
        remove, rename or re-permission what is in it. Others may add entries
        (Windows gives users that right in a folder another installer made in
        C:\ProgramData; on Linux a shared folder with the sticky bit); no entry
        is read unless it is owned as its folder is;
      - a file is believed when it is no link, is owned the same way, and
        nobody else may change it.
    The running administrator's own account is never an owner to believe:
    its unelevated programs carry it too. Folders and files the program makes
    get exactly such an owner and rights, readable by everyone. Not elevated,
    the user's own files are believed as they are. */
namespace platform
{
    /** True when the program runs with rights over the whole machine. */
    bool isElevated();

    /** Has Windows refuse, for this whole process, to follow junctions and
        links that no administrator made (where the system offers that);
        nothing elsewhere. Called once at start. */
    void enableRedirectionGuard();

    /** Opens a full path the system gave (such as the machine-wide data
        folder), making missing folders on the way when asked. Elevated on
        Linux, where that path comes from the environment (HOME,
        XDG_DATA_HOME), every folder on it is entered from "/" as
        openTrustedFolder enters it, and must be trusted (see above); on
        Windows, whose known folders are the system's own, and not elevated,
        the path is opened as it is. Fails with FileError::accessDenied,
        saying why, for a folder not to be trusted. */
    FileResult openTrustedBase (const juce::File& base, bool create, Folder& out, FileSystem& = systemFileSystem());

    /** Opens the folder `name` in an open folder, making it first (for
        administrators alone, when elevated) when asked and it is missing.
        A link is refused, but on Linux when not elevated: a user's own
        folders are theirs to link there. Fails with FileError::missing when
        it is not there, and with FileError::accessDenied when it cannot be
        trusted (see above); the result's message then says why. */
    FileResult openTrustedFolder (const Folder& parent, const juce::String& name, bool create, Folder& out,
                                  FileSystem& = systemFileSystem());

    /** The same for the folder `name` in a base opened by openTrustedBase. */
    FileResult openTrustedFolder (const juce::File& base, const juce::String& name, bool create, Folder& out,
                                  FileSystem& = systemFileSystem());

    enum class TrustedEntry { folder, file };

    /** Why an open folder or file (by its descriptor, or HANDLE) is not to be
        believed (see above), in words for a log; empty when it is, and
        always when not elevated. The system's own answer to the file seam's
        whyOthersMayChange. */
    juce::String whyOpenEntryUntrusted (std::intptr_t handle, TrustedEntry);

    /** A whole file read from a trusted folder. */
    struct FileContent
    {
        std::string bytes;
        bool readOnly = false;      /**< marked read-only, or without write permission for anyone */
    };

    /** Reads the file `name` in the folder, at most maxBytes of it, through
        the file seam. Fails with FileError::missing when it is not there, and
        with accessDenied when it is not a regular file (a pipe, a device, a
        folder, a link: on Linux, not elevated, a user's own link is
        followed), is larger than maxBytes or grows while read, or cannot be
        trusted; the message then says why. Nothing of what it holds is read
        until it is known to be one to believe. */
    FileResult readTrustedFile (const Folder&, const juce::String& name, juce::int64 maxBytes, FileContent& out,
                                FileSystem& = systemFileSystem());

   #if JUCE_WINDOWS
    /** The rules above for Windows, on a security descriptor, elevated or
        not: why the folder or file it describes is not to be believed, in
        words for a log; empty when it is. */
    juce::String whyUntrusted (void* securityDescriptor, TrustedEntry);
   #endif

    /** Replaces (or creates) the file `name` in the folder with what the
        stream holds, through the file seam as every other write: a new file
        beside it, made with the rights above (`kind`), written, flushed and
        renamed over it in one step, so a reader sees the old file or the new
        one, never part of either. */
    FileResult replaceTrustedFile (const Folder&, const juce::String& name, juce::InputStream& source,
                                   NewEntry kind = NewEntry::protectedData, FileSystem& = systemFileSystem());

    /** The same with a copy of a held program file, which anyone may run. */
    FileResult replaceTrustedFile (const Folder&, const juce::String& name, const ProgramFile& source,
                                   FileSystem& = systemFileSystem());

    inline FileResult replaceTrustedFile (const Folder& folder, const juce::String& name, const std::string& bytes,
                                          FileSystem& fs = systemFileSystem())
    {
        juce::MemoryInputStream source (bytes.data(), bytes.size(), false);
        return replaceTrustedFile (folder, name, source, NewEntry::protectedData, fs);
    }

    /** The name a new file is written under beside `name` before it takes
        that name: drawn from the system's secure random source, so that
        nobody can take it first and none of theirs is ever used. A test may
        set where the names come from, to plant the first one. */
    juce::String temporaryNameFor (const juce::String& name);

    /** Where temporaryNameFor takes its names from; none: at random. */
    void setTemporaryNameSource (std::function<juce::String (const juce::String& name)>);

    //==============================================================================
    // What each system's half of the calls above shares.

    /** The refusal of an entry that is not to be believed: access denied, and why. */
    FileResult untrusted (const juce::String& path, const juce::String& why);

    /** True when the entry `name` is the program's own to replace or remove:
        a plain file with one name (no other hard link), owned as the
        program's new files are: by Administrators, SYSTEM or TrustedInstaller
        (root on Linux) when elevated, else by this user. The one rule for
        what the program may take away in a folder others share. */
    bool isOwnFile (const Folder&, const juce::String& name);

    /** A new file open for writing under `name`, in place of the entry of
        that name: made under a temporary name and renamed over it at once,
        in one step, so that the old file is never written through. A link
        there is replaced as itself; a folder is not replaced. */
    FileResult createReplacing (const Folder&, const juce::String& name, OpenFile& out, FileSystem& = systemFileSystem());
}

#pragma once

#include "../platform/ForwardingFileSystem.h"
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

/** The system's file calls, recorded, with a fault wherever a test wants one.

    Every call that changes the disk is numbered from 1 in the order made.
    A test can make call N fail with a given error (once, a few times or for
    good: later calls of the same kind on the same path fail too), or stop the
    run at call N as a killed process would: from there on nothing reaches the
    disk, and every call reports a failure the engine cannot see through.

    Or the power can fail at call N: the run stops there as before, and once
    it has ended, powerComesBack() puts the disk as a machine finds it after
    the power returns. As a crash VFS models it, what no flush made durable is
    lost: a file keeps only the bytes written before its last flush, and a
    create or a rename is undone unless its folder (for a rename, both
    folders) was flushed after it; a file a rename replaced comes back. */
class FaultyFileSystem final : public platform::ForwardingFileSystem
{
public:
    enum class Op { openFolder, createFolder, createFile, write, flush, close, move, replace, removeFile, removeFolder, flushFolder,
                    scheduleAtRestart, cancelAtRestart };

    struct Call
    {
        Op op;
        juce::String path, target;     /**< target: the destination of a move or a replace */
    };

    /** Calls made so far (the stopped ones included), in order. */
    std::vector<Call> calls;

    /** Makes call `number` fail with `error`; `times` attempts at the same
        call fail in all (-1: every one). */
    void failCall (int number, platform::FileError error, int times = 1);

    /** Stops the run at call `number`: it and every later one do nothing. */
    void stopAt (int number)    { stopNumber = number; }

    /** Stops the run at call `number` as stopAt() does, by a power cut. */
    void losePowerAt (int number)    { stopNumber = number; powerLost = true; }

    /** How the disk comes back after a power cut: by default every create
        and rename no flush of its folder made durable is undone; with this,
        the file system's journal kept them all, and only what no flush made
        durable of each file's bytes is lost: the other way a machine comes
        back, which catches a name given before the bytes are flushed. */
    bool namesSurvive = false;

    /** After a power cut, once the run has ended: truncates every file to what
        was flushed, then undoes, newest first, every create and rename that
        no flush of its folder made durable. Returns what could not be undone
        (a name since taken), which a test expects to be nothing. */
    juce::StringArray powerComesBack();

    /** A program holds the file at this path open, as a host holds a plug-in:
        with delete sharing (`renamable`, as a loaded DLL's file is) it can be
        renamed, without it not; either way it cannot be removed, and a folder
        it is in can be neither renamed nor removed (Windows' rules, which
        Linux does not have). The hold follows the file when it is renamed. */
    void hold (const juce::File& file, bool renamable);

    /** The operations scheduled for the next restart, in order. */
    std::vector<platform::PendingOperation> pending;

    /** The machine restarts: every hold ends, and the pending operations are
        carried out in order, as the system does before any program runs.
        Returns the ones that failed, which a test expects to be none. */
    juce::StringArray restart();

    /** Runs before each call, with its number; a test can hold the run there. */
    std::function<void (int number, const Call&)> beforeCall;

    /** Flushes are recorded but not made, unless a test needs the disk's word. */
    bool makeFlushes = false;

    /** A failing call that keeps failing (times -1) succeeds once this much
        time has passed in pauses: a file held for a while. */
    int releaseAfterMilliseconds = -1;

    int pauses = 0, pausedMilliseconds = 0, longestPause = 0;

    /** The errors a call of this kind meets in the field. */
    static std::vector<platform::FileError> realisticErrors (Op);
    static const char* nameOf (Op);

    /** What the system says holds a file in use: nobody, unless a test says. */
    juce::StringArray holders;

    /** The root of the test's volume, where the program keeps what it
        leaves to the restart: the test's temporary folder unless set. */
    juce::File restartVolume;

    /** Folders (by their full paths) that someone other than an
        administrator may change, as the system's trust query would say;
        every other folder is as the system says. */
    std::set<juce::String> changeableByOthers;

protected:
    // Each call is counted, and may be failed, stopped or held, before it reaches the system.
    platform::FileResult openPath (const juce::File&, platform::Folder&) override;
    platform::FileResult openChild (const platform::Folder&, const juce::String&, platform::Folder&) override;
    platform::FileResult makeFolder (const platform::Folder&, const juce::String&, platform::NewEntry) override;
    platform::FileResult makeFile (const platform::Folder&, const juce::String&, platform::OpenFile&, platform::NewEntry) override;
    platform::FileResult writeAll (platform::OpenFile&, const void*, size_t) override;
    platform::FileResult copyAll (platform::OpenFile&, std::intptr_t source) override;
    platform::FileResult flushFile (platform::OpenFile&) override;
    platform::FileResult closeFile (platform::OpenFile&) override;
    platform::FileResult rename (const platform::Folder&, const juce::String&, const platform::Folder&, const juce::String&) override;
    platform::FileResult renameOver (platform::OpenFile&, const platform::Folder&, const juce::String&) override;
    platform::FileResult unlinkFile (const platform::Folder&, const juce::String&) override;
    platform::FileResult unlinkFolder (const platform::Folder&, const juce::String&) override;
    platform::FileResult flushEntries (const platform::Folder&) override;
    juce::StringArray holdersOf (const juce::String&) override  { return holders; }
    void wait (int milliseconds, const std::function<bool()>&) override;
    platform::FileResult addAtRestart (const platform::PendingOperation&) override;
    std::vector<platform::PendingOperation> listAtRestart() override  { return pending; }
    platform::FileResult dropAtRestart (const juce::File&, std::vector<platform::PendingOperation>&) override;
    juce::String othersMayChange (const platform::Folder&) override;
    platform::FileResult openRestartRoom (const platform::Folder&, bool create, platform::Folder&) override;

private:
    /** Records the call and says whether it may reach the disk; otherwise
        `refusal` holds what to report. */
    bool admit (Op, const juce::String& path, const juce::String& target, platform::FileResult& refusal);

    /** A create or rename, and whether flushes since have made it durable. */
    struct Change
    {
        Op op;
        juce::String path, target;          /**< as they are named now, renames since followed */
        juce::String folder, targetFolder;  /**< the folders whose flush makes it durable */
        bool folderFlushed = false, targetFolderFlushed = false;
        std::optional<juce::MemoryBlock> replaced {};  /**< what a replace took the name from, to put back */
    };

    /** What a created file holds, and how much of it a flush made durable. */
    struct Content
    {
        juce::int64 written = 0, flushed = 0;
    };

    void changed (Change);
    void renamed (const juce::String& from, const juce::String& to);
    void folderFlushed (const juce::String& folder);

    /** A hold's refusal of a rename or removal of `path`, or none. */
    std::optional<platform::FileResult> heldRefusal (const juce::String& path, bool renaming) const;

    struct Hold
    {
        juce::String path;
        bool renamable;
    };

    std::vector<Hold> holds;
    bool powerLost = false;
    std::vector<Change> changes;
    std::map<juce::String, Content> contents;      /**< by the file's name now */
    int failNumber = 0, failTimesLeft = 0, stopNumber = 0;
    platform::FileError failError = platform::FileError::none;
    std::optional<Call> failing;
};

/*
 * Wraps the forwarding file system so that every call passes through admit first. admit numbers
 * and records the call, then either refuses it as an injected failure or a stop, or lets it
 * through to next. Creates, writes, flushes and renames that succeed are tracked in changes and
 * contents, under their current names. After a simulated power cut, powerComesBack uses them to
 * truncate files to their flushed bytes and to undo names that no folder flush made durable. Holds
 * refuse renames and removals the way open handles do, and restart carries out the operations
 * queued in pending.
 */
#include "FaultyFileSystem.h"
#include "../platform/Platform.h"
#include <algorithm>
#include <cstdio>
#include <iterator>

using platform::FileError;
using platform::FileResult;

namespace
{
    // Declared ahead because rename and renamed call it before its definition further down.
    juce::String followRename (const juce::String& path, const juce::String& from, const juce::String& to);
}

// Only one fault is armed at a time: a second call overwrites the number, error and count of the
// first.
void FaultyFileSystem::failCall (int number, FileError error, int times)
{
    failNumber = number;
    failError = error;
    failTimesLeft = times;
}

std::vector<FileError> FaultyFileSystem::realisticErrors (Op op)
{
    switch (op)
    {
        case Op::openFolder:    return { FileError::accessDenied };
        case Op::createFolder:
        case Op::createFile:    return { FileError::accessDenied, FileError::diskFull };
        case Op::write:         return { FileError::diskFull };
        case Op::flush:         return { FileError::diskFull, FileError::other };
        case Op::close:
        case Op::flushFolder:   return { FileError::other };
        case Op::move:          return { FileError::accessDenied, FileError::inUse, FileError::diskFull };
        case Op::replace:       return { FileError::accessDenied, FileError::inUse };
        case Op::removeFile:
        case Op::removeFolder:  return { FileError::accessDenied, FileError::inUse };
        case Op::scheduleAtRestart:
        case Op::cancelAtRestart: return { FileError::accessDenied };
    }

    // Reached only for a value outside the enumerators, since every case above returns.
    return {};
}

const char* FaultyFileSystem::nameOf (Op op)
{
    // Indexed by (int) op, so these 13 names must stay in the same order as the 13 Op enumerators.
    const char* names[] = { "openFolder", "createFolder", "createFile", "write", "flush", "close", "move", "replace",
                            "removeFile", "removeFolder", "flushFolder",
                            "scheduleAtRestart", "cancelAtRestart" };
    return names[(int) op];
}

bool FaultyFileSystem::admit (Op op, const juce::String& path, const juce::String& target, FileResult& refusal)
{
    // The call is recorded and numbered before any check, so stopped and refused calls still
    // appear in calls and use up a number.
    const Call call { op, path, target };
    calls.push_back (call);
    const auto number = (int) calls.size();

    if (beforeCall)
        beforeCall (number, call);

    // A stopNumber of 0 means no stop; once reached, that call and every later one are refused.
    if (stopNumber > 0 && number >= stopNumber)
    {
        refusal = { FileError::other, 0, "the process has stopped", path };
        return false;
    }

    // Example: with releaseAfterMilliseconds 500, waits of 200 and 300 bring pausedMilliseconds to
    // 500, so a repeating failure stops matching.
    const bool released = releaseAfterMilliseconds >= 0 && pausedMilliseconds >= releaseAfterMilliseconds;
    const bool sameAsFailing = failing.has_value() && failing->op == op && failing->path == path && failing->target == target
                                && ! released;

    // With times 1, call N fails and failTimesLeft drops to 0, so retries pass; with times 3, call
    // N and two identical retries fail; with -1 the count never drops, so it fails until released.
    if (number == failNumber || (sameAsFailing && failTimesLeft != 0))
    {
        // Only the numbered call sets failing; its later retries match it by op, path and target.
        if (number == failNumber)
            failing = call;

        if (failTimesLeft > 0)
            --failTimesLeft;

        refusal = { failError, 0, juce::String ("injected ") + nameOf (op) + " failure", path };
        return false;
    }

    return true;
}

FileResult FaultyFileSystem::openPath (const juce::File& path, platform::Folder& out)
{
    FileResult refusal;
    return admit (Op::openFolder, path.getFullPathName(), {}, refusal) ? next.openFolder (path, out) : refusal;
}

FileResult FaultyFileSystem::openChild (const platform::Folder& parent, const juce::String& name, platform::Folder& out)
{
    FileResult refusal;
    return admit (Op::openFolder, parent.pathOf (name), {}, refusal) ? next.openFolder (parent, name, out) : refusal;
}

FileResult FaultyFileSystem::makeFolder (const platform::Folder& parent, const juce::String& name, platform::NewEntry kind)
{
    FileResult refusal;
    if (! admit (Op::createFolder, parent.pathOf (name), {}, refusal))
        return refusal;

    const auto result = next.createFolder (parent, name, kind);
    // The parent folder is recorded as the one whose flush makes this create durable.
    if (result.ok())
        changed ({ Op::createFolder, parent.pathOf (name), {}, parent.getPath().getFullPathName(), {} });
    return result;
}

FileResult FaultyFileSystem::makeFile (const platform::Folder& parent, const juce::String& name, platform::OpenFile& out,
                                      platform::NewEntry kind)
{
    FileResult refusal;
    if (! admit (Op::createFile, parent.pathOf (name), {}, refusal))
        return refusal;

    const auto result = next.createFile (parent, name, out, kind);
    if (result.ok())
    {
        changed ({ Op::createFile, parent.pathOf (name), {}, parent.getPath().getFullPathName(), {} });
        // A fresh entry starts at zero written and flushed, even if a file had this name before.
        contents[parent.pathOf (name)] = {};
    }
    return result;
}

FileResult FaultyFileSystem::writeAll (platform::OpenFile& f, const void* data, size_t size)
{
    FileResult refusal;
    if (! admit (Op::write, f.getPath(), {}, refusal))
        return refusal;

    const auto result = next.write (f, data, size);
    // Writes add up: writes of 100 and 50 bytes record 150 written.
    if (result.ok())
        contents[f.getPath()].written += (juce::int64) size;
    return result;
}

FileResult FaultyFileSystem::copyAll (platform::OpenFile& f, std::intptr_t source)
{
    FileResult refusal;
    if (! admit (Op::write, f.getPath(), {}, refusal))
        return refusal;

    const auto result = next.copyFrom (f, source);
    if (result.ok())
        contents[f.getPath()].written = juce::File (f.getPath()).getSize();
    return result;
}

FileResult FaultyFileSystem::flushFile (platform::OpenFile& f)
{
    FileResult refusal;
    if (! admit (Op::flush, f.getPath(), {}, refusal))
        return refusal;

    // With makeFlushes off, the flush counts as a success without reaching the disk, yet the bytes
    // are still recorded as durable.
    const auto result = makeFlushes ? next.flush (f) : FileResult {};
    // Only files made through makeFile have an entry; flushes of other files change nothing here.
    if (result.ok())
        if (auto found = contents.find (f.getPath()); found != contents.end())
            found->second.flushed = found->second.written;
    return result;
}

FileResult FaultyFileSystem::closeFile (platform::OpenFile& f)
{
    // A stopped or failed close still lets go of the handle, as the system
    // does when a process ends.
    FileResult refusal;
    const bool admitted = admit (Op::close, f.getPath(), {}, refusal);
    const auto result = next.close (f);
    return admitted ? result : refusal;
}

FileResult FaultyFileSystem::rename (const platform::Folder& from, const juce::String& fromName,
                                   const platform::Folder& to, const juce::String& toName)
{
    FileResult refusal;
    // admit runs before the hold check, so a rename a hold refuses is still counted.
    if (! admit (Op::move, from.pathOf (fromName), to.pathOf (toName), refusal))
        return refusal;

    // Renaming is true, so a renamable hold on the file itself allows the move, while a hold
    // inside a folder being moved refuses it.
    if (auto held = heldRefusal (from.pathOf (fromName), true))
        return *held;

    const auto result = next.move (from, fromName, to, toName);
    if (result.ok())
    {
        // Holds follow the file, and also follow files beneath a renamed folder.
        for (auto& h : holds)
            h.path = followRename (h.path, from.pathOf (fromName), to.pathOf (toName));

        // Earlier records are renamed before this move is recorded, so the move keeps its old name
        // as path, which powerComesBack needs to move it back.
        renamed (from.pathOf (fromName), to.pathOf (toName));
        changed ({ Op::move, from.pathOf (fromName), to.pathOf (toName), from.getPath().getFullPathName(), to.getPath().getFullPathName() });
    }
    return result;
}

FileResult FaultyFileSystem::renameOver (platform::OpenFile& file, const platform::Folder& folder, const juce::String& name)
{
    const auto from = file.getPath(), to = folder.pathOf (name);

    FileResult refusal;
    if (! admit (Op::replace, from, to, refusal))
        return refusal;

    // Renaming is false: any hold on the destination, or beneath it, refuses the replace.
    if (auto held = heldRefusal (to, false))
        return *held;

    // What had the name is kept, for a power cut to bring back.
    std::optional<juce::MemoryBlock> replaced;
    // The destination's bytes are read before next.replace overwrites them.
    if (juce::File (to).existsAsFile())
        if (juce::MemoryBlock old; juce::File (to).loadFileAsData (old))
            replaced = std::move (old);

    // The file's content follows it; its create stays recorded under the
    // name it was made with, which undoing the replace gives it back.
    const auto result = next.replace (file, folder, name);
    if (result.ok())
    {
        if (auto found = contents.find (from); found != contents.end())
        {
            contents[to] = found->second;
            contents.erase (found);
        }

        // Both folders are the same one, so a single flush of it makes the replace durable.
        changed ({ Op::replace, from, to, folder.getPath().getFullPathName(), folder.getPath().getFullPathName(), false, false, std::move (replaced) });
    }
    return result;
}

FileResult FaultyFileSystem::unlinkFile (const platform::Folder& folder, const juce::String& name)
{
    FileResult refusal;
    if (! admit (Op::removeFile, folder.pathOf (name), {}, refusal))
        return refusal;

    if (auto held = heldRefusal (folder.pathOf (name), false))
        return *held;

    // Removals are not recorded as changes, so powerComesBack never restores them.
    return next.removeFile (folder, name);
}

FileResult FaultyFileSystem::unlinkFolder (const platform::Folder& folder, const juce::String& name)
{
    FileResult refusal;
    return admit (Op::removeFolder, folder.pathOf (name), {}, refusal) ? next.removeFolder (folder, name) : refusal;
}

FileResult FaultyFileSystem::flushEntries (const platform::Folder& folder)
{
    FileResult refusal;
    if (! admit (Op::flushFolder, folder.getPath().getFullPathName(), {}, refusal))
        return refusal;

    const auto result = makeFlushes ? next.flushFolder (folder) : FileResult {};
    if (result.ok())
        folderFlushed (folder.getPath().getFullPathName());
    return result;
}

//==============================================================================
namespace
{
    /** The name `path` has after `from` was renamed to `to`: itself, or
        beneath `to` when it was `from` or beneath it. */
    juce::String followRename (const juce::String& path, const juce::String& from, const juce::String& to)
    {
        // Example: renaming /a/b to /a/c turns /a/b/x into /a/c/x, while /a/bb stays as it is
        // because the separator must follow from.
        if (path == from)
            return to;

        const auto separator = juce::File::getSeparatorString();
        return path.startsWith (from + separator) ? to + path.substring (from.length()) : path;
    }
}

void FaultyFileSystem::changed (Change change)
{
    changes.push_back (std::move (change));
}

void FaultyFileSystem::renamed (const juce::String& from, const juce::String& to)
{
    // All four names of every change follow the rename, so later undos and flush matches use
    // current names.
    for (auto& c : changes)
        for (auto* name : { &c.path, &c.target, &c.folder, &c.targetFolder })
            *name = followRename (*name, from, to);

    // The map is rebuilt because its keys, the file names, change.
    std::map<juce::String, Content> followed;
    for (const auto& [path, content] : contents)
        followed[followRename (path, from, to)] = content;
    contents = std::move (followed);
}

void FaultyFileSystem::folderFlushed (const juce::String& folder)
{
    for (auto& c : changes)
    {
        // These flags only ever go from false to true.
        c.folderFlushed = c.folderFlushed || c.folder == folder;
        c.targetFolderFlushed = c.targetFolderFlushed || c.targetFolder == folder;
    }
}

juce::StringArray FaultyFileSystem::powerComesBack()
{
    juce::StringArray problems;

    // Does nothing unless losePowerAt was used.
    if (! powerLost)
        return problems;

    for (const auto& [path, content] : contents)
    {
        const juce::File file (path);
        // Files with nothing unflushed, and files removed since, are skipped.
        if (content.written == content.flushed || ! file.existsAsFile())
            continue;

        juce::FileOutputStream out (file);
        // Example: 150 bytes written and 100 flushed leaves a 100-byte file.
        if (! out.openedOk() || ! out.setPosition (content.flushed) || out.truncate().failed())
            problems.add ("could not cut " + path + " back to its flushed bytes");
    }

    // Newest first, so a file renamed twice goes back through each name in turn; namesSurvive
    // skips every undo.
    for (auto c = changes.rbegin(); c != changes.rend() && ! namesSurvive; ++c)
    {
        const bool renaming = c->op == Op::move || c->op == Op::replace;
        // A create needs its folder flushed; a move or replace needs both folders flushed.
        if (c->folderFlushed && (! renaming || c->targetFolderFlushed))
            continue;

        if (renaming)
        {
            const juce::File moved (c->target), back (c->path);
            if (! moved.exists() && ! moved.isSymbolicLink())
                continue;       // removed since; a removal is not undone

            // The undo fails if the old name has since been taken; after moving back, the replaced
            // bytes are written again under the target name.
            if (back.exists() || back.isSymbolicLink() || ! moved.moveFileTo (back)
                 || (c->replaced.has_value() && ! moved.replaceWithData (c->replaced->getData(), c->replaced->getSize())))
                problems.add ("could not undo the rename of " + c->path + " to " + c->target);
        }
        else
        {
            // An undone create is deleted, recursively for a real folder, but a symbolic link is
            // removed alone.
            const juce::File made (c->path);
            if (made.isDirectory() && ! made.isSymbolicLink())
                made.deleteRecursively();
            else
                made.deleteFile();
        }
    }

    // Clearing the records means a second call has nothing to undo.
    changes.clear();
    contents.clear();
    powerLost = false;
    return problems;
}


// Nothing sleeps and the predicate is never called; the time only adds up, feeding the release
// check in admit.
void FaultyFileSystem::wait (int milliseconds, const std::function<bool()>&)
{
    ++pauses;
    pausedMilliseconds += milliseconds;
    longestPause = std::max (longestPause, milliseconds);
}

//==============================================================================
void FaultyFileSystem::hold (const juce::File& file, bool renamable)
{
    // Stored as a full path string, which heldRefusal compares by exact match and prefix.
    holds.push_back ({ file.getFullPathName(), renamable });
}

std::optional<FileResult> FaultyFileSystem::heldRefusal (const juce::String& path, bool renaming) const
{
    for (const auto& h : holds)
    {
        // A hold beneath path means path is a folder holding that file, which refuses any rename
        // or removal.
        const bool inside = h.path.startsWith (path + juce::File::getSeparatorString());

        if (inside || (h.path == path && ! (renaming && h.renamable)))
            return FileResult { FileError::inUse, 0, "held by a program", path };
    }

    return std::nullopt;
}

FileResult FaultyFileSystem::addAtRestart (const platform::PendingOperation& operation)
{
    FileResult refusal;
    if (! admit (Op::scheduleAtRestart, operation.from.getFullPathName(), operation.to.getFullPathName(), refusal))
        return refusal;

    // Only queued here; restart carries it out.
    pending.push_back (operation);
    return {};
}

FileResult FaultyFileSystem::dropAtRestart (const juce::File& path, std::vector<platform::PendingOperation>& cancelled)
{
    FileResult refusal;
    if (! admit (Op::cancelAtRestart, path.getFullPathName(), {}, refusal))
        return refusal;

    const auto touches = [&path] (const platform::PendingOperation& op) { return op.touches (path); };

    // Matching operations go to cancelled first, then leave pending, and the rest keep their
    // order.
    std::copy_if (pending.begin(), pending.end(), std::back_inserter (cancelled), touches);
    pending.erase (std::remove_if (pending.begin(), pending.end(), touches), pending.end());
    return {};
}

juce::String FaultyFileSystem::othersMayChange (const platform::Folder& folder)
{
    // Matched by exact full path string.
    if (changeableByOthers.count (folder.getPath().getFullPathName()) != 0)
        return "others may remove or rename what is in it";

    return ForwardingFileSystem::othersMayChange (folder);
}

FileResult FaultyFileSystem::openRestartRoom (const platform::Folder&, bool create, platform::Folder& out)
{
    // An unset restartVolume equals juce::File().
    const auto root = restartVolume != juce::File() ? restartVolume : platform::temporaryFolder();
    // A failure here is left for openRestartRoomIn to meet.
    if (create)
        std::ignore = root.createDirectory();

    return openRestartRoomIn (root, create, out);
}

juce::StringArray FaultyFileSystem::restart()
{
    // Holds end before the pending operations run, as at a real restart.
    holds.clear();
    juce::StringArray problems;

    for (const auto& op : pending)
    {
        // A dangling symbolic link still counts as present.
        const bool present = op.from.exists() || op.from.isSymbolicLink();

        if (op.isRemoval())
        {
            // The system removes a folder only once it is empty.
            if (present && ! op.from.deleteFile())
                problems.add ("could not remove " + op.from.getFullPathName());
        }
        else if (! present || (op.to.exists() && ! (op.replaces && op.to.deleteFile()))
                 || std::rename (op.from.getFullPathName().toRawUTF8(), op.to.getFullPathName().toRawUTF8()) != 0)
        {
            // Reached when the source is gone, when the destination exists and either may not be
            // replaced or cannot be deleted, or when std::rename fails.
            problems.add ("could not rename " + op.from.getFullPathName() + " to " + op.to.getFullPathName());
        }
    }

    // Cleared even when some operations failed, so each runs only once.
    pending.clear();
    return problems;
}

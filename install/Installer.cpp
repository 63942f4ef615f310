// The swap of a staged copy for the installed item, and its rollback: after
// an install or uninstall the item is the old copy or the new one, whole,
// whatever fails. What a program holding the item keeps from being done now
// is left to the system's next start (HeldItem.cpp). Staging is in
// Staging.cpp, the outcomes and their words in Outcome.cpp.

#include "Installer.h"
#include "BundleInPlace.h"
#include "FileTree.h"
#include "HeldItem.h"
#include "Recovery.h"
#include "WorkingItems.h"
#include "Staging.h"
#include "../platform/InstallLock.h"
#include "../platform/Platform.h"

using platform::EntryKind;
using platform::FileError;
using platform::FileResult;
using platform::FileSystem;
using platform::Folder;
using Step = InstallFailure::Step;

namespace
{
    /** One install or uninstall of one format's item, with the folder locked.
        Every call names an entry of the install folder, or of the working
        folder as this run opened it. */
    class ItemRun
    {
    public:
        ItemRun (FileSystem& f, const Folder& installFolder, const WorkingItems::ItemNames& itemNames, FormatIndex f0, const RunHooks& h)
            : fs (f), folder (installFolder), names (itemNames),
              extension (formatTable[f0].itemExtension),
              itemKind (formatTable[f0].isBundle ? EntryKind::folder : EntryKind::file),
              hooks (h), format (f0), retry (waitingPolicy (FileTree::RetryPolicy()))
        {}

        FormatOutcome install (const EmbeddedData& archive)
        {
            report (Phase::writing);

            if (auto result = createWorkingFolder(); ! result.ok())
                return abandon (refusal (Step::write, result));

            if (auto problem = Staging::stage (fs, work, item, format, archive, hooks))
                return abandon (*problem);

            // The last moment to stop with nothing changed; from here the new
            // copy goes in, or the old one comes back.
            if (stopRequested())
                return abandon (Outcome::stopped());

            report (Phase::replacing);
            const bool replacing = fs.kindOf (folder, item) != EntryKind::missing;

            if (replacing)
            {
                if (auto result = retriedBriefly ([&] { return WorkingItems::hideNames (fs, folder, item, extension); }); ! result.ok())
                    return refusedNow (Step::replace, result);

                if (auto result = retriedBriefly ([&] { return fs.move (folder, item, work, WorkingItems::previous); }); ! result.ok())
                    return itemKind == EntryKind::folder && result.error == FileError::inUse ? inPlace (Step::replace, result)
                                                                                           : refusedNow (Step::replace, result);
            }

            if (auto result = retried ([&] { return fs.move (work, WorkingItems::staged, folder, item); }); ! result.ok())
                return rollBack (refusal (Step::replace, result));

            // What went in must be the copy staged here: had something else been
            // put in its place (a link), it would now be reported as the plug-in.
            if (fs.kindOf (folder, item) != itemKind)
                return rollBack (refusal (Step::replace, { FileError::other, 0, "not the copy that was written", folder.pathOf (item) }));

            if (auto result = WorkingItems::revealNames (fs, folder, item, extension); ! result.ok())
                return rollBack (refusal (Step::replace, result));

            // Both folders the swap renamed between are flushed: a rename is on
            // the disk only once each of its folders is, and what follows
            // removes the old copy.
            if (auto result = flushBothFolders(); ! result.ok())
                return rollBack (refusal (Step::replace, result));

            // The new item is whole and on the disk. What is left is clutter:
            // a copy that cannot go now (a host may hold the old one) is hidden,
            // and the next run removes it, so it is not waited for long.
            report (Phase::removing);
            if (replacing)
                std::ignore = FileTree::retrying (fs, clutterRetry(), [&] { return fs.move (work, WorkingItems::previous, work, WorkingItems::discarded); });

            auto outcome = Outcome::done();
            removeWorkingFolderSettingAside (outcome);
            return outcome;
        }

        FormatOutcome uninstall()
        {
            if (fs.kindOf (folder, item) == EntryKind::missing)
                return Outcome::nothingToRemove();

            report (Phase::removing);

            // The working folder must be on the disk before the item's names
            // are hidden, or a stop there could leave them hidden for good.
            if (auto result = createWorkingFolder(); ! result.ok())
                return abandon (refusal (Step::remove, result));

            if (auto result = retriedBriefly ([&] { return WorkingItems::hideNames (fs, folder, item, extension); }); ! result.ok())
                return refusedNow (Step::remove, result);

            if (auto result = retriedBriefly ([&] { return fs.move (folder, item, work, WorkingItems::discarded); }); ! result.ok())
                return itemKind == EntryKind::folder && result.error == FileError::inUse ? inPlace (Step::remove, result)
                                                                                       : refusedNow (Step::remove, result);

            if (auto result = flushBothFolders(); ! result.ok())
            {
                if (retried ([&] { return fs.move (work, WorkingItems::discarded, folder, item); }).ok())
                    return abandon (refusal (Step::remove, result));

                return refusal (Step::remove, result);     // the next run's recovery clears up
            }

            // The item is gone; a file a host still holds goes at the next
            // restart.
            auto outcome = Outcome::done();
            removeWorkingFolderSettingAside (outcome);
            return outcome;
        }

    private:
        FileResult flushBothFolders()
        {
            if (auto result = fs.flushFolder (folder); ! result.ok())
                return result;

            return fs.flushFolder (work);
        }

        FormatOutcome refusal (Step step, const FileResult& result)
        {
            return Outcome::refusal (fs, step, result);
        }

        void report (Phase phase, const juce::String& waitingFor = {})
        {
            if (hooks.progress)
                hooks.progress ({ phase, 0, 0, waitingFor });
        }

        bool stopRequested() const
        {
            return hooks.stopRequested && hooks.stopRequested();
        }

        /** A policy that tells the run when it waits for a file in use, and
            gives up at once when the run is asked to stop. */
        FileTree::RetryPolicy waitingPolicy (FileTree::RetryPolicy policy)
        {
            policy.onWait = [this] (const FileResult& refused) { report (Phase::waiting, refused.path); };
            policy.giveUp = [this] { return stopRequested(); };
            return policy;
        }

    public:
        /** The retries of the run's own steps, for recovering what an earlier
            run left first. */
        const FileTree::RetryPolicy& waitingRetry() const  { return retry; }

    private:
        /** For what is only clutter once the new copy is in place. */
        FileTree::RetryPolicy clutterRetry()
        {
            return waitingPolicy ({ 50, 200, 450, {}, {} });
        }

        /** Makes the working folder, opens it and flushes its name. */
        FileResult createWorkingFolder()
        {
            if (auto result = fs.createFolder (folder, workName); ! result.ok())
                return result;

            if (auto result = fs.openFolder (folder, workName, work); ! result.ok())
                return result;

            return fs.flushFolder (folder);
        }

        /** Removes the working folder, closed first (Windows keeps the name of
            a folder that is still open). */
        void removeWorkingFolder()
        {
            work = {};
            std::ignore = FileTree::removeTree (fs, folder, workName, clutterRetry());
        }

        /** A bundle whose folder cannot be renamed while a program holds a
            file in it: its files are swapped one by one instead, which a
            file held with delete sharing (a loaded plug-in) allows; an
            uninstall is a swap for nothing. Where a file cannot even be
            renamed, the work is left to the restart. */
        FormatOutcome inPlace (Step step, const FileResult& refused)
        {
            const bool installing = step == Step::replace;

            if (! WorkingItems::revealNames (fs, folder, item, extension).ok())
                return refusedNow (step, refused);

            // An uninstall's staged copy is an empty folder.
            if (! installing)
                if (auto result = fs.createFolder (work, WorkingItems::staged); ! result.ok() || ! fs.flushFolder (work).ok())
                    return refusedNow (step, refused);

            const auto updated = BundleInPlace::update (fs, folder, names, work, extension, retry);

            if (updated.ok())
            {
                if (auto result = fs.flushFolder (folder); ! result.ok())
                    return refusal (step, result);      // whole on the disk, the next start clears up

                auto outcome = Outcome::done();
                removeWorkingFolderSettingAside (outcome);
                return outcome;
            }

            if (! installing)
                std::ignore = fs.removeFolder (work, WorkingItems::staged);

            // Everything is as it was, the staged copy "new" again, unless
            // putting it back failed too: then the next start does it.
            if (BundleInPlace::isUnderway (fs, work))
                return refusal (step, updated);

            return refusedNow (step, updated.error == FileError::inUse ? updated : refused);
        }

        /** A refusal before anything was moved in. One because a program
            holds a file of the item is left to the system's next start;
            any other gives up, as abandon() does. */
        FormatOutcome refusedNow (Step step, const FileResult& result)
        {
            return result.error == FileError::inUse ? finishAtRestart (step, result) : abandon (refusal (step, result));
        }

        /** A program holds a file of the item that cannot even be renamed
            (opened without delete sharing): the system finishes the work as
            it next starts, before any program runs (HeldItem.h). Where that
            cannot be left to it safely, nothing is: the item stays as it is,
            and the user is told to let go of it and run again. */
        FormatOutcome finishAtRestart (Step step, const FileResult& held)
        {
            const bool installing = step == Step::replace;

            if (! WorkingItems::revealNames (fs, folder, item, extension).ok())
                return abandon (refusal (step, held));

            const auto left = HeldItem::finishAtRestart (fs, folder, names, extension, work, installing, retry);

            if (! left.refused.ok())
            {
                const auto holder = fs.programsUsing (held.path).joinIntoString (", ");
                return abandon (Outcome::failure (juce::String (installing ? "can be updated" : "can be removed") + " once "
                                                      + (holder.isNotEmpty() ? holder : juce::String ("the program holding it"))
                                                      + " lets go of it: close it and run again",
                                                  FailureKind::inUse, held.path + ": " + held.message + "; "
                                                      + (left.refused.path.isNotEmpty() ? left.refused.path + ": " : juce::String()) + left.refused.message));
            }

            auto outcome = Outcome::done();
            outcome.atRestart = FormatOutcome::AtRestart::finishes;
            outcome.heldBy = fs.programsUsing (held.path).joinIntoString (", ");

            for (const auto& operation : left.scheduled)
                outcome.scheduled.add ("at the next restart: " + Outcome::describe (operation));

            return outcome;
        }

        /** Removes the working folder once the item's work is done; what a
            program holds in it goes at the next restart, and the outcome
            says so. */
        void removeWorkingFolderSettingAside (FormatOutcome& outcome)
        {
            work = {};
            const auto setAside = HeldItem::removeWorkingFolder (fs, folder, names);

            if (setAside.scheduled.empty())
                return;

            outcome.atRestart = FormatOutcome::AtRestart::oldCopyGoes;
            outcome.heldBy = fs.programsUsing (setAside.held.path).joinIntoString (", ");

            for (const auto& operation : setAside.scheduled)
                outcome.scheduled.add ("at the next restart: " + Outcome::describe (operation));
        }

        /** Gives up before anything was moved in: the item is put back to how
            it was (its names revealed) and the working folder removed. When the
            names cannot be revealed, the working folder stays, so that the next
            run's recovery finishes the job. */
        FormatOutcome abandon (const FormatOutcome& outcome)
        {
            if (WorkingItems::revealNames (fs, folder, item, extension).ok())
                removeWorkingFolder();

            return outcome;
        }

        /** Takes a new copy back out of the item's place and returns the old
            one. Neither copy is ever deleted while the other is not in place:
            whatever cannot be moved stays in the working folder, where the next
            run's recovery restores the old copy. */
        FormatOutcome rollBack (const FormatOutcome& outcome)
        {
            if (fs.kindOf (folder, item) != EntryKind::missing)
            {
                std::ignore = WorkingItems::hideNames (fs, folder, item, extension);

                if (! retried ([&] { return fs.move (folder, item, work, WorkingItems::failed); }).ok())
                    return outcome;
            }

            if (fs.kindOf (work, WorkingItems::previous) != EntryKind::missing)
            {
                if (! retried ([&] { return fs.move (work, WorkingItems::previous, folder, item); }).ok())
                    return outcome;

                if (! fs.flushFolder (folder).ok())
                    return outcome;
            }

            return abandon (outcome);
        }

        FileResult retried (const std::function<FileResult()>& call)
        {
            return FileTree::retrying (fs, retry, call);
        }

        /** For the installed item's own files before anything has changed:
            a scanner's hold passes within a few seconds, a host's does not,
            and the work is then left to the restart rather than waited for. */
        FileResult retriedBriefly (const std::function<FileResult()>& call)
        {
            return FileTree::retrying (fs, waitingPolicy ({ 50, 1000, 3000, {}, {} }), call);
        }

        FileSystem& fs;
        const Folder& folder;
        const WorkingItems::ItemNames names;
        const juce::String& item = names.item;
        const juce::String& workName = names.work;
        const juce::String extension;
        const EntryKind itemKind;
        const RunHooks& hooks;
        const FormatIndex format;
        const FileTree::RetryPolicy retry;
        Folder work;

        JUCE_DECLARE_NON_COPYABLE (ItemRun)
    };

    /** Opens the install folder, making it and the missing folders on its
        path first. */
    std::optional<FormatOutcome> openInstallFolder (FileSystem& fs, const juce::File& installFolder, Folder& out)
    {
        const auto result = FileTree::openMakingMissing (fs, installFolder, out);
        if (result.ok())
            return std::nullopt;

        if (installFolder.existsAsFile() || result.error == FileError::alreadyExists)
            return Outcome::failure (InstallFailure::folderIsFile, FailureKind::other,
                                     (result.path.isNotEmpty() ? result.path : installFolder.getFullPathName()) + ": a file is in the way");

        return Outcome::refusal (fs, Step::createFolder, result);
    }

    /** Runs one item's work with the folder locked, after recovering what an
        earlier run left there. */
    template <typename Work>
    FormatOutcome withInstallLocked (FileSystem& fs, const Folder& folder, const juce::String& item, FormatIndex format,
                                    Step step, const RunHooks& hooks, Work&& work)
    {
        platform::InstallLock lock (folder);
        const auto stopRequested = [&hooks] { return hooks.stopRequested && hooks.stopRequested(); };

        if (auto result = lock.enter (platform::InstallLock::usualWaitMilliseconds, stopRequested); ! result.ok())
        {
            if (stopRequested())
                return Outcome::stopped();

            return result.error == FileError::inUse ? Outcome::failure (InstallFailure::busy, FailureKind::busy, result.path + ": " + result.message)
                                                    : Outcome::refusal (fs, step, result);
        }

        const WorkingItems::ItemNames names (item);
        ItemRun run (fs, folder, names, format, hooks);

        // This run decides afresh what becomes of the item: whatever an
        // earlier one left to the restart for it is taken back first, and
        // its pending copy is then a leftover like any other.
        std::vector<platform::PendingOperation> cancelled;
        if (auto result = HeldItem::cancelPending (fs, folder, names, cancelled); ! result.ok())
            return Outcome::refusal (fs, step, result);

        if (auto result = recoverInterruptedWork (fs, folder, names, format, run.waitingRetry()); ! result.ok())
            return Outcome::refusal (fs, step, result);

        auto outcome = work (run);

        for (const auto& operation : cancelled)
            outcome.scheduled.insert (0, "no longer at the next restart: " + Outcome::describe (operation));

        return outcome;
    }
}

FormatOutcome installFormat (const juce::File& installFolder, const juce::String& productName,
                             FormatIndex format, const EmbeddedData& archive, FileSystem& fs, const RunHooks& hooks)
{
    const auto item = pluginItemFor (installFolder, productName, format);
    if (item == juce::File())
        return Outcome::failure (InstallFailure::noFolder, FailureKind::other);

    Folder folder;
    if (auto problem = openInstallFolder (fs, installFolder, folder))
        return *problem;

    return withInstallLocked (fs, folder, item.getFileName(), format, Step::replace, hooks,
                             [&] (ItemRun& run) { return run.install (archive); });
}

FormatOutcome uninstallFormat (const juce::File& installFolder, const juce::String& productName, FormatIndex format,
                               FileSystem& fs, const RunHooks& hooks, FolderReach reach)
{
    const auto item = pluginItemFor (installFolder, productName, format);
    if (item == juce::File())
        return Outcome::failure (InstallFailure::noFolder, FailureKind::other);

    Folder folder;
    const auto opened = reach == FolderReach::withoutLinks ? FileTree::openFromRoot (fs, installFolder, FileTree::Missing::fail, folder)
                                                          : fs.openFolder (installFolder, folder);
    if (! opened.ok())
    {
        if (opened.error == FileError::missing || installFolder.existsAsFile())
            return Outcome::nothingToRemove();

        // A link on the way: whatever it leads to is not this program's to remove.
        if (reach == FolderReach::withoutLinks && opened.message == FileTree::linkNotFollowed)
            return Outcome::failure (InstallFailure::reachedThroughALink, FailureKind::accessDenied, opened.path + ": " + opened.message);

        return Outcome::refusal (fs, Step::remove, opened);
    }

    return withInstallLocked (fs, folder, item.getFileName(), format, Step::remove, hooks,
                             [] (ItemRun& run) { return run.uninstall(); });
}

#include "InstallRun.h"
#include "ArchiveCheck.h"
#include "InflateAhead.h"
#include "../platform/InstallLock.h"
#include "FileTree.h"
#include "InstallDetection.h"
#include "../platform/Platform.h"
#include "../platform/TrustedFiles.h"
#include <Identity.h>

double InstallRun::Status::fractionWritten() const
{
    if (progress.bytesTotal == 0)
        return 0.0;

    return std::clamp ((double) progress.bytesWritten / (double) progress.bytesTotal, 0.0, 1.0);
}

InstallRun::Request InstallRun::Request::ofCarriedProduct (const PerFormat<bool>& formats, const PerFormat<juce::File>& folders,
                                                        bool uninstall, bool replaceNewer, std::optional<ProductRegistration::Product> registration)
{
    Request request;
    request.formats = formats;
    request.folders = folders;
    request.productName = productDisplayName (identity::productNameLiteral);
    request.productVersion = identity::productVersion;
    request.uninstall = uninstall;
    request.replaceNewer = replaceNewer;
    request.registration = std::move (registration);

    if (request.registration)
        request.recordedFolders = ProductRegistration::recordedFolders (*request.registration);

    request.hostFolders = platform::formatFolders();
    return request;
}

InstallRun::InstallRun (Request r, Observer o, platform::FileSystem& f) : request (std::move (r)), observer (std::move (o)), fs (f) {}

InstallRun::~InstallRun()
{
    stop();

    if (thread.joinable())
        thread.join();
}

void InstallRun::start()
{
    jassert (! thread.joinable());
    thread = std::thread ([this] { work(); });
}

InstallRun::Status InstallRun::status() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return current;
}

bool InstallRun::waitUntilFinished (int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> guard (lock);

    if (timeoutMilliseconds < 0)
        finishing.wait (guard, [this] { return current.finished; });
    else
        finishing.wait_for (guard, std::chrono::milliseconds (timeoutMilliseconds), [this] { return current.finished; });

    return current.finished;
}

void InstallRun::finishFormat (FormatIndex format, const FormatOutcome& outcome)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        current.outcomes[format] = outcome;
    }

    if (observer.formatFinished)
        observer.formatFinished (format, outcome);
}

EmbeddedData InstallRun::archiveOf (FormatIndex format) const
{
    const auto& given = request.archives[format];
    return given.data != nullptr ? given : archiveFor (format);
}

juce::File InstallRun::otherCopyFolder (FormatIndex format) const
{
    return otherFolderHolding (request.recordedFolders[format], request.folders[format],
                               request.productName, request.productVersion, format);
}

FolderReach InstallRun::recordedReach()
{
    // A folder recorded by an elevated run may since have been swapped for a
    // link by a user who could change a folder on its way: elevated, it is
    // entered without links and left alone if that fails. Not elevated, a
    // link there is the user's own.
    return platform::isElevated() ? FolderReach::withoutLinks : FolderReach::asNamed;
}

void InstallRun::takeFromRecordedFolder (FormatIndex format, FormatOutcome& outcome, const RunHooks& hooks)
{
    const auto recorded = otherCopyFolder (format);
    if (recorded == juce::File())
        return;

    // The new copy is in place and flushed: from here the move finishes,
    // whatever is asked, as a replace does once it has begun.
    const auto removed = uninstallFormat (recorded, request.productName, format, fs, { hooks.progress, {} }, recordedReach());

    if (removed.succeeded)
    {
        outcome.movedFrom = recorded.getFullPathName();

        // The new copy is in place: an old one a host holds there goes at the
        // restart, whichever way the system has to take it.
        if (removed.atRestart != FormatOutcome::AtRestart::nothing)
            takeOverRestart (outcome, removed, FormatOutcome::AtRestart::oldCopyGoes);
    }
    else
    {
        outcome.leftBehind = recorded.getFullPathName() + " (" + removed.reason + ")";
    }
}

void InstallRun::dealWithOtherCopies (FormatIndex format, FormatOutcome& outcome, const RunHooks& hooks)
{
    const auto copies = otherCopies (request.folders[format], request.recordedFolders[format], request.hostFolders[format],
                                     request.productName, request.productVersion, format, fs);

    for (const auto& copy : copies)
    {
        // Only what is surely the product's, where nobody but an
        // administrator could have put something else in its place; a
        // user's own folder is theirs to clear.
        const bool product = (copy.found.state == InstallState::Installed || copy.found.state == InstallState::NeedsUpdate)
                             && copy.found.installedVersion.isNotEmpty();

        if (request.uninstall && product && platform::isElevated() && FileTree::whyOthersMayChangeOnTheWay (fs, copy.folder).isEmpty())
        {
            const auto removed = uninstallFormat (copy.folder, request.productName, format, fs, { hooks.progress, {} }, FolderReach::withoutLinks);
            if (removed.succeeded && removed.note.isEmpty())
            {
                // One that goes only at the restart is said as the restart's.
                if (removed.atRestart != FormatOutcome::AtRestart::finishes)
                    outcome.removedCopies.add (copy.folder.getFullPathName());

                takeOverRestart (outcome, removed, removed.atRestart);
                continue;
            }
        }

        outcome.otherCopies.add (otherCopySentence (format, copy, copy.folder.getFullPathName()));
    }
}

void InstallRun::takeOverRestart (FormatOutcome& outcome, const FormatOutcome& other, FormatOutcome::AtRestart atRestart)
{
    if (atRestart > outcome.atRestart)
    {
        outcome.atRestart = atRestart;
        outcome.heldBy = other.heldBy;
    }

    outcome.scheduled.addArray (other.scheduled);
}

void InstallRun::removeFromRecordedFolder (FormatIndex format, FormatOutcome& outcome, const RunHooks& hooks)
{
    // Where a copy went, so that the words after the run name those folders.
    const auto removedHere = outcome.succeeded && outcome.note.isEmpty() && outcome.atRestart != FormatOutcome::AtRestart::finishes;
    const auto recorded = otherCopyFolder (format);
    FormatOutcome there;

    // The first failure of the two is the format's; a removal there counts
    // when there was nothing to remove here.
    if (recorded != juce::File())
    {
        there = uninstallFormat (recorded, request.productName, format, fs, hooks, recordedReach());

        if (outcome.succeeded && (! there.succeeded || outcome.note.isNotEmpty()))
            outcome = there;
        else if (there.succeeded)
            takeOverRestart (outcome, there, there.atRestart);
    }

    outcome.removedFrom.clear();
    if (removedHere)
        outcome.removedFrom.add (request.folders[format].getFullPathName());

    if (recorded != juce::File() && there.succeeded && there.note.isEmpty() && there.atRestart != FormatOutcome::AtRestart::finishes)
        outcome.removedFrom.add (recorded.getFullPathName());
}

juce::String InstallRun::whyCarriedPayloadIsNotWhole() const
{
    const auto outcomes = status().outcomes;

    for (auto format : allFormats)
    {
        // What this run installed from an archive was checked entry by entry
        // as it was written.
        const auto& outcome = outcomes[format];
        if (! request.uninstall && outcome.processed && outcome.succeeded && outcome.note.isEmpty())
            continue;

        if (const auto why = ArchiveCheck::whyNotWhole (archiveOf (format)); why.isNotEmpty())
            return juce::String (formatTable[format].name) + ": " + why;
    }

    return {};
}

bool InstallRun::enterProductLock (std::optional<platform::InstallLock>& productLock)
{
    if (! request.registration)
        return true;

    productLock.emplace (request.registration->code);
    const auto entered = productLock->enter (platform::InstallLock::usualWaitMilliseconds, [this] { return stopping.load(); });

    // A lock that cannot be made at all is no sign of another run.
    if (entered.ok() || entered.error != platform::FileError::inUse)
        return true;

    for (auto format : allFormats)
        if (request.formats[format])
            finishFormat (format, stopping.load() ? Outcome::stopped()
                                                  : Outcome::failure (InstallFailure::busyProduct, FailureKind::busy, entered.path + ": " + entered.message));

    return false;
}

void InstallRun::work()
{
    // One run of the product at a time, from what it finds installed to its
    // entry's last value: a second one waits, then starts from what the
    // first left.
    std::optional<platform::InstallLock> productLock;
    if (! enterProductLock (productLock))
    {
        finish ({});
        return;
    }

    // The archives of an install are inflated ahead, across its entries and
    // formats, while it waits on the disk.
    std::optional<InflateAhead> ahead;
    if (! request.uninstall)
    {
        std::vector<EmbeddedData> archives;
        for (auto format : allFormats)
            if (request.formats[format])
                archives.push_back (archiveOf (format));

        ahead.emplace (archives);
    }

    for (auto format : allFormats)
    {
        if (! request.formats[format] || stopping.load())
            continue;

        {
            const std::lock_guard<std::mutex> guard (lock);
            current.format = format;
            current.progress = {};
        }

        if (observer.formatStarted)
            observer.formatStarted (format);

        const RunHooks hooks {
            [this, format] (const Progress& progress)
            {
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    current.progress = progress;
                }

                if (observer.progress)
                    observer.progress (format, progress);
            },
            [this] { return stopping.load(); },
            ahead ? &*ahead : nullptr
        };

        const auto& folder = request.folders[format];

        if (! request.uninstall && ! request.replaceNewer)
        {
            const auto found = detectInstallState (folder, request.productName, request.productVersion, format);

            if (isNewerThanCarried (found, request.productVersion))
            {
                auto kept = Outcome::done();
                kept.note = "kept the newer v" + found.installedVersion + " installed";
                finishFormat (format, kept);
                continue;
            }
        }

        auto outcome = request.uninstall ? uninstallFormat (folder, request.productName, format, fs, hooks)
                                         : installFormat (folder, request.productName, format, archiveOf (format), fs, hooks);

        if (request.uninstall)
            removeFromRecordedFolder (format, outcome, hooks);
        else if (outcome.succeeded)
            takeFromRecordedFolder (format, outcome, hooks);

        dealWithOtherCopies (format, outcome, hooks);

        finishFormat (format, outcome);
    }

    ahead.reset();      // its threads, before the registration's work

    ProductRegistration::Registration registered;

    if (request.registration)
    {
        auto product = *request.registration;
        product.whyNotWhole = [this] { return whyCarriedPayloadIsNotWhole(); };
        registered = ProductRegistration::update (product, request.folders, { request.formats, request.uninstall }, fs);
    }

    if (! registered.steps.isEmpty() && observer.registered)
        observer.registered (registered);

    finish (registered);
}

void InstallRun::finish (const ProductRegistration::Registration& registered)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        current.format.reset();
        current.registered = registered;
        current.finished = true;
    }

    finishing.notify_all();
}

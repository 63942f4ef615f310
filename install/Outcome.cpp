/*
 * Turns the engine's results into FormatOutcome values and wording for the finished screen and the
 * log. reasonFor words a refusal from the step and the system's error. refusal builds on it: it
 * maps the FileError to a FailureKind and, only for a file in use, asks the file system which
 * programs hold the path. Every outcome starts from done(), so each is marked processed, and
 * failure then clears succeeded.
 */
#include "Outcome.h"

using platform::FileError;
using Step = InstallFailure::Step;

juce::String InstallFailure::reasonFor (Step step, FileError error, const juce::StringArray& holders)
{
    // A full disk is worded the same at every step, so this returns before the step is put into
    // words.
    if (error == FileError::diskFull)
        return "the disk is full";

    const auto action = [step]
    {
        switch (step)
        {
            case Step::createFolder:  return "create the install folder";
            case Step::write:         return "write to the install folder";
            case Step::replace:       return "replace the installed copy";
            case Step::remove:        return "remove the installed copy";
        }
        // Reached only for a Step outside the four cases, which leaves the reason as "could not "
        // with nothing after it.
        return "";
    }();

    if (error == FileError::accessDenied)
        return juce::String ("no permission to ") + action;

    // Nothing is open in a folder that does not exist yet.
    if (error == FileError::inUse && step != Step::createFolder)
        return juce::String ("could not ") + action + ", a file is in use"
                + (holders.isEmpty() ? juce::String() : " by " + holders.joinIntoString (", "));

    // none, alreadyExists, missing and other end here, and so does inUse while the folder is being
    // created.
    return juce::String ("could not ") + action;
}

namespace Outcome
{
    FormatOutcome done()
    {
        FormatOutcome outcome;
        outcome.processed = true;
        return outcome;
    }

    FormatOutcome nothingToRemove()
    {
        auto outcome = done();
        // This stays a success; only the note tells the screen that nothing was there.
        outcome.note = InstallFailure::nothingToRemove;
        return outcome;
    }

    FormatOutcome failure (const juce::String& reason, FailureKind kind, const juce::String& detail)
    {
        // Built on done, so a failure is still marked processed.
        auto outcome = done();
        outcome.succeeded = false;
        outcome.reason = reason;
        outcome.detail = detail;
        outcome.kind = kind;
        return outcome;
    }

    FormatOutcome refusal (platform::FileSystem& fs, Step step, const platform::FileResult& result)
    {
        const auto kind = [&result]
        {
            switch (result.error)
            {
                case FileError::accessDenied:  return FailureKind::accessDenied;
                case FileError::inUse:         return FailureKind::inUse;
                case FileError::diskFull:      return FailureKind::diskFull;
                case FileError::none:
                case FileError::alreadyExists:
                case FileError::missing:
                case FileError::other:         break;
            }

            return FailureKind::other;
        }();

        // Only inUse pays for the lookup of holders; any other error passes an empty list.
        const auto holders = result.error == FileError::inUse ? fs.programsUsing (result.path) : juce::StringArray();
        return failure (InstallFailure::reasonFor (step, result.error, holders), kind, result.path + ": " + result.message);
    }

    FormatOutcome damaged()  { return failure (InstallFailure::damagedArchive, FailureKind::damaged); }
    FormatOutcome stopped()  { return failure (InstallFailure::stopped, FailureKind::stopped); }

    juce::String describe (const platform::PendingOperation& operation)
    {
        return operation.isRemoval() ? "remove " + operation.from.getFullPathName()
                                     : "rename " + operation.from.getFullPathName() + " to " + operation.to.getFullPathName();
    }
}

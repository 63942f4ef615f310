// What became of a finished run, in words: each format's sentence, the
// finished screen's hint line fitted to its width, and a failure's whole cause.

#include "FinishedWords.h"

using namespace FinishedWords;

juce::String MainComponent::outcomeSentence (FormatIndex format) const
{
    const auto& outcome = installOutcomes[format];
    const juce::String name (formatTable[format].name);
    const auto folder = run->getRequest().folders[format].getFullPathName();

    // The whole cause, with the folder it concerns: a screen reader is never
    // given less than the log.
    if (! outcome.succeeded)
        return name + " failed in " + folder + ": " + outcome.reason + (outcome.detail.isNotEmpty() ? " (" + outcome.detail + ")" : juce::String()) + ".";

    if (outcome.note.isNotEmpty())
        return name + ": " + outcome.note + ".";

    if (outcome.atRestart == FormatOutcome::AtRestart::finishes)
        return restartSentence (format) + ".";

    const auto uninstall = run->getRequest().uninstall;
    return name + (uninstall ? " removed from " : " installed in ")
            + (uninstall && ! outcome.removedFrom.isEmpty() ? outcome.removedFrom.joinIntoString (" and ") : folder)
            + (outcome.movedFrom.isNotEmpty() ? ", moved from " + outcome.movedFrom : juce::String())
            + (outcome.leftBehind.isNotEmpty() ? "; the copy in " + outcome.leftBehind + " is still there" : juce::String())
            + (outcome.atRestart == FormatOutcome::AtRestart::oldCopyGoes ? "; the copy in use by " + outcome.holder() + " goes at the next restart"
                                                                         : juce::String()) + ".";
}

juce::String MainComponent::restartSentence (FormatIndex format) const
{
    const auto& outcome = installOutcomes[format];
    const juce::String name (formatTable[format].name);

    return name + (run->getRequest().uninstall ? " is removed" : " finishes") + " at the next restart (in use by " + outcome.holder() + ")";
}

juce::String MainComponent::runSummary() const
{
    if (run == nullptr)
        return {};

    const auto& request = run->getRequest();
    const juce::String done (request.uninstall ? "removed" : "installed");

    // The formats put in (or taken out), with the folder of each (an
    // uninstall's: each it removed from), and where a move took them from.
    juce::StringArray names, folders, movedFrom, atRestart;
    std::vector<juce::StringArray> removedFrom;
    for (auto format : allFormats)
    {
        const auto& outcome = installOutcomes[format];

        // What finishes at the restart is always said, whatever else is left out.
        if (outcome.processed && outcome.atRestart == FormatOutcome::AtRestart::finishes)
            atRestart.add (restartSentence (format) + ".");
        else if (outcome.processed && outcome.atRestart == FormatOutcome::AtRestart::oldCopyGoes)
            atRestart.add ("The copy of " + juce::String (formatTable[format].name) + " in use by " + outcome.holder() + " goes at the next restart.");

        if (outcome.processed && outcome.succeeded && outcome.note.isEmpty() && outcome.atRestart != FormatOutcome::AtRestart::finishes)
        {
            names.add (formatTable[format].name);
            folders.add (request.folders[format].getFullPathName());
            movedFrom.add (outcome.movedFrom);
            removedFrom.push_back (request.uninstall && ! outcome.removedFrom.isEmpty() ? outcome.removedFrom
                                                                                         : juce::StringArray (request.folders[format].getFullPathName()));
        }
    }

    const auto restartWords = atRestart.isEmpty() ? juce::String() : " " + atRestart.joinIntoString (" ");

    // A copy elsewhere that hosts may load is what the producer must act on
    // next: said in place of the way back to the tiles.
    const auto next = otherCopiesSaid();
    const auto closing = next.isNotEmpty() ? next : closingWords();

    if (names.isEmpty())
        return (atRestart.isEmpty() ? "Nothing was " + done + "." : atRestart.joinIntoString (" "))
                + (savedFoldersWarning().isNotEmpty() ? " " + savedFoldersWarning() + "." : juce::String()) + " " + closing;

    juce::StringArray distinct (folders);
    distinct.removeDuplicates (false);
    const juce::String where (request.uninstall ? " from " : " in ");

    // From the most that is said to the least, until the line holds it.
    juce::StringArray candidates;

    // A move, or a removal from two folders, is never left out: the folders
    // are cut shorter and shorter in the middle instead.
    bool twoPlaces = false;
    for (int i = 0; i < names.size(); ++i)
        twoPlaces = twoPlaces || movedFrom[i].isNotEmpty() || removedFrom[(size_t) i] != juce::StringArray (folders[i]);

    if (twoPlaces)
    {
        const auto said = [&] (const std::function<juce::String (const juce::String&)>& show)
        {
            juce::StringArray each;
            for (int i = 0; i < names.size(); ++i)
            {
                juce::StringArray shown;
                for (const auto& folder : removedFrom[(size_t) i])
                    shown.add (show (folder));

                each.add (names[i] + where + shown.joinIntoString (" and ")
                          + (movedFrom[i].isNotEmpty() ? ", moved from " + show (movedFrom[i]) : juce::String()));
            }

            return names.size() == 1 ? each[0].replaceFirstOccurrenceOf (where, " " + done + where) + "."
                                     : done.substring (0, 1).toUpperCase() + done.substring (1) + " " + each.joinIntoString (", ") + ".";
        };

        candidates.add (said ([] (const juce::String& f) { return f; }));
        candidates.add (said ([] (const juce::String& f) { return shortened (f); }));

        for (const auto length : { 64, 48, 40, 32, 24, 16, 10 })
            candidates.add (said ([length] (const juce::String& f) { return cutInTheMiddle (f, length); }));
    }
    else if (distinct.size() == 1)
    {
        candidates.add (spokenList (names) + " " + done + where + folders[0] + ".");
        candidates.add (spokenList (names) + " " + done + where + shortened (folders[0]) + ".");
    }
    else
    {
        for (const auto& shorten : { false, true })
        {
            juce::StringArray each;
            for (int i = 0; i < names.size(); ++i)
                each.add (names[i] + where + (shorten ? shortened (folders[i]) : folders[i]));

            candidates.add (done.substring (0, 1).toUpperCase() + done.substring (1) + " " + each.joinIntoString (", ") + ".");
        }

        if (const auto common = commonStart (folders); common.length() > 3)
            candidates.add (spokenList (names) + " " + done + where + common + ellipsis);
    }

    if (! twoPlaces)
        candidates.add (spokenList (names) + " " + done + ".");

    // Installed, but with nothing to remove it by from Apps & features:
    // said here in short, and why in the log and to a screen reader.
    const auto warning = savedFoldersWarning();
    const auto ending = restartWords + (shownStatus.registered.unlisted.isNotEmpty() ? " " + notListed : juce::String())
                        + (warning.isNotEmpty() ? " " + warning + "." : juce::String()) + " " + closing;
    const auto font = hintLabel->getFont();
    const auto room = (float) hintLabel->getWidth() - 2.0f * (float) hintLabel->getBorderSize().getLeft();

    for (const auto& candidate : candidates)
        if (font.getStringWidthFloat (candidate + ending) <= room)
            return candidate + ending;

    return candidates[candidates.size() - 1] + ending;
}

juce::String MainComponent::closingWords() const
{
    // A window that closes by itself invites no click.
    return closesByItself ? juce::String ("This window closes by itself.") : changeMore;
}

juce::String MainComponent::otherCopiesSaid() const
{
    juce::StringArray sentences;

    for (auto format : allFormats)
    {
        const auto& outcome = installOutcomes[format];
        if (! outcome.processed)
            continue;

        for (const auto& folder : outcome.removedCopies)
            sentences.add ("The copy of " + juce::String (formatTable[format].name) + " in " + folder + " was removed too.");

        for (const auto& sentence : outcome.otherCopies)
            sentences.add (sentence + ".");
    }

    return sentences.joinIntoString (" ");
}

juce::String MainComponent::failureCause (FormatIndex format) const
{
    // The reason and the system's own words whole, on two lines: what is
    // cut to fit is the middle of the path they concern, never the cause.
    const auto& outcome = installOutcomes[format];
    const auto name = juce::String (formatTable[format].name) + ": " + outcome.reason;
    if (outcome.detail.isEmpty())
        return name;

    // The path ends at the first ": " (a drive's colon is followed by a
    // separator): all after it is the system's words, kept whole.
    const auto path = outcome.detail.upToFirstOccurrenceOf (": ", false, false);
    const auto message = outcome.detail.fromFirstOccurrenceOf (": ", true, false);
    const auto font = hintLabel->getFont();
    const auto room = 2.0f * ((float) hintLabel->getWidth() - 2.0f * (float) hintLabel->getBorderSize().getLeft()) * 0.9f;

    for (auto length = path.length(); length > 8; length -= 4)
        if (const auto said = name + " (" + cutInTheMiddle (path, length) + message + ")"; font.getStringWidthFloat (said) <= room)
            return said;

    return name + " (" + cutInTheMiddle (path, 8) + message + ")";
}

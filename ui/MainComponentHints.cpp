// MainComponent's words and what brings them: the hover hints (the hint line
// says what a click will do, and Shift turns INSTALL into UNINSTALL), the keys
// and mouse moves that change them, the finished screen's summary, and what a
// screen reader is told of a run.

#include "MainComponent.h"
#include "../look/ButtonFace.h"
#include "../look/Palette.h"

juce::String MainComponent::tileHint (FormatIndex format) const
{
    // A present copy reads "update", a current one too. A newer one is
    // named, since a click would replace it with an older one.
    const juce::String name (formatTable[format].name);
    const auto found = detectInstallState (format);

    // The copy the product's entry records elsewhere is named: installing
    // here moves it.
    juce::String elsewhere;
    if (registration.has_value())
        if (const auto recorded = otherFolderHolding (ProductRegistration::recordedFolders (*registration)[format],
                                                      installFolders[format], productName, productVersion, format);
            recorded != juce::File())
            elsewhere = " (the installed copy is in " + recorded.getFullPathName() + ")";

    // A copy elsewhere that a host may load instead of this one is what the
    // producer must know of first.
    const auto others = otherCopyHint (format);

    if (found.state == InstallState::NotInstalled)
        return "Select to install " + name + elsewhere + others;

    if (found.state == InstallState::RestartNeeded)
        return (found.removedAtRestart ? name + " is removed at the next restart; select to install " + productVersion + " again"
                                       : "The new " + name + " arrives at the next restart; select to install it again") + others;

    if (found.state == InstallState::Damaged)
        return "Select to repair " + name + " with " + productVersion + elsewhere + others;

    if (isNewerThanCarried (found, productVersion))
        return "Select to replace the newer v" + found.installedVersion + " of " + name + " with " + productVersion + elsewhere + others;

    return "Select to update " + name + " to " + productVersion + elsewhere + others;
}

juce::String MainComponent::otherCopyHint (FormatIndex format) const
{
    const auto recorded = registration.has_value() ? ProductRegistration::recordedFolders (*registration)[format] : juce::File();
    juce::String said;

    for (const auto& copy : otherCopies (installFolders[format], recorded, hostFolders[format], productName, productVersion, format))
        said << ". " << otherCopySentence (format, copy, copy.folder.getFullPathName());

    return said;
}

void MainComponent::buttonStateChanged (juce::Button* button)
{
    // The keyboard points as the mouse does, once it is in use.
    const bool pointedAt = ButtonFace::isHovered (*button) || (button->hasKeyboardFocus (false) && FocusRing::isShown());

    if (! pointedAt)
    {
        // On the finished screen the line rests on where the run put things.
        showRestingHint ({});
        return;
    }

    if (auto* b = dynamic_cast<ScreenButton*> (button))
    {
        if (const auto hint = b->control.hint(); hint.isNotEmpty())
        {
            hintLabel->setColour (juce::Label::textColourId, Palette::warmGrey.withAlpha (0.5f));
            hintLabel->setText (hint, juce::dontSendNotification);
        }
    }
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    return FocusRing::enter (*this, key);
}

void MainComponent::modifierKeysChanged (const juce::ModifierKeys& modifiers)
{
    // Shift, Ctrl, Alt and the fourth key flag; mouse-button flags are ignored.
    const auto keys = modifiers.getRawFlags() & 0x0f;
    const auto changed = keys ^ lastModifierFlags;

    if ((changed & juce::ModifierKeys::shiftModifier) != 0)
    {
        shiftHeld = (keys & juce::ModifierKeys::shiftModifier) != 0;
        repaint();
    }

    for (auto bit : { 2, 4, 8 })
        if ((changed & bit) != 0)
            repaint();

    lastModifierFlags = keys;
}

//==============================================================================
namespace
{
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    /** What the finished screen's hint line and announcement end with: the
        tiles and INSTALL are gone, and the icon leads back to them. */
    const juce::String changeMore ("Click the icon to change more.");

    const juce::String notListed ("Not listed in Apps & features.");

    /** Why Apps & features cannot list what was installed, as a sentence; empty when it can. */
    juce::String unlistedSentence (const InstallRun::Status& status)
    {
        const auto& why = status.registered.unlisted;
        return why.isEmpty() ? juce::String() : "Apps & features cannot list it: " + why + ".";
    }

    /** "VST3", "VST3 and CLAP", "VST3, CLAP and AAX". */
    juce::String spokenList (const juce::StringArray& names)
    {
        if (names.size() < 2)
            return names.joinIntoString ({});

        return names.joinIntoString (", ", 0, names.size() - 1) + " and " + names[names.size() - 1];
    }

    /** A folder with the names between its first and its last left out:
        "C:\…\VST3". */
    juce::String shortened (const juce::String& folder)
    {
        const auto separator = juce::File::getSeparatorString();
        const auto first = folder.upToFirstOccurrenceOf (separator, true, false);
        const auto last = folder.fromLastOccurrenceOf (separator, true, false);
        return first.length() + last.length() + 1 < folder.length() ? first + ellipsis + last : folder;
    }

    /** A folder cut in the middle to at most `length` characters:
        "/home/ana/Mus…Plugins/VST3". */
    juce::String cutInTheMiddle (const juce::String& folder, int length)
    {
        if (folder.length() <= length)
            return folder;

        const auto kept = std::max (2, length - 1);
        const auto head = kept / 2;
        return folder.substring (0, head) + ellipsis + folder.substring (folder.length() - (kept - head));
    }

    /** What the folders have in common, up to a separator: "C:\Program Files\Common Files\". */
    juce::String commonStart (const juce::StringArray& folders)
    {
        const auto separator = juce::File::getSeparatorString();
        auto common = folders[0] + separator;

        for (const auto& folder : folders)
            while (common.isNotEmpty() && ! (folder + separator).startsWith (common))
                common = common.dropLastCharacters (1).upToLastOccurrenceOf (separator, true, false);

        return common;
    }
}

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

std::optional<FormatIndex> MainComponent::failureLineAt (juce::Point<float> point) const
{
    if (! installFinished || didInstallSucceed())
        return {};

    const auto lines = failureLines();

    for (auto format : allFormats)
        if (lines[format].contains (point))
            return format;

    return {};
}

void MainComponent::mouseMove (const juce::MouseEvent& event)
{
    const auto line = failureLineAt (event.position);
    if (line == hoveredFailureLine)
        return;

    hoveredFailureLine = line;
    setHintLine (line ? failureCause (*line) : runSummary());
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

void MainComponent::setHintLine (const juce::String& text)
{
    // A failure's cause takes two lines where one does not hold it.
    const auto room = (float) getWidth() * 0.92f - 2.0f * (float) hintLabel->getBorderSize().getLeft();
    const bool twoLines = installFinished && ! didInstallSucceed() && hintLabel->getFont().getStringWidthFloat (text) > room;

    hintLabel->setColour (juce::Label::textColourId, Palette::warmGrey.withAlpha (0.5f));
    hintLabel->setText (text, juce::dontSendNotification);

    if (twoLines != hintOnTwoLines)
    {
        hintOnTwoLines = twoLines;
        resized();
    }
}

void MainComponent::mouseExit (const juce::MouseEvent&)
{
    if (! hoveredFailureLine)
        return;

    hoveredFailureLine.reset();
    setHintLine (runSummary());
}

juce::String MainComponent::startAnnouncement() const
{
    juce::StringArray names;
    for (auto format : allFormats)
        if (run->getRequest().formats[format])
            names.add (formatTable[format].name);

    return (run->getRequest().uninstall ? "Uninstalling " : "Installing ") + spokenList (names);
}

juce::String MainComponent::finishAnnouncement() const
{
    juce::StringArray sentences;

    for (auto format : allFormats)
        if (installOutcomes[format].processed)
            sentences.add (outcomeSentence (format));

    sentences.add (unlistedSentence (shownStatus));
    sentences.add (otherCopiesSaid());
    sentences.add (savedFoldersWarning().isNotEmpty() ? savedFoldersWarning() + "." : juce::String());
    sentences.removeEmptyStrings();
    sentences.add (closingWords());
    return sentences.joinIntoString (" ");
}

juce::String MainComponent::runText() const
{
    if (run == nullptr)
        return {};

    // Line by line, as a screen reader reads a text.
    juce::StringArray lines;

    if (installFinished)
    {
        lines.add (finishedHeading());

        for (auto format : allFormats)
            if (installOutcomes[format].processed)
                lines.add (outcomeSentence (format));

        lines.add (unlistedSentence (shownStatus));
        lines.add (otherCopiesSaid());
        lines.add (savedFoldersWarning().isNotEmpty() ? savedFoldersWarning() + "." : juce::String());
        lines.removeEmptyStrings();
        lines.add (closingWords());
        return lines.joinIntoString ("\n");
    }

    for (auto format : allFormats)
        if (run->getRequest().formats[format])
            lines.add (juce::String (formatTable[format].name) + ": " + runRowText (format));

    return lines.joinIntoString ("\n");
}

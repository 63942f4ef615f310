// What a screen reader hears of a run: its start, its end, and the run's
// display or finished result as text, line by line.

#include "FinishedWords.h"

using namespace FinishedWords;

juce::String MainComponent::startAnnouncement() const
{
    juce::StringArray names;
    for (auto format : allFormats)
        if (run->getRequest().formats[format])
            names.add (formatTable[format].name);

    return (run->getRequest().uninstall ? "Uninstalling " : "Installing ") + spokenList (names);
}

juce::StringArray MainComponent::finishedSentences() const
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
    return sentences;
}

juce::String MainComponent::finishAnnouncement() const
{
    return finishedSentences().joinIntoString (" ");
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
        lines.addArray (finishedSentences());
        return lines.joinIntoString ("\n");
    }

    for (auto format : allFormats)
        if (run->getRequest().formats[format])
            lines.add (juce::String (formatTable[format].name) + ": " + runRowText (format));

    return lines.joinIntoString ("\n");
}

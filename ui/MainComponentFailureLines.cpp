// The finished screen's failure lines under the pointer: hovering one shows
// its whole cause on the hint line, and leaving it the summary again.

#include "MainComponent.h"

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

void MainComponent::mouseExit (const juce::MouseEvent&)
{
    if (! hoveredFailureLine)
        return;

    hoveredFailureLine.reset();
    setHintLine (runSummary());
}

// MainComponent's painting: the whole main screen in one pass, beneath the
// invisible buttons, from their bounds and mouse state.

#include "MainComponent.h"
#include "../look/ButtonFace.h"
#include <Identity.h>

namespace
{
    using ButtonFace::isHovered;
    using ButtonFace::isPressed;

    // Maps a tile's detected state to its fill: grey when absent, blue when installed, orange for
    // the three states that still call for action. Hovering only raises the alpha, for example an
    // installed tile goes from 0.9 to 1.0.
    juce::Colour tileColour (InstallState state, bool hovered)
    {
        switch (state)
        {
            case InstallState::NotInstalled: return Palette::warmGrey.withAlpha (hovered ? 0.5f : 0.35f);
            case InstallState::Installed:    return Palette::blue.withAlpha (hovered ? 1.0f : 0.9f);
            case InstallState::NeedsUpdate:
            case InstallState::RestartNeeded:
            case InstallState::Damaged:      return Palette::orange.withAlpha (hovered ? 1.0f : 0.9f);
        }

        // Reached only for a value outside the listed states; the default colour is transparent,
        // so such a tile is not filled.
        return {};
    }

    // Clamps width and height at zero, so insets taken from small bounds never hand a negative
    // size to drawWithin or drawText. For example, a 2u wide rectangle reduced by 1.5u on each
    // side would be -1u wide and becomes 0.
    juce::Rectangle<float> nonNegative (juce::Rectangle<float> r)
    {
        return r.withWidth (std::max (0.0f, r.getWidth())).withHeight (std::max (0.0f, r.getHeight()));
    }

    // Positions are truncated to whole pixels, and the y value is the text's baseline, not its
    // top.
    void singleLine (juce::Graphics& g, const juce::String& text, float x, float baseline)
    {
        g.drawSingleLineText (text, (int) x, (int) baseline);
    }
}

// Everything is measured in layoutUnit steps on a grid 100 units wide, the width of the blue top
// bar. The fixed parts come first, then exactly one of three central areas.
void MainComponent::paint (juce::Graphics& g)
{
    const auto u = layoutUnit;
    const auto width = (float) getWidth(), height = (float) getHeight();

    g.fillAll (Palette::nearBlack);

    g.setColour (Palette::blue);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, 100.0f * u, u));

    g.setColour (Palette::warmGrey.withAlpha (0.5f));
    // Three dots in an L at the bottom right corner, each u across and 2u apart. With u = 5 and
    // width 500, gripX is 490 and the corner dot covers 490 to 495.
    const auto gripX = width - 1.5f * u - 0.5f * u, gripY = height - 1.5f * u - 0.5f * u;
    g.fillEllipse (gripX, gripY, u, u);
    g.fillEllipse (gripX, gripY - 2.0f * u, u, u);
    g.fillEllipse (gripX - 2.0f * u, gripY, u, u);

    const juce::Rectangle<float> header (4.0f * u, 8.0f * u, width, 12.0f * u);
    // The second setFont call keeps this typeface and only sets the height, so the two calls must
    // stay in this order.
    g.setFont (juce::Font (lookAndFeel.regularTypeface));
    g.setColour (Palette::warmGrey);
    g.setFont (9.0f * u);
    g.drawText (productName.toUpperCase(), header, juce::Justification::topLeft, true);

    g.setFont (4.0f * u);
    g.setColour (Palette::warmGrey.withAlpha (0.5f));
    g.drawText ("Version " + productVersion + platformSuffix, header, juce::Justification::bottomLeft, true);

    // The wordmark is recoloured for this drawing only and restored at once.
    logo->replaceColour (juce::Colours::black, Palette::offWhite);
    logo->drawWithin (g, { 4.0f * u, 2.5f * u, 26.7f * u, 3.7f * u },
                      juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
    logo->replaceColour (Palette::offWhite, juce::Colours::black);

    g.setColour (Palette::warmGrey.withAlpha (0.5f));
    g.setFont (3.0f * u);
    // Baselines at 4u and 6u place this title and the version beneath it beside the wordmark,
    // which spans 2.5u to 6.2u.
    singleLine (g, "PLUGIN MANAGER", 75.0f * u, 4.0f * u);
    g.setFont (2.0f * u);
    singleLine (g, juce::String ("v") + identity::applicationVersion, 75.0f * u, 6.0f * u);

    g.setColour (Palette::warmGrey);
    g.setFont (4.0f * u);
    singleLine (g, "FORMATS", 4.0f * u, 26.0f * u);
    // Rules 0.25u thick and 92u wide, leaving a 4u margin on each side, sit just under the two
    // section headings.
    g.fillRect (juce::Rectangle<float> (4.0f * u, 27.5f * u, 92.0f * u, 0.25f * u));
    singleLine (g, "EXTRAS", 4.0f * u, 70.0f * u);
    g.fillRect (juce::Rectangle<float> (4.0f * u, 71.5f * u, 92.0f * u, 0.25f * u));

    paintLinkButtons (g, u);
    paintInstallButton (g, u);

    // Finished is tested first because run stays set after finishRun; only chooseFormatsAgain
    // clears it.
    if (installFinished)
        paintFinishedDisplay (g, u);
    else if (run != nullptr)
        paintRunDisplay (g, u);
    else
        paintFormatArea (g, u);
}

// The band between the FORMATS rule at 27.5u and the EXTRAS heading at 70u. showRunProgress
// repaints only this area.
juce::Rectangle<float> MainComponent::runArea() const
{
    const auto u = layoutUnit;
    return { 4.0f * u, 28.0f * u, 92.0f * u, 38.0f * u };
}

juce::Rectangle<float> MainComponent::finishedIconArea() const
{
    // Keeps the icon's proportions inside runArea shrunk by 12u per side, a 68u by 14u box at 16u,
    // 40u. Hover shading and clicks both use this same box.
    return juce::RectanglePlacement (juce::RectanglePlacement::centred)
               .appliedTo (installIcon->getDrawableBounds(), runArea().reduced (12.0f * layoutUnit));
}

PerFormat<juce::Rectangle<float>> MainComponent::failureLines() const
{
    // Each failed format gets a line, in order, between the FORMATS rule and
    // the finished screen's icon; the others none.
    const auto u = layoutUnit;
    PerFormat<juce::Rectangle<float>> lines;
    // The first line starts just under the FORMATS rule. Each line is 2.75u tall, and failed
    // formats stack in allFormats order. If the second and third formats fail, their lines start
    // at 28.75u and 31.5u. failureLineAt also relies on these bounds for hit tests.
    auto line = juce::Rectangle<float> (4.0f * u, 28.75f * u, 92.0f * u, 2.75f * u);

    for (auto format : allFormats)
    {
        if (installOutcomes[format].succeeded)
            continue;

        lines[format] = line;
        line.translate (0.0f, 2.75f * u);
    }

    return lines;
}

namespace
{
    /** What a format's row says while a run works on it. */
    juce::String phaseText (const Progress& progress, double fraction, bool uninstalling)
    {
        // The percent is rounded, so a fraction of 0.456 reads "writing 46 %".
        switch (progress.phase)
        {
            case Phase::writing:    return "writing " + juce::String (juce::roundToInt (fraction * 100.0)) + " %";
            case Phase::checking:   return "checking";
            case Phase::flushing:   return "saving to disk";
            case Phase::replacing:  return "replacing the installed copy";
            case Phase::waiting:    return "waiting for a file in use: " + progress.waitingFor;
            case Phase::removing:   return uninstalling ? "removing" : "removing the old copy";
        }

        return {};
    }
}

// Dereferences run, so it may only be called while a run exists. A processed outcome wins over the
// live phase, and a format not reached yet reads "to do".
juce::String MainComponent::runRowText (FormatIndex format) const
{
    const auto& status = shownStatus;
    const auto& outcome = status.outcomes[format];
    const bool uninstalling = run->getRequest().uninstall;

    if (outcome.processed)
    {
        if (! outcome.succeeded)
            return "failed: " + outcome.reason;

        return outcome.note.isNotEmpty() ? outcome.note : juce::String (uninstalling ? "removed" : "installed");
    }

    // Once the run is finished, the last format worked on no longer shows a phase.
    if (status.format == format && ! status.finished)
        return phaseText (status.progress, status.fractionWritten(), uninstalling);

    return "to do";
}

void MainComponent::paintRunDisplay (juce::Graphics& g, float u)
{
    // One row per format of the run, in the order they are worked on: its
    // name, what is happening to it, and a bar of its bytes written.
    const auto& status = shownStatus;
    const bool uninstalling = run->getRequest().uninstall;
    const auto area = runArea();
    // The first row starts 2u below the area's top, and rows are 8u tall with a 9u pitch. Four
    // rows end at 65u, inside the area's bottom at 66u.
    auto row = juce::Rectangle<float> (area.getX(), area.getY() + 2.0f * u, area.getWidth(), 8.0f * u);

    g.setFont (juce::Font (lookAndFeel.regularTypeface));

    for (auto format : allFormats)
    {
        // Formats left out of the request get no row, so the rows that remain close up.
        if (! run->getRequest().formats[format])
            continue;

        const auto& outcome = status.outcomes[format];
        const bool current = status.format == format;
        const bool waiting = current && status.progress.phase == Phase::waiting;

        const auto text = runRowText (format);
        auto barColour = Palette::blue;
        double fill = 0.0;

        if (outcome.processed)
        {
            barColour = outcome.succeeded ? Palette::green : Palette::orange;
            fill = 1.0;
        }
        else if (current)
        {
            barColour = waiting ? Palette::orange : Palette::blue;
            // Only writing during an install shows partial progress; uninstalling and the other
            // phases show a full bar in the phase's colour.
            fill = uninstalling || status.progress.phase != Phase::writing ? 1.0 : status.fractionWritten();
        }

        g.setColour (Palette::warmGrey);
        g.setFont (2.975f * u);
        g.drawText (formatTable[format].name, row.withWidth (16.0f * u).withHeight (3.0f * u), juce::Justification::centredLeft, true);

        // A waiting row is orange. The active or finished rows are fully opaque, and rows still to
        // do are drawn at half strength.
        g.setColour (waiting ? Palette::orange : Palette::warmGrey.withAlpha (current || outcome.processed ? 1.0f : 0.5f));
        g.setFont (2.55f * u);
        g.drawText (text, row.withTrimmedLeft (16.0f * u).withHeight (3.0f * u), juce::Justification::centredLeft, true);

        const auto bar = juce::Rectangle<float> (row.getX(), row.getY() + 4.0f * u, row.getWidth(), 1.5f * u);
        g.setColour (Palette::warmGrey.withAlpha (0.1f));
        g.fillRoundedRectangle (bar, 0.75f * u);

        if (fill > 0.0)
        {
            g.setColour (barColour);
            // The fill is at least 1.5u wide, the bar's height, so that a barely started bar shows
            // as a round dot. For example, 1% of a 92u bar is 0.92u, which is raised to 1.5u.
            g.fillRoundedRectangle (bar.withWidth (std::max (1.5f * u, bar.getWidth() * (float) fill)), 0.75f * u);
        }

        row.translate (0.0f, 9.0f * u);
    }
}

void MainComponent::paintLinkButtons (juce::Graphics& g, float u)
{
    g.setFont (2.25f * u);

    // extraNames is indexed with the same index as extraButtons, so it needs at least as many
    // entries.
    for (size_t i = 0; i < extraButtons.size(); ++i)
    {
        const auto& button = *extraButtons[i];
        const auto b = button.getBounds().toFloat();
        g.setColour (ButtonFace::colour (button));
        g.fillRoundedRectangle (b, 0.5f * u);
        g.setColour (Palette::nearBlack);
        g.drawText (extraNames[i], b, juce::Justification::centred, true);
    }
}

void MainComponent::paintInstallButton (juce::Graphics& g, float u)
{
    const auto b = installButton->getBounds().toFloat();
    g.setColour (ButtonFace::colour (*installButton));
    g.fillRoundedRectangle (b, u);

    installIcon->drawWithin (g, nonNegative (b.reduced (1.5f * u)), juce::RectanglePlacement::centred, 1.0f);

    g.setColour (Palette::warmGrey);
    // The text sits 3.5u below the button's rectangle. Like the control's title, it follows
    // shiftHeld rather than the modifiers of a click.
    g.drawText (shiftHeld ? "UNINSTALL" : "INSTALL", b.translated (0.0f, 3.5f * u),
                juce::Justification::centredBottom, true);
}

void MainComponent::paintFinishedDisplay (juce::Graphics& g, float u)
{
    const bool succeeded = didInstallSucceed();
    const auto accent = succeeded ? Palette::green : Palette::orange;
    const auto area = runArea();

    // The large icon is the way back to the tiles, and looks it under the
    // pointer, as a button does; INSTALL's icon below it does not answer.
    if (ButtonFace::isHovered (*againButton) || ButtonFace::isPressed (*againButton))
    {
        g.setColour (Palette::warmGrey.withAlpha (ButtonFace::isPressed (*againButton) ? 0.2f : 0.1f));
        g.fillRoundedRectangle (finishedIconArea(), u);
    }

    // Charcoal in the icon becomes the accent for this drawing only, then is swapped back for the
    // INSTALL button.
    installIcon->replaceColour (Palette::charcoal, accent);
    installIcon->drawWithin (g, finishedIconArea(), juce::RectanglePlacement::centred, 1.0f);
    installIcon->replaceColour (accent, Palette::charcoal);

    // A run that finishes only at the restart is not done yet: headed so,
    // in the colour of an update still to come.
    const bool restartNeeded = succeeded && finishesAtRestart();
    g.setFont (juce::Font (lookAndFeel.regularTypeface));
    g.setFont (8.0f * u);
    g.setColour (restartNeeded ? Palette::orange : Palette::offWhite);
    // The heading sits at the bottom of the run area, under the icon.
    g.drawText (finishedHeading(), area, juce::Justification::centredBottom, true);

    if (succeeded)
        return;

    // Each failed format and why.
    g.setFont (2.5f * u);
    g.setColour (Palette::warmGrey);
    const auto lines = failureLines();

    // The reason whole, and the folder it concerns as far as the line holds it.
    for (auto format : allFormats)
    {
        // An empty rectangle marks a format that succeeded.
        if (lines[format].isEmpty())
            continue;

        const auto said = juce::String (formatTable[format].name) + ": " + installOutcomes[format].reason;
        const auto folder = run->getRequest().folders[format].getFullPathName();
        auto line = said;

        // Tries the whole path first, then lengths shorter by 2 down to 8. Each try keeps length/2
        // leading characters, the joining mark and length-1-length/2 trailing characters. For
        // example, a 20-character folder at length 18 keeps 9 leading and 8 trailing characters.
        // If nothing fits, only the reason is drawn, and drawText's ellipsis trims it.
        for (auto length = folder.length(); length >= 8; length -= 2)
        {
            const auto withFolder = said + " (" + (length == folder.length() ? folder : folder.substring (0, length / 2) + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"))
                                                                                  + folder.substring (folder.length() - (length - 1 - length / 2))) + ")";
            if (g.getCurrentFont().getStringWidthFloat (withFolder) <= lines[format].getWidth())
            {
                line = withFolder;
                break;
            }
        }

        g.drawText (line, lines[format], juce::Justification::centred, true);
    }
}

void MainComponent::paintFormatArea (juce::Graphics& g, float u)
{
    g.setFont (2.7f * u);

    const auto all = selectAllButton->getBounds().toFloat();
    const bool allPressed = isPressed (*selectAllButton);
    // SELECT ALL shows green only while it is held down.
    g.setColour (allPressed ? Palette::green : Palette::warmGrey.withAlpha (0.1f));
    g.fillRoundedRectangle (all, u);
    g.setColour (allPressed ? Palette::charcoal : Palette::warmGrey);
    g.drawText ("SELECT ALL", all, juce::Justification::centred, true);

    for (auto format : allFormats)
    {
        const auto& button = *formatButtons[format];
        const auto b = button.getBounds().toFloat();
        // The install state is detected again on every paint for each tile.
        const auto detected = detectInstallState (format);

        g.setColour (tileColour (detected.state, isHovered (button)));
        g.fillRoundedRectangle (b, u);

        if (selected[format])
        {
            g.setColour (Palette::yellow);
            g.drawRoundedRectangle (b, u, 0.5f * u);
        }

        // The text box starts 11.5u into the tile, past the icon column, which spans 1u to 9u.
        const auto text = nonNegative ({ b.getX() + 11.5f * u, b.getY() + 1.5f * u, b.getWidth() - 3.0f * u, b.getHeight() - 3.0f * u });
        g.setColour (Palette::nearBlack);
        g.setFont (2.975f * u);
        g.drawText (formatTable[format].name, text, juce::Justification::topLeft, true);
        g.setFont (2.55f * u);
        g.drawText (installStateText (detected), text, juce::Justification::bottomLeft, true);

        formatIcons[format]->drawWithin (g, nonNegative ({ b.getX() + u, b.getY() + u, 8.0f * u, b.getHeight() - 2.0f * u }),
                                    juce::RectanglePlacement::centred, 1.0f);
    }
}

// MainComponent's hint line: what a tile or a button says it does when
// pointed at (by the mouse, or by the keyboard once it is in use), and the
// line at rest.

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

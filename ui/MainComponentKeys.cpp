// MainComponent's keys: Tab into the screen, and Shift turning INSTALL into
// UNINSTALL.

#include "MainComponent.h"
#include "../look/ButtonFace.h"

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

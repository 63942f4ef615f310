#pragma once

#include "CommandLine.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** What a program started without a console says about its command line:
    why it was refused, in one line, and the usage when it helps. The usage
    is laid out in two columns measured in the font it is drawn with, so
    nothing is clipped or wrapped mid-phrase at any scale.

    Closing it (OK, Return, Escape or the window's close button) calls
    `onClose`, which ends the program with the code already set. */
class UsageContent final : public juce::Component
{
public:
    /** `reason` may be empty (for /?); `usage` may have no lines (for a log
        that cannot be made, where the usage would not help). */
    UsageContent (const juce::String& reason, const Usage& usage, std::function<void()> onClose);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    /** Where each piece is drawn, in this component; exposed for tests. */
    struct Piece
    {
        juce::String text;
        juce::Rectangle<float> area;
        bool bold = false;
    };

    const std::vector<Piece>& getPieces() const noexcept   { return pieces; }
    juce::TextButton& getOkButton() noexcept               { return ok; }

    /** The font the usage is measured and drawn with. */
    static juce::Font font (bool bold = false);

private:
    /** The height a text takes wrapped at words to `width`. */
    static float heightOf (const juce::String&, float width, bool bold);

    std::vector<Piece> pieces;
    juce::TextButton ok { "OK" };
    std::function<void()> onClose;
};

/** The window round it: native title bar, not resizable, centred. */
class UsageWindow final : public juce::DocumentWindow
{
public:
    UsageWindow (const juce::String& title, const juce::String& reason, const Usage&, std::function<void()> onClose);
    void closeButtonPressed() override;

    /** Return and Escape close it even before the system has given the OK
        button the focus. */
    bool keyPressed (const juce::KeyPress&) override;

private:
    std::function<void()> onClose;
};

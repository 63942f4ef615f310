/*
 * Shows a refused command line's reason and usage in a fixed-size dialog. UsageContent's
 * constructor measures every piece of text once into a rectangle, and uses those rectangles to
 * size itself and place the OK button. paint lays each piece out again in the look-and-feel's text
 * colour. OK, Return and Escape all call the same onClose. UsageWindow hands its content a copy of
 * that callback, gives OK the focus and passes keys on to the content.
 */
#include "UsageWindow.h"

namespace
{
    // Sizes in pixels at the component's scale.
    constexpr float margin = 16.0f, columnGap = 20.0f, rowGap = 5.0f, paragraphGap = 12.0f;
    constexpr float meaningWidth = 400.0f, reasonOnlyWidth = 440.0f;
    constexpr int buttonWidth = 80, buttonHeight = 28;

    juce::AttributedString attributed (const juce::String& text, bool bold, juce::Colour colour)
    {
        juce::AttributedString s;
        s.setWordWrap (juce::AttributedString::byWord);
        s.append (text, UsageContent::font (bold), colour);
        return s;
    }
}

juce::Font UsageContent::font (bool bold)
{
    return juce::Font (15.0f, bold ? juce::Font::bold : juce::Font::plain);
}

float UsageContent::heightOf (const juce::String& text, float width, bool bold)
{
    juce::TextLayout layout;
    layout.createLayout (attributed (text, bold, juce::Colours::black), width);
    // The colour does not affect the height, so measuring in black matches paint. Rounding up
    // keeps a last line from being clipped.
    return std::ceil (layout.getHeight());
}

UsageContent::UsageContent (const juce::String& reason, const Usage& usage, std::function<void()> closed)
    : onClose (std::move (closed))
{
    // The switch column is as wide as its widest switch, measured; the
    // meanings wrap at words in a column of their own.
    float switchWidth = 0.0f;
    for (const auto& line : usage.lines)
        for (const auto& name : line.switches)
            switchWidth = std::max (switchWidth, std::ceil (font().getStringWidthFloat (name)) + 1.0f);

    // For example, a widest switch of 90 gives a text width of 90 + 20 + 400 = 510 and a window
    // 542 wide. With no usage lines, only the fixed reason width is used.
    const auto width = usage.lines.empty() ? reasonOnlyWidth : switchWidth + columnGap + meaningWidth;
    // The height of one unwrapped line in the font, the step between stacked switches.
    const auto lineHeight = heightOf ("/X", width, false);
    auto y = margin;

    const auto paragraph = [&] (const juce::String& text, bool bold)
    {
        const auto height = heightOf (text, width, bold);
        pieces.push_back ({ text, { margin, y, width, height }, bold });
        y += height + paragraphGap;
    };

    if (reason.isNotEmpty())
        paragraph (reason, true);

    if (! usage.lines.empty())
    {
        paragraph (usage.heading, false);

        for (const auto& line : usage.lines)
        {
            const auto meaningHeight = heightOf (line.meaning, meaningWidth, false);

            // A line's switches stack downwards one lineHeight apart, beside the first line of the
            // meaning.
            for (int i = 0; i < line.switches.size(); ++i)
                pieces.push_back ({ line.switches[i], { margin, y + (float) i * lineHeight, switchWidth, lineHeight }, false });

            pieces.push_back ({ line.meaning, { margin + switchWidth + columnGap, y, meaningWidth, meaningHeight }, false });
            // A row is as tall as the taller of its switch stack and its wrapped meaning. For
            // example, 2 switches of 19 against a meaning of 57 move y down 57 + 5 = 62.
            y += std::max ((float) line.switches.size() * lineHeight, meaningHeight) + rowGap;
        }

        // Swaps the last row's rowGap for a paragraphGap before the exit codes.
        y += paragraphGap - rowGap;
        paragraph (usage.exitCodes, false);
    }

    addAndMakeVisible (ok);
    ok.onClick = [this] { if (onClose) onClose(); };
    // OK sits under the text, with its right edge on the text's right edge; y already includes the
    // gap after the last paragraph.
    ok.setBounds (juce::roundToInt (margin + width) - buttonWidth, juce::roundToInt (y), buttonWidth, buttonHeight);

    // A screen reader hears the reason and the usage as the window's own
    // words, then the button that holds the focus.
    juce::StringArray all;
    for (const auto& piece : pieces)
        all.add (piece.text);

    setTitle (reason.isNotEmpty() ? reason : usage.heading);
    setDescription (all.joinIntoString ("\n"));
    setWantsKeyboardFocus (true);
    setSize (juce::roundToInt (width + 2.0f * margin), juce::roundToInt (y) + buttonHeight + juce::roundToInt (margin));
}

void UsageContent::paint (juce::Graphics& g)
{
    const auto& lf = getLookAndFeel();
    g.fillAll (lf.findColour (juce::ResizableWindow::backgroundColourId));
    const auto colour = lf.findColour (juce::Label::textColourId);

    for (const auto& piece : pieces)
    {
        juce::TextLayout layout;
        layout.createLayout (attributed (piece.text, piece.bold, colour), piece.area.getWidth());
        layout.draw (g, piece.area);
    }
}

// Nothing moves: every piece and the button are placed by the constructor, and the window cannot
// be resized.
void UsageContent::resized()
{
}

bool UsageContent::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey) || key.isKeyCode (juce::KeyPress::returnKey))
    {
        if (onClose)
            onClose();

        // Return and Escape are reported handled even without a callback; other keys go on to the
        // parent.
        return true;
    }

    return false;
}

UsageWindow::UsageWindow (const juce::String& title, const juce::String& reason, const Usage& usage, std::function<void()> closed)
    : DocumentWindow (title, juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::closeButton),
      onClose (std::move (closed))
{
    auto content = std::make_unique<UsageContent> (reason, usage, onClose);
    // The reference is taken before the content is released; the button lives on inside the
    // content the window then owns.
    auto& ok = content->getOkButton();
    setUsingNativeTitleBar (true);
    setContentOwned (content.release(), true);
    setResizable (false, false);
    // setContentOwned has already sized the window to its content, so this only centres it.
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    ok.grabKeyboardFocus();
}

void UsageWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

bool UsageWindow::keyPressed (const juce::KeyPress& key)
{
    auto* content = getContentComponent();
    // Lets Return and Escape reach the content when the window, not the button, holds the focus.
    return content != nullptr && content->keyPressed (key);
}

/*
 * Shows each plugin format's install folder and lets the user change it. The constructor reads the
 * settings file once and builds a read-only FolderField and a BROWSE control for each format. A
 * row the file names no folder for shows the folder in use as greyed text. BROWSE runs
 * chooseFolder from startFolderFor; its completion reaches folderChosen, which updates the row,
 * writes the file through SettingsFile and passes the choice to onFolderChosen. paint draws all
 * visible text. The ScreenText and button components laid over it only serve screen readers and
 * clicks, so resized must give them the areas paint uses.
 */
#include "panel_settings.h"
#include "../install/PluginItems.h"
#include "../install/SettingsFile.h"
#include "../look/ButtonFace.h"

namespace
{
    /** A folder field that shows the folder in use, greyed, when it holds
        none of its own, focused or not: the framework's field hides that
        text on focus, and a panel opened by a key would start on a blank. */
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    /** A text cut in the middle to fit a width: "/home/ana/Mus…ns/VST3". */
    juce::String cutToFit (const juce::String& text, const juce::Font& font, float width)
    {
        // Most texts fit, so the whole text comes back and nothing is cut.
        if (font.getStringWidthFloat (text) <= width)
            return text;

        // Keeps fewer characters each pass until the cut fits. For 10 characters, the first try
        // keeps 9: the first 4, the ellipsis, then the last 5. The head gets the smaller half when
        // the count is odd.
        for (auto kept = text.length() - 1; kept > 1; --kept)
        {
            const auto head = kept / 2;
            const auto cut = text.substring (0, head) + ellipsis + text.substring (text.length() - (kept - head));
            if (font.getStringWidthFloat (cut) <= width)
                return cut;
        }

        // Even two kept characters around the ellipsis were too wide, so only the ellipsis is
        // left.
        return ellipsis;
    }

    /** Lines of a text no wider than `width`, broken only after a space or a
        folder separator, so that no word and no folder's name is ever cut
        in two; at most `maxLines`, the last cut in the middle when the rest
        does not fit. */
    juce::StringArray wrappedAtSeparators (const juce::String& text, const juce::Font& font, float width, int maxLines)
    {
        // Each separator stays at the end of the piece before it, so joining the pieces gives back
        // the text unchanged. The last piece holds whatever follows the final separator and may be
        // empty.
        juce::StringArray pieces;
        juce::String piece;
        for (auto c : text)
        {
            piece += c;
            if (c == ' ' || c == '/' || c == '\\')
            {
                pieces.add (piece);
                piece.clear();
            }
        }
        pieces.add (piece);

        juce::StringArray lines;
        juce::String line;
        for (int i = 0; i < pieces.size(); ++i)
        {
            // Once one line is left to fill, the rest of the text goes into it in one go. It is
            // then cut in the middle after the loop. With maxLines 1 this happens at once, and the
            // whole text becomes a single line.
            if (lines.size() == maxLines - 1)
            {
                line += pieces.joinIntoString ({}, i);
                break;
            }

            // The width is checked without the piece's trailing space, so a space at the end of a
            // line never forces a break. A piece is always added to an empty line, even when it
            // alone is too wide.
            if (line.isNotEmpty() && font.getStringWidthFloat (line + pieces[i].trimEnd()) > width)
            {
                lines.add (line.trimEnd());
                line.clear();
                // The piece that did not fit is tried again on the fresh line. That pass first
                // checks whether the last allowed line has been reached.
                --i;
                continue;
            }

            line += pieces[i];
        }

        // The last line is trimmed and cut to fit. Any earlier line is left as built.
        lines.add (cutToFit (line.trimEnd(), font, width));
        // Drops the empty line that an empty text, or one ending in a separator, can leave.
        lines.removeEmptyStrings();
        return lines;
    }

    // The read-only editor of each row. Its paint covers two cases the framework leaves to
    // TextEditor.
    class FolderField final : public juce::TextEditor
    {
    public:
        // Must match the colour given to setTextToShowWhenEmpty, so that text redrawn here looks
        // the same as the framework's. showFolderInUse sets both together.
        juce::Colour emptyTextColour;

        void paintOverChildren (juce::Graphics& g) override
        {
            // Where the framework draws the text shown when empty, unfocused.
            const juce::Rectangle<int> bounds (getLeftIndent(), getTopIndent(),
                                               getWidth() - getBorder().getLeftAndRight() - getLeftIndent(), getHeight() - getTopIndent());

            // Focused and empty: the framework draws nothing here, so the folder in use is drawn
            // in its place.
            if (hasKeyboardFocus (false) && getTotalNumChars() == 0 && getTextToShowWhenEmpty().isNotEmpty())
            {
                g.setColour (emptyTextColour);
                g.setFont (getFont());

                if (! bounds.isEmpty())
                    g.drawText (cutToFit (getTextToShowWhenEmpty(), getFont(), (float) bounds.getWidth()), bounds, getJustificationType(), true);
            }

            // The framework's own drawing comes before the overdraw below, so that the fill covers
            // the text the framework just drew.
            juce::TextEditor::paintOverChildren (g);

            // A folder too long for the field, while nobody edits it, shows
            // its start and its end with an ellipsis between, rather than
            // only the end the editor scrolled to or the start it cut.
            const auto shown = getTotalNumChars() > 0 ? getText() : getTextToShowWhenEmpty();
            // Only while unfocused, so the editor's own scrolling still shows while it has focus.
            if (! hasKeyboardFocus (false) && ! bounds.isEmpty() && getFont().getStringWidthFloat (shown) > (float) bounds.getWidth())
            {
                g.setColour (findColour (juce::TextEditor::backgroundColourId));
                // The bottom border is left uncovered so the outline still shows.
                g.fillRect (bounds.withTrimmedBottom (getBorder().getBottom()));
                g.setColour (getTotalNumChars() > 0 ? findColour (juce::TextEditor::textColourId) : emptyTextColour);
                g.setFont (getFont());
                g.drawText (cutToFit (shown, getFont(), (float) bounds.getWidth()), bounds, getJustificationType(), false);
            }
        }
    };

    // Painted by paint and offered to screen readers through noteText, from this one string.
    const juce::String noteParagraph ("Destinations used by all Tessarine installers. Please note that each format defaults to the 'correct' "
                                      "destination as determined by the entity in charge of that format. We recommend leaving these paths "
                                      "as-is. Otherwise, your mileage can and will vary.");
}

panel_settings::panel_settings (const juce::File& file, const PerFormat<juce::File>& folders, FolderCallback callback)
    : OverlayPanel ("SETTINGS"), settingsFile (file), foldersInUse (folders), onFolderChosen (std::move (callback)),
      noteText (addText ([] { return noteParagraph; })),
      notKeptText (addText ([this] { return notKept; }))
{
    // The chooser is kept in a member because it runs asynchronously and must outlive this call. A
    // new request replaces the previous chooser.
    chooseFolder = [this] (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> completion)
    {
        chooser = std::make_unique<juce::FileChooser> (title, start, juce::String(), true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [completion] (const juce::FileChooser& fc) { completion (fc.getResult()); });
    };

    // Null when the file cannot be read as a document. The rows then start empty and show only the
    // folders in use.
    const auto document = SettingsFile::readDocument (settingsFile);
    sayWhyNotKept (SettingsFile::whyChoicesCannotBeKept (settingsFile.getParentDirectory()));

    for (auto format : allFormats)
    {
        const juce::String label (formatTable[format].name);

        // A row the file names no folder for shows the one in use, greyed.
        auto editor = std::make_unique<FolderField>();
        editor->setReadOnly (true);
        editor->setCaretVisible (false);
        editor->setColour (juce::TextEditor::backgroundColourId, Palette::charcoal);
        editor->setColour (juce::TextEditor::outlineColourId, Palette::warmGrey.withAlpha ((juce::uint8) 0x4C));
        editor->setColour (juce::TextEditor::textColourId, Palette::warmGrey);
        // Only the file's own setting goes into the field. The folder in use appears as the
        // empty-field text instead, so an unset row looks unset.
        editor->setText (document != nullptr ? document->getStringAttribute (formatTable[format].settingsAttribute) : juce::String(), false);
        // The text colour set above covers only text added later, so text already placed is
        // recoloured here.
        editor->applyColourToAllText (Palette::warmGrey);
        editor->setTitle (label + " install folder");
        editor->setHasFocusOutline (true);
        addFocusable (*editor);
        // Must be stored before showFolderInUse, which reaches the editor through pathEditors.
        pathEditors[format] = std::move (editor);
        showFolderInUse (format);

        // The format's index makes each name unique. The state lambda reads foldersInUse when
        // asked, so a reader hears the folder as it is after a choice.
        browseButtons[format] = makeButton ({ "BROWSE" + juce::String ((int) format), [label] { return "Choose the " + label + " folder"; },
                                              [label] { return "Choose the " + label + " install folder"; },
                                              [this, format] { browse (format); },
                                              [this, format] { return foldersInUse[format].getFullPathName(); } });
    }
}

void panel_settings::showFolderInUse (FormatIndex format)
{
    auto& editor = *pathEditors[format];
    const auto inUse = foldersInUse[format].getFullPathName();
    const auto grey = Palette::warmGrey.withAlpha (0.5f);
    editor.setTextToShowWhenEmpty (inUse, grey);
    // Every editor in pathEditors is created as a FolderField, which is why this cast holds.
    static_cast<FolderField&> (editor).emptyTextColour = grey;
    editor.setDescription ("in use: " + inUse);
}

void panel_settings::sayWhyNotKept (const juce::String& why)
{
    // An empty reason clears the line and hides the text a screen reader would find.
    notKept = why.isEmpty() ? juce::String() : "Choices here last until the program closes, and cannot be kept: " + why;
    notKeptText.setVisible (notKept.isNotEmpty());
    repaint();
}

panel_settings::~panel_settings() = default;

void panel_settings::resized()
{
    const auto u = unit;
    layoutCloseButton();
    // Rows start 16 units down, each 5 units high and 6.5 apart, leaving a 1.5-unit gap. The
    // editor spans 22–78 units and the button 80–96.
    auto y = 16.0f * u;
    // Same areas as paint uses for the note and the reason line, so a reader's text sits over what
    // is drawn.
    noteText.setBounds (unitBounds (4.0f, 50.0f, 92.0f, 20.0f));
    notKeptText.setBounds (unitBounds (4.0f, 42.5f, 92.0f, 6.0f));

    for (auto format : allFormats)
    {
        const auto top = juce::roundToInt (y), height = juce::roundToInt (5.0f * u);
        pathEditors[format]->setBounds (juce::roundToInt (22.0f * u), top, juce::roundToInt (56.0f * u), height);
        browseButtons[format]->setBounds (juce::roundToInt (80.0f * u), top, juce::roundToInt (16.0f * u), height);
        y += 6.5f * u;
    }
}

void panel_settings::paint (juce::Graphics& g)
{
    const auto u = unit;
    paintFrame (g, "SETTINGS");

    for (auto format : allFormats)
    {
        const auto editor = pathEditors[format]->getBounds();
        g.setColour (Palette::warmGrey);
        g.setFont (2.5f * u);
        g.drawText (formatTable[format].name, juce::Rectangle<float> (4.0f * u, (float) editor.getY(), 16.0f * u, (float) editor.getHeight()),
                    juce::Justification::centredLeft, true);

        const auto& button = *browseButtons[format];
        // The BROWSE buttons are transparent, so their faces and labels are painted here.
        g.setColour (ButtonFace::colour (button));
        g.fillRoundedRectangle (button.getBounds().toFloat(), 0.5f * u);
        g.setColour (Palette::nearBlack);
        g.drawText ("BROWSE", button.getBounds().toFloat(), juce::Justification::centred, true);
    }

    g.setColour (Palette::warmGrey.withAlpha ((juce::uint8) 0xB2));
    g.setFont (2.5f * u);
    g.drawFittedText (noteParagraph, unitBounds (4.0f, 50.0f, 92.0f, 20.0f),
                      juce::Justification::topLeft, 3, 0.0f);

    if (notKept.isNotEmpty())
    {
        // Wrapped at spaces and folder separators: a folder's name in the
        // reason is never broken inside a word.
        g.setColour (Palette::orange);
        const auto area = unitBounds (4.0f, 42.5f, 92.0f, 6.0f).toFloat();
        // Measured with the 2.5-unit font set above, which is also the font drawText uses, so the
        // lines fit as drawn. Two lines share the area, each half its height.
        const auto lines = wrappedAtSeparators (notKept, g.getCurrentFont(), area.getWidth(), 2);
        const auto lineHeight = area.getHeight() / 2.0f;

        for (int i = 0; i < lines.size(); ++i)
            g.drawText (lines[i], area.withY (area.getY() + (float) i * lineHeight).withHeight (lineHeight), juce::Justification::centredLeft, false);
    }
}

juce::File panel_settings::startFolderFor (FormatIndex format) const
{
    // Walks up from the folder in use. For /a/b/c where only /a exists, /a is returned.
    for (auto folder = foldersInUse[format]; folder != juce::File(); folder = folder.getParentDirectory())
    {
        if (folder.isDirectory())
            return folder;

        // A root is its own parent, so this stops the walk when nothing above exists.
        if (folder.getParentDirectory() == folder)
            break;
    }

    return {};
}

void panel_settings::browse (FormatIndex format)
{
    // The panel may close while the chooser is open. The SafePointer then turns the completion
    // into nothing.
    chooseFolder ("Choose the " + juce::String (formatTable[format].name) + " install folder", startFolderFor (format),
                  [safeThis = juce::Component::SafePointer<panel_settings> (this), format] (const juce::File& result)
                  {
                      if (safeThis != nullptr)
                          safeThis->folderChosen (format, result);
                  });
}

void panel_settings::folderChosen (FormatIndex format, const juce::File& result)
{
    const auto path = result.getFullPathName();
    // An empty path is how a cancelled chooser reports, so the row and the file stay as they were.
    if (path.isEmpty())
        return;

    pathEditors[format]->setText (path, false);
    foldersInUse[format] = SettingsFile::installFolderFromSetting (path);
    showFolderInUse (format);

    // Every folder in use goes along with the one changed attribute. kept is false when the file
    // could not be written, and then carries the reason in why.
    const auto kept = SettingsFile::writeFolderSetting (settingsFile.getParentDirectory(), formatTable[format].settingsAttribute, path, foldersInUse);
    sayWhyNotKept (kept.why);

    if (! kept)
        juce::AccessibilityHandler::postAnnouncement (notKept, juce::AccessibilityHandler::AnnouncementPriority::high);

    // Called whether or not the file was written, so the choice still applies until the program
    // closes.
    if (onFolderChosen)
        onFolderChosen (formatTable[format].settingsAttribute, path);
}

/*
 * Exercises the overlay panels that the main screen opens (licence, support, settings and release
 * notes), together with the release-notes parser, the inline emphasis splitter and the support
 * mail link builder. Each test builds a MainComponent in an isolated home and opens a panel by
 * handing its button to the owner's buttonClicked; the panel just opened is taken as the main
 * component's last child. It then checks bounds, pixels or text. Sizes follow a unit of one
 * hundredth of the window's width, so 600 pixels give a unit of 6 and 900 give 9. Hooks such as
 * chooseFolder and openUrl stand in for dialogs and the browser, while the mouse test drives a
 * real pointer over a window on the desktop.
 */
#include "TestEnvironment.h"
#include "LiveWindow.h"
#include "../ui/MainComponent.h"
#include "../panels/panel_changelog.h"
#include "../panels/panel_eula.h"
#include "../panels/panel_settings.h"
#include "../panels/panel_support.h"
#include "../install/SettingsFile.h"
#include "../look/CustomLookAndFeel.h"

namespace
{
    // Presses a named button by calling the owner's buttonClicked directly, with no mouse events.
    // The owner must implement juce::Button::Listener, or the reference dynamic_cast throws
    // std::bad_cast.
    void click (juce::Component& owner, const juce::String& name)
    {
        auto& b = buttonNamed (owner, name);
        dynamic_cast<juce::Button::Listener&> (owner).buttonClicked (&b);
    }

    juce::Rectangle<int> boundsOf (juce::Component& panel, const juce::String& name)
    {
        return buttonNamed (panel, name).getBounds();
    }
}

TEST (Panels, FrameAndContentFollowTheUnit)
{
    IsolatedHome home;
    MainComponent main;

    // The EULA panel is checked against the main component's bounds, so it must cover the whole
    // window rather than a part of it.
    click (main, "EULA");
    auto* eula = main.getEulaPanel();
    ASSERT_NE (eula, nullptr);
    EXPECT_EQ (eula->getBounds(), main.getBounds());
    EXPECT_TRUE (eula->isAlwaysOnTop());
    // At 600 the unit is 6, so the close button at (88u, 1.5u, 8u, 8u) is (528, 9, 48, 48) and the
    // licence view at (4u, 12u, 92u, 80u) is (24, 72, 552, 480).
    EXPECT_EQ (boundsOf (*eula, "X"), juce::Rectangle<int> (528, 9, 48, 48));
    EXPECT_EQ (eula->getLicenceView().getBounds(), juce::Rectangle<int> (24, 72, 552, 480));

    // At 900 the unit is 9: 88u is 792 and 8u is 72, and 1.5u = 13.5 rounds to 14. The panel must
    // be refitted on resize rather than keep its 600-pixel layout.
    main.setSize (900, 900);                                   // refit: y 13.5 rounds to 14
    EXPECT_EQ (eula->getBounds(), main.getBounds());
    EXPECT_EQ (boundsOf (*eula, "X"), juce::Rectangle<int> (792, 14, 72, 72));
    EXPECT_EQ (eula->getLicenceView().getBounds(), juce::Rectangle<int> (36, 108, 828, 720));
}

TEST (Panels, SettingsAndSupportLayoutAt600)
{
    IsolatedHome home;
    MainComponent main;

    click (main, "SETTINGS");
    auto* settings = main.getSettingsPanel();
    ASSERT_NE (settings, nullptr);
    // Rows start at 16u = 96 and step by 6.5u = 39. Each editor sits at 22u and is 56u wide, each
    // browse button at 80u and 16u wide, and all are 5u = 30 high.
    const int rows[] = { 96, 135, 174, 213 };
    for (auto format : allFormats)
    {
        // A format's enum value indexes both its row and its BROWSE name, so BROWSE3 belongs to
        // the fourth format.
        const auto i = (int) format;
        EXPECT_EQ (settings->getEditor (format).getBounds(), juce::Rectangle<int> (132, rows[i], 336, 30)) << format;
        EXPECT_EQ (boundsOf (*settings, "BROWSE" + juce::String (i)), juce::Rectangle<int> (480, rows[i], 96, 30)) << format;
    }

    // The settings panel is closed first, so the support panel becomes the only overlay.
    click (*settings, "X");
    click (main, "SUPPORT");
    auto* support = main.getSupportPanel();
    ASSERT_NE (support, nullptr);
    // Both are 10u squares at x 10u, and MAIL sits 20u below DISCORD.
    EXPECT_EQ (boundsOf (*support, "DISCORD"), juce::Rectangle<int> (60, 90, 60, 60));
    EXPECT_EQ (boundsOf (*support, "MAIL"), juce::Rectangle<int> (60, 210, 60, 60));
    EXPECT_EQ (support->productName, "Vantorix3");
    EXPECT_EQ (support->productVersion, "3.3.0");
}

TEST (Panels, ClosingDetachesAndReopeningMakesANewPanel)
{
    IsolatedHome home;
    MainComponent main;

    for (auto* name : { "EULA", "SUPPORT", "SETTINGS", "CHANGES" })
    {
        SCOPED_TRACE (name);
        click (main, name);
        // A panel that has just been opened is expected to be appended as the main component's
        // last child.
        auto* panel = dynamic_cast<juce::Component*> (main.getChildComponent (main.getNumChildComponents() - 1));
        ASSERT_NE (panel, nullptr);
        // A SafePointer turns null when its component is deleted, which tells detaching apart from
        // destroying.
        juce::Component::SafePointer<juce::Component> first (panel);

        main.setSize (900, 900);                              // an open panel follows the window
        EXPECT_EQ (panel->getBounds(), main.getBounds());
        EXPECT_EQ (boundsOf (*panel, "X"), juce::Rectangle<int> (792, 14, 72, 72));
        main.setSize (600, 600);
        EXPECT_EQ (boundsOf (*panel, "X"), juce::Rectangle<int> (528, 9, 48, 48));

        // Closing takes the panel out of its parent without deleting it, as the still non-null
        // SafePointer shows.
        click (*panel, "X");
        EXPECT_EQ (panel->getParentComponent(), nullptr);
        EXPECT_NE (first.getComponent(), nullptr);           // still owned

        main.setSize (700, 700);                              // refit of a closed panel keeps it detached
        EXPECT_EQ (panel->getParentComponent(), nullptr);
        // The closed panel is still resized to the new width of 700, but it is not added back.
        EXPECT_EQ (panel->getWidth(), 700);
        main.setSize (600, 600);

        // Reopening replaces the stored panel, so the first one is deleted and its SafePointer
        // clears.
        click (main, name);
        EXPECT_EQ (first.getComponent(), nullptr);            // destroyed by the new one
        auto* second = main.getChildComponent (main.getNumChildComponents() - 1);
        click (*second, "X");
    }
}

TEST (Panels, AnOpenPanelCoversEveryButtonOfTheMainScreen)
{
    IsolatedHome home;
    MainComponent main;
    main.setVisible (true);      // hit-testing finds visible components only

    // Only visible buttons that are direct children of the main component count; the panel buttons
    // tested elsewhere are not among them.
    std::vector<juce::Button*> mainButtons;
    for (auto* child : main.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->isVisible())
            mainButtons.push_back (button);
    // The count is checked first, so an unexpected number of buttons fails before any hit test
    // runs.
    ASSERT_EQ (mainButtons.size(), 12u);

    // Without a panel the probe finds each button itself.
    for (auto* button : mainButtons)
        EXPECT_EQ (main.getComponentAt (button->getBounds().getCentre()), button) << button->getName();

    for (auto* name : { "EULA", "SUPPORT", "SETTINGS", "CHANGES" })
    {
        SCOPED_TRACE (name);
        click (main, name);
        auto* panel = main.getChildComponent (main.getNumChildComponents() - 1);

        for (auto* button : mainButtons)
        {
            // The hit may be the panel itself or one of its children, such as its text or close
            // button, so any descendant of the panel counts as covering.
            auto* hit = main.getComponentAt (button->getBounds().getCentre());
            EXPECT_TRUE (hit == panel || panel->isParentOf (hit)) << button->getName() << " reachable under the panel";
        }

        // Each panel is closed before the next one opens, so the last child is always the panel
        // under test.
        click (*panel, "X");
    }
}

namespace
{
    juce::Image renderPanel (juce::Component& panel)
    {
        // Renders only the panel into a transparent image of its own size, children included, so
        // coordinates are local to the panel.
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
        return image;
    }

    /** The area's pixels that stand out from the house background. */
    juce::Rectangle<int> inkIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Starts empty. The first pixel brighter than 0.3 seeds the box and later ones grow it, so
        // an area without such pixels gives an empty rectangle.
        juce::Rectangle<int> ink;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.3f)
                    ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
        return ink;
    }

    /** How much a picture's red channel rises above the background's over an area. */
    double inkAmount (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Subtracting 0x11, the red channel of the background asserted as 0xff111111 below, makes
        // the sum grow in step with the ink's alpha. A pixel drawn at alpha a has red 0x11 + a ×
        // (ink red − 0x11).
        double sum = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += std::max (0, (int) image.getPixelAt (x, y).getRed() - 0x11);
        return sum;
    }
}

TEST (Panels, TheFramePaintsAtUnitSix)
{
    IsolatedHome home;
    MainComponent main;

    // The title area ends at 520, left of the close button's 528. The close area equals the X
    // button's bounds at unit 6.
    const juce::Rectangle<int> titleArea (0, 12, 520, 36), closeArea (528, 9, 48, 48);
    // The support panel draws no title, so its title area must stay empty.
    const struct { const char* name; bool hasTitle; } kinds[] = {
        { "EULA", true }, { "CHANGES", true }, { "SUPPORT", false }, { "SETTINGS", true },
    };

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        click (main, kind.name);
        auto* panel = main.getChildComponent (main.getNumChildComponents() - 1);
        auto& close = buttonNamed (*panel, "X");
        auto image = renderPanel (*panel);

        // Pixels far from any content read the opaque background, so the frame fills the whole
        // panel.
        EXPECT_EQ (image.getPixelAt (5, 595).getARGB(), 0xff111111u);      // nearBlack
        EXPECT_EQ (image.getPixelAt (595, 300).getARGB(), 0xff111111u);

        // The title: 4u high, its start at (4u, 6u): ink from x 24, standing on y 36.
        const auto title = inkIn (image, titleArea);
        EXPECT_EQ (title.isEmpty(), ! kind.hasTitle);
        if (kind.hasTitle)
        {
            EXPECT_GE (title.getX(), 24);
            EXPECT_LE (title.getX(), 27);
            // A 24-pixel font standing on y 36 puts the lowest ink within one pixel of that line.
            EXPECT_NEAR (title.getBottom(), 36, 1);
            EXPECT_GE (title.getY(), 17);                                  // capitals of a 24-pixel font
        }

        // The close ring and glyph: warmGrey at 0x80 idle, opaque under the pointer.
        const auto idle = inkAmount (image, closeArea);
        // Only the button's state changes between the two renders, so any difference in the close
        // area comes from hovering.
        close.setState (juce::Button::buttonOver);
        const auto hovered = inkAmount (renderPanel (*panel), closeArea);
        close.setState (juce::Button::buttonNormal);
        EXPECT_GT (idle, 0.0);
        // Because inkAmount grows in step with alpha, idle over hovered should be 0x80 over 255,
        // about 0.502, within 0.03.
        EXPECT_NEAR (idle / hovered, 128.0 / 255.0, 0.03);

        click (*panel, "X");
    }

    // A title longer than the line still starts where every title does.
    panel_changelog longTitle ("# T\n## v1\n", juce::String::repeatedString ("Very Long Product Name ", 6));
    // With no main component to lay it out, the standalone panel gets its unit by hand, before
    // setBounds.
    longTitle.unit = 6.0f;
    longTitle.setBounds (0, 0, 600, 600);
    // Six repeats of the phrase are far wider than the 520-pixel area. The ink must still start
    // between 24 and 27, so the overflow must not move the title's start.
    const auto title = inkIn (renderPanel (longTitle), titleArea);
    EXPECT_GE (title.getX(), 24);
    EXPECT_LE (title.getX(), 27);
    EXPECT_NEAR (title.getBottom(), 36, 1);
}

TEST (Mouse, PressedIconAndBrowseButtonsTurnGreenWhileHeldEvenDraggedOff)
{
    IsolatedHome home;
    MainComponent main;
    main.addToDesktop (0);
    main.setVisible (true);
    const juce::ScopeGuard offTheDesktop { [&] { main.removeFromDesktop(); } };
    SystemMouse mouse (main);

    // Each face point lies inside its button but beside its icon or word, so the sampled pixel
    // shows the button's fill and not a glyph.
    const struct { const char* panel; const char* button; juce::Point<int> face; } cases[] = {
        { "SUPPORT",  "DISCORD", { 64, 120 } },      // (60, 90, 60, 60), beside its icon
        { "SUPPORT",  "MAIL",    { 64, 240 } },      // (60, 210, 60, 60)
        { "SETTINGS", "BROWSE0", { 483, 111 } },     // (480, 96, 96, 30), beside its word
        { "SETTINGS", "BROWSE3", { 483, 228 } },     // (480, 213, 96, 30)
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        click (main, c.panel);
        auto* panel = main.getChildComponent (main.getNumChildComponents() - 1);
        auto& button = buttonNamed (*panel, c.button);

        // Before the press the face is not 0xff86cf7a, the exact ARGB value the test name calls
        // green.
        EXPECT_NE (renderPanel (*panel).getPixelAt (c.face.x, c.face.y).getARGB(), 0xff86cf7au);
        mouse.moveTo (button);
        mouse.press();
        EXPECT_EQ (renderPanel (*panel).getPixelAt (c.face.x, c.face.y).getARGB(), 0xff86cf7au);
        // The point (300, 580) lies outside every case's button, yet the face must keep the
        // pressed colour while the mouse button is held.
        mouse.moveTo ({ 300, 580 });
        EXPECT_EQ (renderPanel (*panel).getPixelAt (c.face.x, c.face.y).getARGB(), 0xff86cf7au);
        // Letting go away from the button ends the press, and the face leaves the pressed colour.
        mouse.release();
        EXPECT_NE (renderPanel (*panel).getPixelAt (c.face.x, c.face.y).getARGB(), 0xff86cf7au);
        click (*panel, "X");
    }
}

TEST (Panels, ReleaseNotesStyleEachKindOfLine)
{
    // The first "#" line is the file's title and makes no block, so these lines give the seven
    // blocks checked below. The two empty lines come out as a single Blank.
    const juce::String notes = "# Title of the file\n"
                               "# One\n"
                               "## Two **same** *tilted*\n"
                               "### Three\n"
                               "Plain **strong** and *soft*\n"
                               "- Item\n"
                               "\n\n"
                               + juce::String::repeatedString ("words that wrap ", 12);

    // Every font is set in the embedded face, as in the program. Typefaces an
    // earlier test resolved without it are forgotten first.
    CustomLookAndFeel lookAndFeel;
    // Setting the default look and clearing the typeface cache makes every font resolve to the
    // embedded face. The guard undoes both, so later tests do not inherit either.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    juce::Typeface::clearTypefaceCache();
    const juce::ScopeGuard restore { []
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    } };

    panel_changelog panel (notes, "Vantorix3");
    panel.unit = 6.0f;
    panel.setBounds (0, 0, 600, 600);
    const auto& blocks = panel.getContent().getLaidOut();
    ASSERT_EQ (blocks.size(), 7u);

    const juce::uint32 offWhite = 0xfff5f5f5, warmGrey = 0xffaaa6a6;
    // At unit 6 each value is a multiple of the unit. Heading1 is 5u high with 1.5u before and
    // 0.6u after, Heading2 is 4u, 1u and 0.5u, and Heading3 is 3.5u, 0.8u and 0.4u. Text is 3u
    // with 0.3u after, bullets are indented 4u, and a Blank has no font.
    const struct { BlockKind kind; float height; bool bold; juce::uint32 colour; float before, after, indent; } styles[] = {
        { BlockKind::Heading1,  30.0f, true,  offWhite, 9.0f, 3.6f, 0.0f },
        { BlockKind::Heading2,  24.0f, true,  offWhite, 6.0f, 3.0f, 0.0f },
        { BlockKind::Heading3,  21.0f, true,  offWhite, 4.8f, 2.4f, 0.0f },
        { BlockKind::Paragraph, 18.0f, false, warmGrey, 0.0f, 1.8f, 0.0f },
        { BlockKind::Bullet,    18.0f, false, warmGrey, 0.0f, 1.8f, 24.0f },
        { BlockKind::Blank,     0.0f,  false, 0,        0.0f, 0.0f, 0.0f },
        { BlockKind::Paragraph, 18.0f, false, warmGrey, 0.0f, 1.8f, 0.0f },
    };

    // Layout starts one unit, 6, below the content's top. y adds each block's space before, height
    // and space after to predict where the next block starts.
    float y = 6.0f;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        SCOPED_TRACE ("block " + std::to_string (i));
        const auto& block = blocks[i];
        const auto& style = styles[i];
        ASSERT_EQ (block.kind, style.kind);
        EXPECT_NEAR (block.y, y + style.before, 0.01f);
        EXPECT_FLOAT_EQ (block.indent, style.indent);

        if (style.kind == BlockKind::Blank)
        {
            // A Blank is 1.5u = 9 high with no spacing around it, so y just moves on by 9.
            EXPECT_FLOAT_EQ (block.height, 9.0f);
            y += 9.0f;
            continue;
        }

        ASSERT_GT (block.text.getNumAttributes(), 0);
        const auto& first = block.text.getAttribute (0);
        // Only the first attribute is compared with the base style; the emphasis attributes are
        // checked after the loop.
        EXPECT_FLOAT_EQ (first.font.getHeight(), style.height);
        EXPECT_EQ (first.font.isBold(), style.bold);
        EXPECT_FALSE (first.font.isItalic());
        EXPECT_EQ (first.colour.getARGB(), style.colour);
        y += style.before + block.height + style.after;
    }

    // Emphasis: in a heading, bold looks like the rest and italic is bold italic;
    // in a paragraph the three fonts differ.
    const auto& heading = blocks[1].text;
    ASSERT_EQ (heading.getNumAttributes(), 2);                    // "Two same " in one font, then "tilted"
    // The heading's text reads "Two same tilted". Bold inside a heading keeps the heading font, so
    // "Two same " forms one run from 0 to 9.
    EXPECT_EQ (heading.getAttribute (0).range, juce::Range<int> (0, 9));
    EXPECT_TRUE (heading.getAttribute (1).font.isBold());
    EXPECT_TRUE (heading.getAttribute (1).font.isItalic());
    const auto& paragraph = blocks[3].text;
    // The runs are "Plain ", "strong", " and " and "soft", styled plain, bold, plain and italic.
    ASSERT_EQ (paragraph.getNumAttributes(), 4);
    EXPECT_TRUE (paragraph.getAttribute (1).font.isBold());
    EXPECT_TRUE (paragraph.getAttribute (3).font.isItalic());
    EXPECT_FALSE (paragraph.getAttribute (3).font.isBold());

    // The long line wraps inside its block, and the content ends a unit below the last one.
    EXPECT_GE (blocks[6].height, 2 * 18.0f);
    // The final y already includes the last block's spacing, and the content adds one more unit:
    // height = round(y + 6).
    EXPECT_EQ (panel.getContent().getHeight(), juce::roundToInt (y + 6.0f));
}

TEST (Panels, SettingsOfAMalformedFileStillReachTheMainScreen)
{
    IsolatedHome home;
    // The root tag is never closed, so the file cannot be parsed as XML.
    const std::string malformed = "<Plugin_Manager_Settings VST3_Path=\"/x\"";
    writeBytes (home.settingsFile(), malformed);
    MainComponent main;

    click (main, "SETTINGS");
    auto* panel = main.getSettingsPanel();
    // An unreadable file leaves every editor empty rather than filled with defaults.
    for (auto format : allFormats)
        EXPECT_TRUE (panel->getEditor (format).getText().isEmpty()) << format;

    const auto chosen = home.root.getChildFile ("chosen clap");
    chosen.createDirectory();
    panel->folderChosen (FormatIndex::clap, chosen);
    EXPECT_EQ (main.getInstallFolders()[FormatIndex::clap], chosen);
    // The choice still reaches the main component, while the unreadable file is left as it was,
    // byte for byte.
    EXPECT_EQ (readBytes (home.settingsFile()), malformed);
}

TEST (Panels, BrowseAsksForAFolderAndWritesTheAnswer)
{
    IsolatedHome home;
    // The settings folder has to exist for the main component to write a settings file.
    home.settingsFolder().createDirectory();
    MainComponent main;
    home.defaultFolder (FormatIndex::aax).createDirectory();

    click (main, "SETTINGS");
    auto* panel = main.getSettingsPanel();
    juce::String title;
    juce::File start;
    std::function<void (const juce::File&)> answer;
    // The hook captures the title, the start folder and the completion instead of showing a
    // dialog. The test answers later by calling the completion itself.
    panel->chooseFolder = [&] (const juce::String& t, const juce::File& s, std::function<void (const juce::File&)> completion)
    {
        title = t;
        start = s;
        answer = std::move (completion);
    };

    click (*panel, "BROWSE3");
    EXPECT_EQ (title, "Choose the AAX install folder");
    // The default AAX folder exists, so the dialog starts right there and not at an ancestor.
    EXPECT_EQ (start, home.defaultFolder (FormatIndex::aax));
    ASSERT_TRUE (answer != nullptr);
    // Before any answer, the file already holds the default AAX path.
    EXPECT_EQ (SettingsFile::readDocument (home.settingsFile())->getStringAttribute ("AAX_Path"),
               home.defaultFolder (FormatIndex::aax).getFullPathName());

    const auto chosen = home.root.getChildFile ("my aax");
    chosen.createDirectory();
    answer (chosen);
    EXPECT_EQ (SettingsFile::readDocument (home.settingsFile())->getStringAttribute ("AAX_Path"), chosen.getFullPathName());
    EXPECT_EQ (main.getInstallFolders()[FormatIndex::aax], chosen);
    EXPECT_EQ (panel->getEditor (FormatIndex::aax).getText(), chosen.getFullPathName());

    answer (juce::File());                                     // cancelled: nothing changes
    EXPECT_EQ (SettingsFile::readDocument (home.settingsFile())->getStringAttribute ("AAX_Path"), chosen.getFullPathName());
}

TEST (Panels, LicenceEditsAreGoneWhenReopened)
{
    IsolatedHome home;
    MainComponent main;
    click (main, "EULA");
    const auto original = main.getEulaPanel()->getLicenceView().getText();
    EXPECT_TRUE (original.startsWith ("PLEASE READ THIS LICENSE AGREEMENT"));
    // Line endings are reduced to '\n' before the text reaches the view.
    EXPECT_FALSE (original.containsChar ('\r'));
    EXPECT_EQ (juce::StringArray::fromLines (original).size(), 18);   // 11 paragraphs, 7 empty lines

    // Edits go into the view of the open panel only.
    main.getEulaPanel()->getLicenceView().setText ("typed over");
    click (*main.getEulaPanel(), "X");
    click (main, "EULA");
    // Reopening builds a new panel from the stored text, so the typed text is gone.
    EXPECT_EQ (main.getEulaPanel()->getLicenceView().getText(), original);
}

//==============================================================================
TEST (ReleaseNotes, ParsingTable)
{
    // Each case lists the blocks returned after the title line as kind and text pairs. An empty
    // list means nothing follows the title.
    struct Case { const char* text; std::vector<std::pair<BlockKind, const char*>> blocks; };
    // The cases cover CRLF endings, a lone title, empty input, blank lines before the title,
    // markers without their space, a four-hash line, and "##" followed by two spaces, which keeps
    // the second space in the text.
    const Case cases[] = {
        { "# Title\r\n\r\n## v3.3.0\r\n\r\n- Modernized build system and preset manager.\r\n\r\n",
          { { BlockKind::Heading2, "v3.3.0" }, { BlockKind::Blank, "" }, { BlockKind::Bullet, "Modernized build system and preset manager." }, { BlockKind::Blank, "" } } },
        { "# Only a title", {} },
        { "", {} },
        { "\n\n  \nTitle\n\n\n\nText", { { BlockKind::Paragraph, "Text" } } },     // no BlockKind::Blank starts the list
        { "T\n* star\n- dash\n#no space\n-no\n#### four\n##  two spaces\n### three",
          { { BlockKind::Bullet, "star" }, { BlockKind::Bullet, "dash" }, { BlockKind::Paragraph, "#no space" }, { BlockKind::Paragraph, "-no" },
            { BlockKind::Paragraph, "#### four" }, { BlockKind::Heading2, " two spaces" }, { BlockKind::Heading3, "three" } } },
        { "T\nline one\nline two", { { BlockKind::Paragraph, "line one" }, { BlockKind::Paragraph, "line two" } } },
    };

    for (const auto& c : cases)
    {
        const auto blocks = parseReleaseNotes (c.text);
        ASSERT_EQ (blocks.size(), c.blocks.size()) << c.text;
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            EXPECT_EQ (blocks[i].kind, c.blocks[i].first) << c.text << " #" << i;
            EXPECT_EQ (blocks[i].text, c.blocks[i].second) << c.text << " #" << i;
        }
    }
}

TEST (ReleaseNotes, InlineSpansTable)
{
    // The size is the same for all three, so spans are told apart only by their bold and italic
    // flags.
    const juce::Font normal (10.0f), bold (10.0f, juce::Font::bold), italic (10.0f, juce::Font::italic);
    enum { N, B, I };
    struct Case { const char* line; std::vector<std::pair<const char*, int>> spans; };
    const Case cases[] = {
        { "**bold** and *it*", { { "bold", B }, { " and ", N }, { "it", I } } },
        { "*all italic*", { { "all italic", I } } },
        { "**a*", { { "*", N }, { "a", I } } },
        { "no *close", { { "no *close", N } } },
        { "a **** b", { { "a **** b", N } } },
        { "empty ** and **** pairs", { { "empty ", N }, { " and ", B }, { "** pairs", N } } },
        { "*in **bold** it*", { { "in bold it", I } } },                 // no nesting
        { "", {} },
    };

    for (const auto& c : cases)
    {
        juce::AttributedString text;
        // Every span must carry the colour passed in, here red, whatever its style.
        appendInlineSpans (text, c.line, normal, bold, italic, juce::Colours::red);

        std::vector<std::pair<juce::String, int>> actual;
        for (int i = 0; i < text.getNumAttributes(); ++i)
        {
            const auto& a = text.getAttribute (i);
            // A font that is both bold and italic would be classed as bold here.
            const auto style = a.font.isBold() ? B : a.font.isItalic() ? I : N;
            actual.push_back ({ text.getText().substring (a.range.getStart(), a.range.getEnd()), style });
            EXPECT_EQ (a.colour, juce::Colours::red);
        }

        // Neighbouring plain spans may come as one or two; compare the joined text per style run.
        std::vector<std::pair<juce::String, int>> merged;
        // Both lists are merged the same way, so the comparison does not depend on how plain runs
        // are split.
        for (auto& span : actual)
            if (! merged.empty() && merged.back().second == span.second) merged.back().first += span.first;
            else merged.push_back (span);
        std::vector<std::pair<juce::String, int>> expected;
        for (auto& span : c.spans)
            if (! expected.empty() && expected.back().second == span.second) expected.back().first += span.first;
            else expected.push_back ({ span.first, span.second });

        EXPECT_EQ (merged, expected) << c.line;
    }
}

TEST (ReleaseNotes, EmbeddedNotesLayOutAtUnit6)
{
    IsolatedHome home;
    MainComponent main;
    click (main, "CHANGES");
    // The embedded notes give four blocks: a Heading2, a Blank, a Bullet and a last block whose
    // height is taken as 9, a Blank's.
    const auto& laidOut = main.getChangelogPanel()->getContent().getLaidOut();
    ASSERT_EQ (laidOut.size(), 4u);

    EXPECT_EQ (laidOut[0].kind, BlockKind::Heading2);
    // The 6-pixel top margin plus 6 before a Heading2 gives 12.
    EXPECT_FLOAT_EQ (laidOut[0].y, 12.0f);
    EXPECT_FLOAT_EQ (laidOut[0].text.getAttribute (0).font.getHeight(), 24.0f);
    EXPECT_EQ (laidOut[1].kind, BlockKind::Blank);
    EXPECT_FLOAT_EQ (laidOut[1].y, 12.0f + laidOut[0].height + 3.0f);
    EXPECT_FLOAT_EQ (laidOut[1].height, 9.0f);
    EXPECT_EQ (laidOut[2].kind, BlockKind::Bullet);
    EXPECT_FLOAT_EQ (laidOut[2].y, laidOut[1].y + 9.0f);
    EXPECT_FLOAT_EQ (laidOut[2].indent, 24.0f);
    // A bullet gets 1.8, or 0.3u, after it, and the next block has no space before it.
    EXPECT_FLOAT_EQ (laidOut[3].y, laidOut[2].y + laidOut[2].height + 1.8f);

    const auto& content = main.getChangelogPanel()->getContent();
    // 92u = 552, the same width as the licence view.
    EXPECT_EQ (content.getWidth(), 552);
    EXPECT_EQ (content.getHeight(), juce::roundToInt (laidOut[3].y + 9.0f + 6.0f));
}

//==============================================================================
TEST (SettingsPanel, ChosenFolderReachesEditorFileAndMainScreen)
{
    IsolatedHome home;
    home.settingsFolder().createDirectory();
    MainComponent main;
    // With the settings folder present, constructing the main component leaves a settings file to
    // compare against.
    const auto before = juce::XmlDocument::parse (home.settingsFile());
    click (main, "SETTINGS");
    auto& panel = *main.getSettingsPanel();

    EXPECT_EQ (panel.getEditor (FormatIndex::vst3).getText(), home.defaultFolder (FormatIndex::vst3).getFullPathName());

    const auto untouched = readBytes (home.settingsFile());
    // An empty File stands for a cancelled dialog. The editor, the file's bytes and the main
    // component's folder all stay as they were.
    panel.folderChosen (FormatIndex::vst3, juce::File());                    // cancelled
    EXPECT_EQ (panel.getEditor (FormatIndex::vst3).getText(), home.defaultFolder (FormatIndex::vst3).getFullPathName());
    EXPECT_EQ (readBytes (home.settingsFile()), untouched);
    EXPECT_EQ (main.getInstallFolders()[FormatIndex::vst3], home.defaultFolder (FormatIndex::vst3));

    const auto vst3 = home.root.getChildFile ("chosen vst3"), aax = home.root.getChildFile ("chosen aax");
    panel.folderChosen (FormatIndex::vst3, vst3);
    panel.folderChosen (FormatIndex::aax, aax);

    EXPECT_EQ (panel.getEditor (FormatIndex::vst3).getText(), vst3.getFullPathName());
    EXPECT_EQ (main.getInstallFolders()[FormatIndex::vst3], vst3);
    EXPECT_EQ (main.getInstallFolders()[FormatIndex::aax], aax);

    const auto after = juce::XmlDocument::parse (home.settingsFile());
    ASSERT_NE (after, nullptr);
    // The file must keep the same attributes in the same order. Only the two chosen paths change,
    // and the others, including the note, keep their values.
    ASSERT_EQ (after->getNumAttributes(), before->getNumAttributes());
    for (int i = 0; i < after->getNumAttributes(); ++i)
        EXPECT_EQ (after->getAttributeName (i), before->getAttributeName (i));
    EXPECT_EQ (after->getStringAttribute ("VST3_Path"), vst3.getFullPathName());
    EXPECT_EQ (after->getStringAttribute ("AAX_Path"), aax.getFullPathName());
    EXPECT_EQ (after->getStringAttribute ("CLAP_Path"), before->getStringAttribute ("CLAP_Path"));
    EXPECT_EQ (after->getStringAttribute ("Important_Note:"), before->getStringAttribute ("Important_Note:"));
}

TEST (SettingsPanel, AFileDeletedMeanwhileIsWrittenAnewWithTheChoiceAndDeletedFoldersStartAtTheDefault)
{
    IsolatedHome home;
    home.settingsFolder().createDirectory();
    MainComponent main;
    click (main, "SETTINGS");
    auto& panel = *main.getSettingsPanel();

    const auto gone = home.root.getChildFile ("gone");
    // folderChosen accepts a folder that does not exist.
    panel.folderChosen (FormatIndex::vst3, gone);                           // a folder that does not exist (any more)
    EXPECT_EQ (panel.startFolderFor (FormatIndex::vst3), home.root);        // the nearest that does
    gone.createDirectory();
    EXPECT_EQ (panel.startFolderFor (FormatIndex::vst3), gone);

    // The file is deleted after the panel opened, so the next choice has to write it anew.
    home.settingsFile().deleteFile();
    const auto chosen = home.root.getChildFile ("elsewhere");
    panel.folderChosen (FormatIndex::vst2, chosen);
    EXPECT_EQ (main.getInstallFolders()[FormatIndex::vst2], chosen);

    // Written again whole: the choice, and the other rows as they are in use.
    const auto written = SettingsFile::readDocument (home.settingsFile());
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getStringAttribute ("VST2_Path"), chosen.getFullPathName());
    // VST3 keeps the chosen folder even though it was missing, and CLAP keeps its default, the
    // folders in use.
    EXPECT_EQ (written->getStringAttribute ("VST3_Path"), gone.getFullPathName());
    EXPECT_EQ (written->getStringAttribute ("CLAP_Path"), home.defaultFolder (FormatIndex::clap).getFullPathName());
    EXPECT_EQ (panel.getEditor (FormatIndex::vst2).getText(), chosen.getFullPathName());
}

//==============================================================================
TEST (SupportMail, AddressCarriesProductAndSystem)
{
    // The arguments are product, version, operating system, device and CPU brand, and the brand is
    // empty here.
    const auto address = supportMailAddress ("Vantorix3", "3.3.0", "Linux", "Windows (Desktop)", "");
    EXPECT_TRUE (address.startsWith ("mailto:support@tessarine.example?subject=Vantorix3%20help&body="));

    // Everything after "&body=" is still percent-encoded: %20 is a space, %3A a colon and %0A a
    // newline.
    const auto body = address.fromFirstOccurrenceOf ("&body=", false, false);
    EXPECT_TRUE (body.startsWith ("Product%3A%20Vantorix3%203.3.0%0AOperating%20System%3A%20"));
    EXPECT_TRUE (body.endsWith ("if%20possible%3A%0A"));
    EXPECT_TRUE (body.contains ("Device%3A%20Windows%20(Desktop)%0A"));     // round brackets stay
    EXPECT_TRUE (body.contains ("%0ACPU%3A%20%0A%0A"));                      // empty brand: "CPU: " alone
}

TEST (SupportMail, ButtonsOpenTheLinks)
{
    IsolatedHome home;
    MainComponent main;
    click (main, "SUPPORT");
    auto& panel = *main.getSupportPanel();
    juce::StringArray opened;
    // The hook records each URL instead of launching it. Returning true reports success, so no
    // fallback text appears.
    panel.openUrl = [&opened] (const juce::URL& url) { opened.add (url.toString (true)); return true; };

    click (panel, "DISCORD");
    click (panel, "MAIL");
    ASSERT_EQ (opened.size(), 2);
    EXPECT_EQ (opened[0], "https://discord.example/invite/tessarine");
    // The mail link carries the product and version as supportMailAddress builds them.
    EXPECT_TRUE (opened[1].startsWith ("mailto:support@tessarine.example?subject=Vantorix3%20help&body=Product%3A%20Vantorix3%203.3.0%0A"));
}

TEST (SupportMail, ALinkThatCannotBeOpenedAsTheUserIsGivenInWords)
{
    // Elevated with no desktop shell to hand it to, nothing is started: the
    // panel's last line gives the address, and the main screen's hint line.
    IsolatedHome home;
    MainComponent main;
    main.setSize (600, 600);
    // Returning false stands for a URL that could not be handed on. The main screen then gives the
    // address in its hint line.
    main.openUrl = [] (const juce::URL&) { return false; };
    click (main, "WEBSITE");
    EXPECT_EQ (main.getHintLabel().getText(), "Open https://www.tessarine.example/pages/free-and-legacy in your browser");

    click (main, "SUPPORT");
    auto& panel = *main.getSupportPanel();
    panel.openUrl = [] (const juce::URL&) { return false; };
    // The last line is the bottom tenth of the panel, from round(0.9 × 600) = 540 down.
    const auto lastLine = panel.getLocalBounds().withTop (juce::roundToInt (0.9f * (float) panel.getHeight()));
    // Nothing is drawn in the last line until an open fails.
    EXPECT_TRUE (inkIn (renderPanel (panel), lastLine).isEmpty());

    click (panel, "MAIL");
    // The fallback is a visible ScreenText child that gives the mail address in words.
    const auto shown = std::find_if (panel.getChildren().begin(), panel.getChildren().end(), [] (auto* c)
                                     { auto* t = dynamic_cast<ScreenText*> (c); return t != nullptr && t->isVisible() && t->text() == "Write to support@tessarine.example"; });
    EXPECT_NE (shown, panel.getChildren().end());
    EXPECT_FALSE (inkIn (renderPanel (panel), lastLine).isEmpty());

    click (panel, "DISCORD");
    // A second failure shows the invite link's words. Only the text is matched here, not
    // visibility.
    EXPECT_NE (std::find_if (panel.getChildren().begin(), panel.getChildren().end(), [] (auto* c)
                             { auto* t = dynamic_cast<ScreenText*> (c); return t != nullptr && t->text() == "Open https://discord.example/invite/tessarine in your browser"; }),
               panel.getChildren().end());
}

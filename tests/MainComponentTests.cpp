/*
 * Tests for MainComponent's layout, its invisible buttons and their focus order, which formats
 * start selected, how install folders are set, and which script file its destructor removes. Each
 * test declares an IsolatedHome before the component, so the home outlives it: locals are
 * destroyed in reverse order. The layout test turns a table of unit rectangles into pixels at two
 * window sizes and compares them with each child's bounds.
 */
#include "TestEnvironment.h"
#include "../ui/MainComponent.h"

namespace
{
    /** Where each child lies, in layout units: a sixth of the window's side
        at its 600-pixel size, a tenth at 1000. */
    struct LayoutRow
    {
        const char* name;
        juce::Rectangle<float> inUnits;
    };

    const LayoutRow layoutTable[] = {
        { "EULA",       { 4, 74, 16, 4 } },
        { "MANUAL",     { 4, 79, 16, 4 } },
        { "WEBSITE",    { 21, 74, 16, 4 } },
        { "SUPPORT",    { 21, 79, 16, 4 } },
        { "SETTINGS",   { 38, 74, 16, 4 } },
        { "CHANGES",    { 38, 79, 16, 4 } },
        { "INSTALL",    { 86, 73.5f, 10, 10 } },
        { "SELECT_ALL", { 77, 22, 19, 5 } },
        { "VST3",       { 4, 30, 45, 10 } },
        { "CLAP",       { 51, 30, 45, 10 } },
        { "AAX",        { 4, 42, 45, 10 } },
        { "VST2",       { 51, 42, 45, 10 } },
    };

    const juce::Rectangle<float> hintLineInUnits { 4, 90, 92, 3 };

    // Scales each edge by the unit and then rounds. For example, INSTALL {86, 73.5, 10, 10} at
    // unit 6 becomes {516, 441, 60, 60}.
    juce::Rectangle<int> inPixels (juce::Rectangle<float> units, float unit)
    {
        return (units * unit).toNearestInt();
    }
}

TEST (MainComponent, ChildrenFollowTheLayoutTableAtBothSizes)
{
    IsolatedHome home;
    MainComponent main;

    EXPECT_EQ (main.getBounds(), juce::Rectangle<int> (0, 0, 600, 600));
    // This runs before any setSize. At the 600-pixel default, EULA's {4, 74, 16, 4} times 6 gives
    // {24, 444, 96, 24}.
    EXPECT_EQ (childNamed (main, "EULA")->getBounds(), juce::Rectangle<int> (24, 444, 96, 24));    // the table's unit, in pixels

    for (const auto size : { 600, 1000 })
    {
        main.setSize (size, size);
        // The unit is a hundredth of the side: 6 pixels at 600 and 10 at 1000.
        const auto unit = (float) size / 100.0f;
        EXPECT_FLOAT_EQ (main.getLayoutUnit(), unit);

        for (const auto& row : layoutTable)
        {
            auto* child = childNamed (main, row.name);
            // ASSERT ends the test here, so a missing child is never dereferenced below.
            ASSERT_NE (child, nullptr) << row.name;
            EXPECT_EQ (child->getBounds(), inPixels (row.inUnits, unit)) << row.name << " at " << size;
        }

        EXPECT_EQ (main.getHintLabel().getBounds(), inPixels (hintLineInUnits, unit)) << size;
        // The hint's font is as tall as its three-unit line: 18 pixels at 600 and 30 at 1000.
        EXPECT_FLOAT_EQ (main.getHintLabel().getFont().getHeight(), 3.0f * unit) << size;
    }
}

TEST (MainComponent, ButtonsAreInvisibleNamedAreasInReadingOrder)
{
    IsolatedHome home;
    MainComponent main;

    // Tab walks them in this order: the tiles row by row, SELECT ALL,
    // INSTALL, then the links row by row.
    const juce::StringArray expectedOrder { "VST3", "CLAP", "AAX", "VST2", "SELECT_ALL", "INSTALL",
                                            "EULA", "WEBSITE", "SETTINGS", "MANUAL", "SUPPORT", "CHANGES" };
    // The finished screen's way back is there, hidden, until a run ends.
    juce::Array<juce::Button*> buttons;
    // Buttons are gathered in child order, so the comparison below checks the order in which they
    // were added as well as their names.
    for (auto* child : main.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getName() != "AGAIN")
            buttons.add (button);
    // The sizes must match before buttons[i] is indexed in the loop.
    ASSERT_EQ (buttons.size(), expectedOrder.size());
    ASSERT_NE (childNamed (main, "AGAIN"), nullptr);
    EXPECT_FALSE (childNamed (main, "AGAIN")->isVisible());

    for (int i = 0; i < expectedOrder.size(); ++i)
    {
        auto* button = buttons[i];
        EXPECT_EQ (button->getName(), expectedOrder[i]);
        EXPECT_TRUE (button->isVisible());
        EXPECT_EQ (button->getAlpha(), 0.0f) << expectedOrder[i];
        EXPECT_TRUE (button->getButtonText().isEmpty());
        // Focus order counts from 2, so VST3 gets 2 and CHANGES gets 13.
        EXPECT_EQ (button->getExplicitFocusOrder(), i + 2) << expectedOrder[i];
        EXPECT_TRUE (button->getWantsKeyboardFocus());
        EXPECT_FALSE (button->getMouseClickGrabsKeyboardFocus()) << "a mouse user would get a focus ring";
    }

    auto& hint = main.getHintLabel();
    EXPECT_EQ (hint.getText(), "1.3.0");
    EXPECT_EQ (hint.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (hint.findColour (juce::Label::textColourId), juce::Colour (0x80aaa6a6));
}

TEST (MainComponent, FormatsPresentAtStartBeginSelected)
{
    IsolatedHome home;
    // A bundle folder for VST3 and a plain file for CLAP; whatever kind the entry
    // is, its presence is what counts.
    home.defaultFolder (FormatIndex::vst3).getChildFile ("Vantorix3.vst3").createDirectory();
    // Another.dll does not carry the product's name, so the VST2 tile stays unselected even though
    // its folder holds a file.
    writeBytes (home.defaultFolder (FormatIndex::clap).getChildFile ("Vantorix3.clap"), "x");
    writeBytes (home.defaultFolder (FormatIndex::vst2).getChildFile ("Another.dll"), "x");

    MainComponent main;

    EXPECT_TRUE (main.isSelected (FormatIndex::vst3));
    EXPECT_FALSE (main.isSelected (FormatIndex::vst2));
    EXPECT_TRUE (main.isSelected (FormatIndex::clap));
    EXPECT_FALSE (main.isSelected (FormatIndex::aax));
    // AAX has no item, yet pluginItemFor still gives the expected path in its default folder.
    EXPECT_EQ (main.pluginItemFor (FormatIndex::aax), home.defaultFolder (FormatIndex::aax).getChildFile ("Vantorix3.aaxplugin"));
    home.defaultFolder (FormatIndex::vst2).getChildFile ("Another.dll").deleteFile();
}

TEST (MainComponent, SetInstallFolderTakesKnownAttributesOnly)
{
    IsolatedHome home;
    MainComponent main;
    const auto before = main.getInstallFolders();
    const auto chosen = home.root.getChildFile ("chosen");

    // Both calls are ignored: one attribute is unknown, and "vst3_path" differs from "VST3_Path"
    // only in case, so matching is case-sensitive.
    main.setInstallFolder ("Unknown_Path", chosen.getFullPathName());
    main.setInstallFolder ("vst3_path", chosen.getFullPathName());
    EXPECT_EQ (main.getInstallFolders(), before);

    const PerFormat<const char*> attributes { "VST3_Path", "VST2_Path", "CLAP_Path", "AAX_Path" };
    for (auto format : allFormats)
    {
        const auto folder = chosen.getChildFile (attributes[format]);
        main.setInstallFolder (attributes[format], folder.getFullPathName());
        EXPECT_EQ (main.getInstallFolders()[format], folder) << attributes[format];
    }

    // A path that is not absolute leaves CLAP with an empty File as its item.
    main.setInstallFolder ("CLAP_Path", "not/absolute");
    EXPECT_EQ (main.pluginItemFor (FormatIndex::clap), juce::File());
}

TEST (MainComponent, DestructionRemovesOnlyAScriptFileOfItsOwn)
{
    IsolatedHome home;
    const auto script = home.tempFolder().getChildFile ("script.sh");

    writeBytes (script, "#!/bin/sh\n");
    { MainComponent main; }
    // A plain file at the script's path is deleted when the component is destroyed.
    EXPECT_FALSE (script.exists());

    script.createDirectory();
    { MainComponent main; }
    // A folder with the script's name is left in place.
    EXPECT_TRUE (script.isDirectory());
    script.deleteRecursively();

   #if ! JUCE_WINDOWS
    // A link of that name, to a file that is not the program's to remove.
    const auto elsewhere = home.root.getChildFile ("precious.sh");
    writeBytes (elsewhere, "keep");
    ASSERT_TRUE (elsewhere.createSymbolicLink (script, true));
    { MainComponent main; }
    // The link itself survives, and the file it points to keeps its bytes.
    EXPECT_TRUE (script.isSymbolicLink());
    EXPECT_EQ (readBytes (elsewhere), "keep");
    script.deleteFile();

    // Another user's file in a temporary folder all users share.
    writeBytes (script, "theirs");
    // Giving the file to "nobody" usually needs privileges, so the test is skipped where chown
    // fails.
    if (runCommand ({ "chown", "nobody", script.getFullPathName() }) != 0)
        GTEST_SKIP() << "cannot give a file to another user here";
    { MainComponent main; }
    // A file owned by another user is left with its contents untouched.
    EXPECT_EQ (readBytes (script), "theirs");
   #endif
}

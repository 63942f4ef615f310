/*
 * Checks the resources built into the installer. Each embedded plugin archive is opened as a zip,
 * its entry names are compared with a per-format catalogue, and it is extracted into an isolated
 * home. There, pluginItemFor must name the single top-level item, and that item's binary must
 * start with the PE magic. Other tests check the release notes byte for byte, that both fonts load
 * without changing JUCE_FONT_PATH, that every SVG parses to non-empty bounds, that format logos
 * paint only their visible layer, and how item names are built.
 */
#include "TestEnvironment.h"
#include <Identity.h>
#include "../install/PluginItems.h"
#include "../platform/EmbeddedTypeface.h"
#include <BinaryData.h>

namespace
{
    // One embedded archive's expectations: entry names in zip order, whether the extracted item is
    // a folder, and where its binary sits.
    struct ArchiveCase
    {
        FormatIndex format;
        // Compared with EXPECT_EQ against the entries in index order, so the order and the
        // backslash separators must match exactly; folder entries end in a backslash.
        std::vector<juce::String> entries;
        // True for vst3 and aax, whose item is a directory holding the binary; false where the
        // item is itself the binary.
        bool itemIsFolder;
        const char* versionSource;     // inside the item; empty when the item is the binary
    };

    std::vector<ArchiveCase> archiveCases()
    {
        return {
            { FormatIndex::vst3, { "Vantorix3.vst3\\Contents\\",
                            "Vantorix3.vst3\\Contents\\Resources\\moduleinfo.json",
                            "Vantorix3.vst3\\Contents\\x86_64-win\\Vantorix3.vst3" }, true, "Contents/x86_64-win/Vantorix3.vst3" },
            { FormatIndex::vst2, { "Vantorix3.dll" }, false, "" },
            { FormatIndex::clap, { "Vantorix3.clap" }, false, "" },
            { FormatIndex::aax,  { "Vantorix3.aaxplugin\\Contents\\",
                            "Vantorix3.aaxplugin\\desktop.ini",
                            "Vantorix3.aaxplugin\\Plugin.ico",
                            "Vantorix3.aaxplugin\\Contents\\x64\\Vantorix3.aaxplugin" }, true, "Contents/x64/Vantorix3.aaxplugin" },
        };
    }

    // True only when the file opens and its first two bytes are 'M' and 'Z', the header that
    // starts Windows executables and DLLs; a missing or one-byte file gives false.
    bool startsAsPeImage (const juce::File& file)
    {
        juce::FileInputStream in (file);
        char magic[2] = {};
        return in.openedOk() && in.read (magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    }
}

TEST (EmbeddedArchives, ListExactlyTheCatalogueEntriesAndExtractToOneItem)
{
    for (const auto& c : archiveCases())
    {
        SCOPED_TRACE (formatTable[c.format].name);
        // A zero size fails this format's case before the zip is read.
        const auto archive = archiveFor (c.format);
        ASSERT_GT (archive.size, 0);

        // The memory stream does not copy the archive bytes (false), and the ZipFile takes
        // ownership of the stream (true).
        juce::ZipFile zip (new juce::MemoryInputStream (archive.data, (size_t) archive.size, false), true);
        std::vector<juce::String> names;

        for (int i = 0; i < zip.getNumEntries(); ++i)
            names.push_back (zip.getEntry (i)->filename);

        EXPECT_EQ (names, c.entries);

        // A fresh home per case keeps an earlier format's extraction from counting as an extra
        // top-level item.
        IsolatedHome home;
        const auto target = home.root.getChildFile ("extract");
        ASSERT_TRUE (target.createDirectory());
        ASSERT_TRUE (zip.uncompressTo (target, true).wasOk());

        const auto item = pluginItemFor (target, "Vantorix3", c.format);
        // Non-recursive, so only the top level is counted; exactly one child means the archive
        // holds nothing beside its item.
        const auto top = target.findChildFiles (juce::File::findFilesAndDirectories, false);
        ASSERT_EQ (top.size(), 1);
        EXPECT_EQ (top[0], item);
        EXPECT_EQ (item.isDirectory(), c.itemIsFolder);

        // For vst3 this is Contents/x86_64-win/Vantorix3.vst3 under the bundle folder; for vst2
        // and clap it is the item itself.
        const auto binary = c.itemIsFolder ? item.getChildFile (c.versionSource) : item;
        EXPECT_TRUE (startsAsPeImage (binary));
    }
}

TEST (EmbeddedResources, ReleaseNotesAreTheExactCrLfText)
{
    // The embedded data carries no terminator, so the string is built from pointer and size.
    const std::string notes (BinaryData::CHANGELOG_md, (size_t) BinaryData::CHANGELOG_mdSize);
    // CR LF line endings must survive the build; converting them to LF would change both the text
    // and the size.
    EXPECT_EQ (notes, "# Vantorix3 Changelog\r\n\r\n## v3.3.0\r\n\r\n- Modernized build system and preset manager.\r\n\r\n");
    EXPECT_EQ (BinaryData::CHANGELOG_mdSize, 87);
}

TEST (EmbeddedResources, FontsBecomeTypefaces)
{
    // The "unset" default lets an absent variable be compared as well.
    const auto fontPathBefore = juce::SystemStats::getEnvironmentVariable ("JUCE_FONT_PATH", "unset");

    for (auto [data, size] : { std::pair { BinaryData::QuicksandRegular_ttf, BinaryData::QuicksandRegular_ttfSize },
                               std::pair { BinaryData::QuicksandBold_ttf,    BinaryData::QuicksandBold_ttfSize } })
    {
        auto typeface = platform::typefaceFromFontData (data, (size_t) size);
        ASSERT_NE (typeface, nullptr);
        juce::Font font (typeface);
        // A positive width shows that glyphs with advances were read from the font data.
        EXPECT_GT (font.getStringWidthFloat ("PLUGIN MANAGER"), 0.0f);
    }

    // Programs started later (browser, mail client) inherit the environment.
    EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("JUCE_FONT_PATH", "unset"), fontPathBefore);
}

TEST (EmbeddedResources, EveryPictureParsesToANonEmptyDrawable)
{
    const std::pair<const char*, int> pictures[] = {
        { BinaryData::icon_vst3_svg, BinaryData::icon_vst3_svgSize },
        { BinaryData::icon_clap_svg, BinaryData::icon_clap_svgSize },
        { BinaryData::icon_aax_svg, BinaryData::icon_aax_svgSize },
        { BinaryData::icon_install_svg, BinaryData::icon_install_svgSize },
        { BinaryData::logo_tessarine_svg, BinaryData::logo_tessarine_svgSize },
        { BinaryData::icon_discord_svg, BinaryData::icon_discord_svgSize },
        { BinaryData::icon_mail_svg, BinaryData::icon_mail_svgSize },
    };

    for (auto [data, size] : pictures)
    {
        auto drawable = juce::Drawable::createFromImageData (data, (size_t) size);
        ASSERT_NE (drawable, nullptr);
        // Empty bounds would mean the SVG parsed but draws nothing.
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());
    }
}

TEST (EmbeddedResources, FormatLogosShowOnlyTheirVisibleLayer)
{
    // Each logo holds a full-size rectangle in a layer made transparent by a
    // class rule and guide bars (rows 0-5 and 26-31) in a layer the class hides.
    // A reader that ignored the rules would paint them.
    const std::pair<const char*, int> logos[] = {
        { BinaryData::icon_vst3_svg, BinaryData::icon_vst3_svgSize },
        { BinaryData::icon_clap_svg, BinaryData::icon_clap_svgSize },
        { BinaryData::icon_aax_svg, BinaryData::icon_aax_svgSize },
    };

    for (auto [data, size] : logos)
    {
        auto drawable = juce::Drawable::createFromImageData (data, (size_t) size);
        ASSERT_NE (drawable, nullptr);

        // Cleared to transparent (true), so any non-zero alpha afterwards came from the drawing.
        juce::Image image (juce::Image::ARGB, 32, 32, true);
        {
            // Scoped so the Graphics context ends before the pixels are read.
            juce::Graphics g (image);
            drawable->drawWithin (g, { 0.0f, 0.0f, 32.0f, 32.0f }, juce::RectanglePlacement::centred, 1.0f);
        }

        // Rows 0-5 and 26-31 count as bands; rows 6-25 are the middle, which is 20 rows of 32
        // pixels, or 640 pixels.
        int opaqueInBands = 0, opaqueInMiddle = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    ++((y < 6 || y >= 26) ? opaqueInBands : opaqueInMiddle);

        EXPECT_EQ (opaqueInBands, 0);
        // Over 60 pixels means the visible layer drew; under 640 means the middle was not painted
        // solid.
        EXPECT_GT (opaqueInMiddle, 60);
        EXPECT_LT (opaqueInMiddle, 20 * 32);   // the hidden artboard would fill it all
    }
}

TEST (PluginItems, DisplayNameTurnsUnderscoresIntoSpaces)
{
    IsolatedHome home;
    const auto name = productDisplayName ("My_Synth_Two");
    EXPECT_EQ (name, "My Synth Two");
    // The display name, spaces kept, plus the format's extension names the item.
    EXPECT_EQ (pluginItemFor (home.root, name, FormatIndex::aax).getFileName(), "My Synth Two.aaxplugin");
    EXPECT_EQ (productDisplayName (identity::productNameLiteral), "Vantorix3");
}

TEST (PluginItems, NoFolderGivesNoItem)
{
    IsolatedHome home;
    // A default juce::File as the folder yields a default File, and isPluginItemPresent reports
    // that as absent.
    EXPECT_EQ (pluginItemFor (juce::File(), "Vantorix3", FormatIndex::vst3), juce::File());
    EXPECT_FALSE (isPluginItemPresent (juce::File()));
    EXPECT_EQ (pluginItemFor (home.root, "Vantorix3", FormatIndex::clap), home.root.getChildFile ("Vantorix3.clap"));
}

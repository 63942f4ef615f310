/*
 * Checks how constructing MainComponent reads, creates, completes or leaves alone the settings
 * file of install folders, and how SettingsFile::writeFolderSetting changes single attributes.
 * firstStartFile builds the exact bytes of a freshly written file: an XML declaration, CRLF line
 * ends, the note attribute, then two paths per line aligned under the first attribute. Each test
 * runs inside an IsolatedHome, whose settings folder and default folders belong to the test, and
 * expected texts use withRoot to put the test folder's path in place of %ROOT%. A file that
 * already names every folder is read and not rewritten. An unparsable file, or a folder standing
 * where the file should be, is left alone and the defaults stay.
 */
#include "TestEnvironment.h"
#include "../platform/Platform.h"
#include "../install/SettingsFile.h"
#include "../ui/MainComponent.h"

namespace
{
    // The note attribute's exact text. It is compared byte for byte against what the program
    // writes.
    const std::string note =
        "These are the paths that all Tessarine installers will use for their respective formats. "
        "Edit them to personal taste, but keep in mind that some formats have specific homes. "
        "Use this feature at your own risk; follow the naming and separator conventions exactly as you see them, "
        "or you could end up with unintended consequences. If you delete this file, the next time you run the "
        "Plugin Manager for any TSR product, a new one with the default locations will be written.";

    // The declaration is followed by an empty line, both ended by CRLF.
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
    // "<Plugin_Manager_Settings" is 24 characters, so 25 spaces put each continuation attribute in
    // the same column as Important_Note:.
    const std::string indent (25, ' ');   // tag name, one space, then the attribute's own space

    // Attribute order is CLAP, VST3 on the second line and VST2, AAX on the third. The VST2 path
    // is passed in because a system-wide setting can replace its default.
    std::string firstStartFile (const IsolatedHome& home, const juce::String& vst2)
    {
        const auto folder = [&home] (FormatIndex format) { return home.defaultFolder (format).getFullPathName().toStdString(); };

        return header
             + "<Plugin_Manager_Settings Important_Note:=\"" + note + "\"\r\n"
             + indent + "CLAP_Path=\"" + folder (FormatIndex::clap) + "\" VST3_Path=\"" + folder (FormatIndex::vst3) + "\"\r\n"
             + indent + "VST2_Path=\"" + vst2.toStdString() + "\" AAX_Path=\"" + folder (FormatIndex::aax) + "\"/>\r\n";
    }

    juce::String path (const IsolatedHome& home, const char* relative)
    {
        return home.root.getChildFile (relative).getFullPathName();
    }
}

//==============================================================================
// The first start on a machine whose settings folder exists writes the file
// with the default folders; the system-wide VST2 folder, when one is set,
// takes the place of the default VST2 folder.
static void checkFirstStart (IsolatedHome& home, const juce::String& expectedVst2)
{
    // Constructing the window is what counts as a start: it reads the settings file or creates it.
    MainComponent main;

    EXPECT_EQ (readBytes (home.settingsFile()), firstStartFile (home, expectedVst2));
    EXPECT_EQ (main.getInstallFolders()[FormatIndex::vst2].getFullPathName(), expectedVst2);

    // The creating start makes no install folder.
    for (auto format : allFormats)
        EXPECT_FALSE (home.defaultFolder (format).getChildFile ("Vantorix3" + juce::String (formatTable[format].itemExtension)).exists());

    // A second start reads the file it wrote and leaves it as it was.
    const auto written = readBytes (home.settingsFile());
    // The second start must neither rewrite the file nor arrive at different folders.
    MainComponent again;
    EXPECT_EQ (readBytes (home.settingsFile()), written);
    EXPECT_EQ (again.getInstallFolders(), main.getInstallFolders());
}

// The settings folder must already exist; without it nothing is written, as
// MissingSettingsFolderWritesNothingOnEveryStart checks.
TEST (SettingsFile, FirstStartCreatesTheFileByteForByte)
{
    IsolatedHome home;
    home.settingsFolder().createDirectory();
    checkFirstStart (home, home.defaultFolder (FormatIndex::vst2).getFullPathName());
}

#if JUCE_WINDOWS
TEST (SettingsFile, FirstStartTakesTheVst2FolderFromTheRegistry)
{
    IsolatedHome home;
    home.settingsFolder().createDirectory();
    const auto vst2 = path (home, "System VST Plugins");
    // /f overwrites any existing value, and /reg:64 writes to the 64-bit view. IsolatedHome
    // removes the value again afterwards.
    ASSERT_EQ (runCommand ({ "reg", "add", "HKLM\\SOFTWARE\\VST", "/v", "VSTPluginsPath", "/t", "REG_SZ",
                             "/d", vst2, "/f", "/reg:64" }), 0);

    EXPECT_EQ (home.settingsFile().getFullPathName(), "C:\\ProgramData\\Tessarine\\PluginManagerSettings.txt");
    checkFirstStart (home, vst2);
}
#else
TEST (SettingsFile, FirstStartTakesTheFirstAbsoluteVstPathEntry)
{
    IsolatedHome home;
    home.settingsFolder().createDirectory();
    // The relative first entry is passed over and the first absolute one is taken. withRoot stops
    // converting separators at each ':', so the list keeps its colons.
    home.setVariable ("VST_PATH", withRoot ("relative/vst:%ROOT%/system-vst:%ROOT%/other", home.root));
    checkFirstStart (home, path (home, "system-vst"));
}
#endif

// With no settings folder, neither start creates one. The defaults are used, and getSettingsFolder
// still reports where the folder would be.
TEST (SettingsFile, MissingSettingsFolderWritesNothingOnEveryStart)
{
    IsolatedHome home;

    for (int start = 0; start < 2; ++start)
    {
        MainComponent main;
        EXPECT_FALSE (home.settingsFolder().exists());
        EXPECT_EQ (main.getInstallFolders()[FormatIndex::vst3], home.defaultFolder (FormatIndex::vst3));
        EXPECT_EQ (main.getSettingsFolder(), home.settingsFolder());
    }
}

// The file has no VST2_Path. The start rewrites it in the program's own layout: the comment and LF
// line ends go, the three existing paths are kept in order, and the system-wide VST2 folder is
// appended last.
TEST (SettingsFile, FileWithoutVst2PathGainsItLastAndKeepsTheRest)
{
    IsolatedHome home;
   #if JUCE_WINDOWS
    ASSERT_EQ (runCommand ({ "reg", "add", "HKLM\\SOFTWARE\\VST", "/v", "VSTPluginsPath", "/t", "REG_SZ",
                             "/d", path (home, "system-vst"), "/f", "/reg:64" }), 0);
   #else
    home.setVariable ("VST_PATH", path (home, "system-vst"));
   #endif

    // Another installer's layout: one line, LF ends, a comment, its own folders.
    writeBytes (home.settingsFile(), withRoot (
        "<?xml version=\"1.0\"?>\n<!-- kept by hand -->\n<Plugin_Manager_Settings Important_Note:=\"" + note
        + "\" CLAP_Path=\"%ROOT%/.clap\" VST3_Path=\"%ROOT%/.vst3\" AAX_Path=\"%ROOT%/aax\"/>\n", home.root));

    MainComponent main;

    EXPECT_EQ (readBytes (home.settingsFile()), withRoot (header
        + "<Plugin_Manager_Settings Important_Note:=\"" + note + "\"\r\n"
        + indent + "CLAP_Path=\"%ROOT%/.clap\" VST3_Path=\"%ROOT%/.vst3\"\r\n"
        + indent + "AAX_Path=\"%ROOT%/aax\" VST2_Path=\"%ROOT%/system-vst\"/>\r\n", home.root));

    // Folders named in the file are created at start, with their parents.
    for (auto* folder : { ".clap", ".vst3", "aax", "system-vst" })
        EXPECT_TRUE (home.root.getChildFile (folder).isDirectory()) << folder;

    EXPECT_EQ (main.getInstallFolders()[FormatIndex::aax].getFullPathName(), path (home, "aax"));
}

// All four folders are named in the file, so its values are used as they stand and the system VST2
// setting is not consulted.
TEST (SettingsFile, ValuesInTheFileWinAndMissingFoldersAreCreated)
{
    IsolatedHome home;
   #if ! JUCE_WINDOWS
    home.setVariable ("VST_PATH", path (home, "ignored"));
   #endif
    writeBytes (home.settingsFile(), withRoot (
        "<S VST3_Path=\"%ROOT%/a/b/vst3\" VST2_Path=\"%ROOT%/v2\" CLAP_Path=\"%ROOT%/c\" AAX_Path=\"%ROOT%/x/y/z\"/>",
        home.root));
    const auto before = readBytes (home.settingsFile());

    MainComponent main;

    // The entries follow FormatIndex order, which is the same order IsolatedHome::defaultFolder
    // uses.
    const PerFormat<const char*> expected { "a/b/vst3", "v2", "c", "x/y/z" };
    for (auto format : allFormats)
    {
        EXPECT_EQ (main.getInstallFolders()[format].getFullPathName(), path (home, expected[format]));
        EXPECT_TRUE (main.getInstallFolders()[format].isDirectory());
    }

    // Because the file is complete, it is left byte for byte, even though missing folders were
    // created.
    EXPECT_EQ (readBytes (home.settingsFile()), before);   // complete file: not rewritten
    EXPECT_FALSE (home.root.getChildFile ("ignored").exists());
}

TEST (SettingsFile, UnparsableFileIsLeftUntouchedAndDefaultsStay)
{
    IsolatedHome home;
    const std::string garbage = "VST3_Path=C:\\nowhere <Plugin_Manager_Settings\r\n\x01\x02 not xml";
    writeBytes (home.settingsFile(), garbage);

    MainComponent main;

    EXPECT_EQ (readBytes (home.settingsFile()), garbage);
    for (auto format : allFormats)
        EXPECT_EQ (main.getInstallFolders()[format], home.defaultFolder (format));
    // A write into a file that cannot be parsed fails and leaves the file as it was.
    EXPECT_FALSE (SettingsFile::writeFolderSetting (home.settingsFolder(), "VST3_Path", path (home, "new"), platform::defaultInstallFolders()));
    EXPECT_EQ (readBytes (home.settingsFile()), garbage);
}

TEST (SettingsFile, FolderInPlaceOfTheFileIsNeitherReadNorReplaced)
{
    IsolatedHome home;
    home.settingsFile().createDirectory();

    MainComponent main;

    EXPECT_TRUE (home.settingsFile().isDirectory());
    EXPECT_EQ (main.getInstallFolders()[FormatIndex::clap], home.defaultFolder (FormatIndex::clap));
}

// An empty value, and any value not absolute on this platform, names no folder at all. The result
// is an empty juce::File, with no plugin item, nothing selected, and nothing created.
TEST (SettingsFile, EmptyOrRelativeFoldersNameNoPlace)
{
    IsolatedHome home;
    // The working directory is where a relative path would land.
    const auto workDir = home.root.getChildFile ("cwd");
    workDir.createDirectory();
    const auto previousDir = juce::File::getCurrentWorkingDirectory();
    workDir.setAsCurrentWorkingDirectory();

    // VST3 empty, VST2 relative to the current drive on Windows, CLAP empty,
    // AAX relative to the working directory.
    const std::string file = "<Plugin_Manager_Settings VST3_Path=\"\" VST2_Path=\"\\Plugins\\VST2\" CLAP_Path=\"\" AAX_Path=\"Plugins/AAX\"/>";
    writeBytes (home.settingsFile(), file);

    MainComponent main;
    // Restored right after the start, so that later code and tests do not run from inside a folder
    // that will be deleted.
    previousDir.setAsCurrentWorkingDirectory();

    for (auto format : { FormatIndex::vst3, FormatIndex::vst2, FormatIndex::clap, FormatIndex::aax })
    {
        EXPECT_EQ (main.getInstallFolders()[format], juce::File()) << format;
        EXPECT_EQ (main.pluginItemFor (format), juce::File()) << format;
        EXPECT_FALSE (main.isPluginItemPresent (format));
        EXPECT_FALSE (main.isSelected (format));
    }

    // Any folder made from a relative value would have appeared here.
    EXPECT_EQ (workDir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << "something was created relative to the working directory";
   #if JUCE_WINDOWS
    EXPECT_FALSE (juce::File ("C:\\Plugins").exists());
   #endif
    // Unusable values are not replaced with defaults in the file.
    EXPECT_EQ (readBytes (home.settingsFile()), file);   // not repaired
}

//==============================================================================
TEST (SettingsFile, WriteFolderSettingChangesExactlyOneAttribute)
{
    // The first start writes a full file, which serves as the base for the two writes.
    IsolatedHome home;
    home.settingsFolder().createDirectory();
    MainComponent created;
    const auto original = juce::XmlDocument::parse (home.settingsFile());
    ASSERT_NE (original, nullptr);

    ASSERT_TRUE (SettingsFile::writeFolderSetting (home.settingsFolder(), "VST3_Path", path (home, "chosen vst3"), platform::defaultInstallFolders()));
    ASSERT_TRUE (SettingsFile::writeFolderSetting (home.settingsFolder(), "AAX_Path", path (home, "chosen aax"), platform::defaultInstallFolders()));

    const auto after = juce::XmlDocument::parse (home.settingsFile());
    ASSERT_NE (after, nullptr);
    // Five attributes: the note and the four paths. Each write replaces a value but adds no
    // attribute.
    ASSERT_EQ (after->getNumAttributes(), 5);

    for (int i = 0; i < 5; ++i)
    {
        const auto name = original->getAttributeName (i);
        EXPECT_EQ (after->getAttributeName (i), name);   // order kept

        if (name == "VST3_Path")
            EXPECT_EQ (after->getAttributeValue (i), path (home, "chosen vst3"));
        else if (name == "AAX_Path")
            EXPECT_EQ (after->getAttributeValue (i), path (home, "chosen aax"));
        else
            EXPECT_EQ (after->getAttributeValue (i), original->getAttributeValue (i)) << name;
    }

    // The rewrite keeps CRLF line ends.
    EXPECT_TRUE (readBytes (home.settingsFile()).find ("\r\n") != std::string::npos);
}

TEST (SettingsFile, AChoiceWhereNoFileIsYetMakesTheFolderAndFileSoTheNextStartKeepsIt)
{
    // A machine where no installer of the maker has run: no settings folder.
    IsolatedHome home;
    ASSERT_FALSE (home.settingsFolder().exists());
    auto folders = platform::defaultInstallFolders();
    folders[FormatIndex::vst3] = juce::File (path (home, "chosen vst3"));

    // With no folder or file yet, the write creates both. It fills the other paths from `folders`
    // so the new file is complete.
    ASSERT_TRUE (SettingsFile::writeFolderSetting (home.settingsFolder(), "VST3_Path", path (home, "chosen vst3"), folders));

    const auto written = SettingsFile::readDocument (home.settingsFile());
    ASSERT_NE (written, nullptr);
    const juce::StringArray order { "Important_Note:", "CLAP_Path", "VST3_Path", "VST2_Path", "AAX_Path" };
    ASSERT_EQ (written->getNumAttributes(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (written->getAttributeName (i), order[i]);

    MainComponent next;
    for (auto format : allFormats)
        EXPECT_EQ (next.getInstallFolders()[format],
                   format == FormatIndex::vst3 ? juce::File (path (home, "chosen vst3")) : home.defaultFolder (format)) << format;

    // An empty settings folder gives nowhere to write, so the call reports failure.
    EXPECT_FALSE (SettingsFile::writeFolderSetting (juce::File(), "VST3_Path", path (home, "x"), folders));
}

// An empty machine data folder yields an empty settings folder and an empty settings file, not
// paths relative to the working directory.
TEST (SettingsFile, UnknownMachineDataFolderMeansNoSettingsFolder)
{
    EXPECT_EQ (SettingsFile::settingsFolderIn (juce::File()), juce::File());
    EXPECT_EQ (SettingsFile::settingsFileIn (juce::File()), juce::File());
}

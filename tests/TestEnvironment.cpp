/*
 * Implements IsolatedHome and the test helpers declared in TestEnvironment.h. IsolatedHome's
 * constructor makes a fresh folder of fixed path length and points environment variables into it
 * through setVariable, which records each variable's first value in `saved`. The destructor writes
 * those values back, clears machine-wide state on Windows, and deletes the folder. The remaining
 * functions read and write exact bytes, put the test folder's path into expected texts, run
 * external commands, and snapshot folder trees for comparison.
 */
#include "TestEnvironment.h"
#include <cstdlib>
#include <random>

#if JUCE_WINDOWS
 #include <stdlib.h>
#else
 #include <unistd.h>
#endif

// An unset variable gives nullopt, kept apart from one set to an empty string, so it can be unset
// again on restore.
static std::optional<std::string> currentValue (const char* name)
{
    if (const char* value = std::getenv (name))
        return std::string (value);

    return std::nullopt;
}

static void applyValue (const char* name, const std::optional<std::string>& value)
{
   #if JUCE_WINDOWS
    // On Windows an empty value passed to _putenv_s removes the variable, which is how nullopt is
    // applied there.
    _putenv_s (name, value.has_value() ? value->c_str() : "");
   #else
    if (value.has_value())
        ::setenv (name, value->c_str(), 1);
    else
        ::unsetenv (name);
   #endif
}

// On both platforms the name has six random characters after "tsr-", so the full path always has
// the same length.
static juce::File makeFixedLengthFolder()
{
   #if JUCE_WINDOWS
    std::random_device seed;
    std::mt19937 random (seed());
    const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        juce::String name ("C:\\tsr-");
        for (int i = 0; i < 6; ++i)
            name << letters[random() % 36];

        const juce::File folder (name);
        // A name that is already taken, or a folder that cannot be created, is skipped, for up to
        // 100 attempts.
        if (! folder.exists() && folder.createDirectory())
            return folder;
    }
   #else
    char pattern[] = "/tmp/tsr-XXXXXX";
    // mkdtemp replaces the X's in place and creates the folder, returning the pattern itself.
    if (const char* made = ::mkdtemp (pattern))
        return juce::File (made);
   #endif

    throw std::runtime_error ("cannot create a temporary folder");
}

IsolatedHome::IsolatedHome()
{
    // root has to be set before tempFolder, which is derived from it.
    root = makeFixedLengthFolder();
    tempFolder().createDirectory();

   #if JUCE_WINDOWS
    setVariable ("TMP", tempFolder().getFullPathName());
    setVariable ("TEMP", tempFolder().getFullPathName());
    // Clears anything a previous test left in the machine-wide places before this one starts.
    removeMachineState();
   #else
    setVariable ("HOME", root.getFullPathName());
    // Removed, so the XDG default of HOME/.local/share applies, which is where settingsFolder
    // looks.
    setVariable ("XDG_DATA_HOME", std::nullopt);
    setVariable ("VST_PATH", std::nullopt);
    setVariable ("TMPDIR", tempFolder().getFullPathName());
   #endif
}

IsolatedHome::~IsolatedHome()
{
    // `saved` holds each variable's value before its first change, so a variable set several times
    // is still restored to its original value.
    for (const auto& [name, value] : saved)
        applyValue (name.c_str(), value);

   #if JUCE_WINDOWS
    removeMachineState();
   #endif

    root.deleteRecursively();
}

juce::File IsolatedHome::settingsFolder() const
{
   #if JUCE_WINDOWS
    return juce::File ("C:\\ProgramData\\Tessarine");
   #else
    return root.getChildFile (".local/share/Tessarine");
   #endif
}

juce::File IsolatedHome::defaultFolder (FormatIndex format) const
{
   #if JUCE_WINDOWS
    const juce::File base ("C:\\Program Files\\Common Files");
    const PerFormat<const char*> folders { "VST3", "VST2", "CLAP", "Avid\\Audio\\Plug-Ins" };
   #else
    const auto base = root;
    const PerFormat<const char*> folders { ".vst3", ".vst", ".clap", ".local/share/Avid/Audio/Plug-Ins" };
   #endif
    return base.getChildFile (folders[format]);
}

void IsolatedHome::removeMachineState() const
{
   #if JUCE_WINDOWS
    settingsFolder().deleteRecursively();
    const PerFormat<const char*> items { "Vantorix3.vst3", "Vantorix3.dll", "Vantorix3.clap", "Vantorix3.aaxplugin" };

    for (auto format : allFormats)
    {
        defaultFolder (format).getChildFile (items[format]).deleteRecursively();
        // For an item such as "A.clap", this removes ".A.clap.tsr-work" beside it.
        defaultFolder (format).getChildFile ("." + juce::String (items[format]) + ".tsr-work").deleteRecursively();
    }

    // The exit code is ignored because the value may not exist.
    runCommand ({ "reg", "delete", "HKLM\\SOFTWARE\\VST", "/v", "VSTPluginsPath", "/f", "/reg:64" });

    // What a run registers: the product's uninstall entry and kept manager.
    juce::WindowsRegistry::deleteKey ("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessarine.Vantorix3",
                                      juce::WindowsRegistry::WoW64_64bit);
    juce::File ("C:\\Program Files\\Tessarine").deleteRecursively();
   #endif
}

void IsolatedHome::setVariable (const char* name, std::optional<juce::String> value)
{
    // Only the first change records a value, so later changes cannot overwrite the original.
    if (saved.find (name) == saved.end())
        saved[name] = currentValue (name);

    applyValue (name, value.has_value() ? std::optional<std::string> (value->toStdString()) : std::nullopt);
}

juce::Component* childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return child;

    return nullptr;
}

std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock block;

    // A missing file and an empty one both read as an empty string.
    if (! file.loadFileAsData (block) || block.getSize() == 0)
        return {};

    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
}

std::string withRoot (std::string text, const juce::File& root)
{
    const std::string marker = "%ROOT%", path = root.getFullPathName().toStdString();
    const auto separator = (char) juce::File::getSeparatorChar();

    // After each replacement, the search resumes past the inserted path. This keeps that path's
    // own characters, such as the colon in "C:", out of the separator conversion and the next
    // search. Conversion then runs only up to a quote, colon or space. For example, on Windows,
    // %ROOT%/a/b" becomes C:\tsr-XXXXXX\a\b".
    for (auto pos = text.find (marker); pos != std::string::npos; pos = text.find (marker, pos))
    {
        text.replace (pos, marker.size(), path);
        pos += path.size();

        for (; pos < text.size() && text[pos] != '"' && text[pos] != ':' && text[pos] != ' '; ++pos)
            if (text[pos] == '/')
                text[pos] = separator;
    }

    return text;
}

int runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;

    // With no stream flags, the child's output is not captured.
    if (! process.start (command, 0))
        return -1;

    // The wait is capped at 30 seconds, and the exit code is read whether or not the process
    // finished in time.
    process.waitForProcessToFinish (30000);
    return (int) process.getExitCode();
}

std::map<std::string, std::string> snapshotTree (const juce::File& folder)
{
    std::map<std::string, std::string> tree;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& file = entry.getFile();
        // Windows separators are turned into '/' so that snapshots compare the same on both
        // platforms.
        const auto relative = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/').toStdString();
        // Links are checked first, so they are neither followed nor read.
        tree[relative] = file.isSymbolicLink() ? std::string ("<link>")
                       : entry.isDirectory() ? std::string ("<dir>") : readBytes (file);
    }

    return tree;
}

juce::File versionFixture (const char* name)
{
    return juce::File (TSR_TEST_FIXTURES).getChildFile (name);
}

juce::Button& buttonNamed (juce::Component& parent, const juce::String& name)
{
    // Only direct children are searched, and a child with the name that is not a button is
    // skipped.
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            if (auto* b = dynamic_cast<juce::Button*> (child))
                return *b;

    throw std::runtime_error ("no button " + name.toStdString());
}

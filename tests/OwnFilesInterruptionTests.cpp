// What the program writes for itself (the shared settings, and the entry with
// the kept manager) goes through the same file seam as the plug-in items, so
// the same sweeps reach it: each of its calls failed (every error such a call
// meets, once and for good), the process stopped there, or the power cut
// there. Whatever happens, the next start finds each file whole, the old one
// or the new one, and a write that said it was done left the new one.

#include "TestEnvironment.h"
#include "FaultyFileSystem.h"
#include "../app/UnattendedRun.h"
#include "../install/ProductRegistration.h"
#include "../install/SettingsFile.h"
#include "../platform/UninstallEntry.h"

namespace
{
    /** One write of the program's own, from a disk holding the old file(s). */
    struct OwnWrite
    {
        const char* name;
        std::function<void()> setUp;                        /**< writes the old state, cleanly */
        std::function<bool (platform::FileSystem&)> write;  /**< true when it said all was written */
        std::function<juce::String()> state;                /**< "old", "new", or per file "name=old name=new" */
        juce::String allNew;
    };

    /** True when every file the state names is old or new, whole. */
    bool eachWhole (const juce::String& state)
    {
        for (const auto& part : juce::StringArray::fromTokens (state, " ", {}))
            if (! part.endsWith ("old") && ! part.endsWith ("new"))
                return false;

        return true;
    }

    /** A program file to keep, whose bytes say which one it is. */
    struct Program
    {
        Program (const juce::File& file, const std::string& bytes) : held ((writeBytes (file, bytes), platform::ProgramFile::ofFile (file))) {}
        platform::ProgramFile held;
    };

    /** The writes, each on the isolated home's disk. */
    std::vector<OwnWrite> ownWrites (const IsolatedHome& home)
    {
        std::vector<OwnWrite> writes;

        // A folder chosen in the settings panel, over the file every start reads.
        const auto settings = home.settingsFolder();
        const auto folders = platform::defaultInstallFolders();
        const auto oldFolder = home.root.getChildFile ("old vst3").getFullPathName();
        const auto newFolder = home.root.getChildFile ("new vst3").getFullPathName();
        const auto* attribute = formatTable[FormatIndex::vst3].settingsAttribute;

        writes.push_back ({ "a settings save",
            [=] { ASSERT_TRUE (SettingsFile::writeFolderSetting (settings, attribute, oldFolder, folders)); },
            [=] (platform::FileSystem& fs) { return (bool) SettingsFile::writeFolderSetting (settings, attribute, newFolder, folders, fs); },
            [=] () -> juce::String
            {
                const auto document = SettingsFile::readDocument (SettingsFile::settingsFileIn (settings));
                if (document == nullptr)
                    return "settings file missing or not whole";

                const auto value = document->getStringAttribute (attribute);
                return value == oldFolder ? "old" : value == newFolder ? "new" : "holding " + value;
            },
            "new" });

        // A registration: the kept manager, then the entry (a file on Linux),
        // for a product of which a CLAP copy is installed.
        const auto clap = home.root.getChildFile ("clap");
        const auto oldProgram = std::make_shared<Program> (home.root.getChildFile ("old program"), std::string (300000, 'o'));
        const auto newProgram = std::make_shared<Program> (home.root.getChildFile ("new program"), std::string (300000, 'n'));

        const auto product = [=] (bool isNew)
        {
            auto p = UnattendedRun::thisProduct();
            p.version = isNew ? "3.3.0" : "3.2.0";
            p.program = isNew ? &newProgram->held : &oldProgram->held;
            return p;
        };

        const auto register_ = [=] (bool isNew, platform::FileSystem& fs)
        {
            PerFormat<juce::File> where;
            where[FormatIndex::clap] = clap;
            ProductRegistration::Choice choice;
            choice.formats[FormatIndex::clap] = true;
            return ProductRegistration::update (product (isNew), where, choice, fs);
        };

        writes.push_back ({ "a registration",
            [=]
            {
                writeBytes (pluginItemFor (clap, UnattendedRun::thisProduct().name, FormatIndex::clap), "a plug-in");
                const auto done = register_ (false, platform::systemFileSystem());
                ASSERT_TRUE (done.unlisted.isEmpty()) << done.steps.joinIntoString ("\n");
            },
            [=] (platform::FileSystem& fs)
            {
                const auto done = register_ (true, fs);
                return done.unlisted.isEmpty() && done.steps.joinIntoString ("\n").contains (" written");
            },
            [=] () -> juce::String
            {
                const auto kept = readBytes (ProductRegistration::keptProgram (product (true)));
                const auto keptState = kept == std::string (300000, 'o') ? "old" : kept == std::string (300000, 'n') ? "new"
                                                                                                                     : "not whole";
                const auto writer = platform::uninstallEntryValue (product (true).code, ProductRegistration::writerValueName);
                const auto entryState = writer == "3.2.0" ? "old" : writer == "3.3.0" ? "new" : "missing or not whole";
                return juce::String ("manager=") + keptState + " entry=" + entryState;
            },
            "manager=new entry=new" });

        return writes;
    }

    /** What a write left beside the files it writes: names of the
        program's new files that never took their place. */
    juce::StringArray leftovers (const IsolatedHome& home)
    {
        juce::StringArray found;
        for (const auto& entry : juce::RangedDirectoryIterator (home.root, true, "*.tsr-new", juce::File::findFiles))
            found.add (entry.getFile().getFullPathName());

       #if JUCE_WINDOWS
        for (const auto& folder : { home.settingsFolder(), ProductRegistration::keptFolder (UnattendedRun::thisProduct()) })
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.tsr-new", juce::File::findFiles))
                found.add (entry.getFile().getFullPathName());
       #endif
        return found;
    }

    /** The calls a clean write makes, from the old state. */
    std::vector<FaultyFileSystem::Call> stepsOf (const OwnWrite& write)
    {
        FaultyFileSystem fs;
        EXPECT_TRUE (write.write (fs));
        EXPECT_EQ (write.state(), write.allNew);

        return fs.calls;
    }
}

TEST (OwnFiles, EveryCallOfASettingsSaveOrARegistrationThatFailsLeavesEachFileWholeAndTellsTheTruth)
{
    IsolatedHome home;

    for (const auto& write : ownWrites (home))
    {
        SCOPED_TRACE (write.name);
        write.setUp();
        const auto steps = stepsOf (write);
        ASSERT_FALSE (steps.empty());

        // Up to its first rename over the old file, a refused write leaves that file.
        const auto firstReplace = (size_t) (std::find_if (steps.begin(), steps.end(), [] (const FaultyFileSystem::Call& c)
                                                          { return c.op == FaultyFileSystem::Op::replace; }) - steps.begin()) + 1;

        for (size_t step = 1; step <= steps.size(); ++step)
        for (const auto error : FaultyFileSystem::realisticErrors (steps[step - 1].op))
        for (const int times : { 1, -1 })
        {
            SCOPED_TRACE (juce::String ("step ") + juce::String ((int) step) + " " + FaultyFileSystem::nameOf (steps[step - 1].op)
                          + " " + steps[step - 1].path + ", error " + juce::String ((int) error) + (times < 0 ? " for good" : " once"));
            write.setUp();
            FaultyFileSystem fs;
            fs.failCall ((int) step, error, times);
            const bool said = write.write (fs);
            const auto state = write.state();

            EXPECT_TRUE (eachWhole (state)) << state;

            if (said)
            {
                EXPECT_EQ (state, write.allNew);
            }
            else if (step <= firstReplace && write.allNew == "new")
            {
                EXPECT_EQ (state, "old");
            }

            // A refused write takes away the new file it made.
            EXPECT_TRUE (leftovers (home).isEmpty()) << leftovers (home).joinIntoString ("\n");
        }
    }
}

TEST (OwnFiles, ASettingsSaveOrARegistrationStoppedOrCutAtAnyCallLeavesEachFileWhole)
{
    IsolatedHome home;

    for (const auto& write : ownWrites (home))
    {
        SCOPED_TRACE (write.name);
        write.setUp();
        const auto steps = (int) stepsOf (write).size();

        for (int step = 1; step <= steps + 1; ++step)
        for (const auto* how : { "power cut", "power cut, names kept", "killed" })
        {
            SCOPED_TRACE (juce::String (how) + " at step " + juce::String (step));
            write.setUp();
            FaultyFileSystem fs;
            juce::String (how).startsWith ("power") ? fs.losePowerAt (step) : fs.stopAt (step);
            fs.namesSurvive = juce::String (how).endsWith ("kept");
            std::ignore = write.write (fs);
            const auto lost = fs.powerComesBack();
            EXPECT_TRUE (lost.isEmpty()) << lost.joinIntoString ("; ");

            const auto state = write.state();
            EXPECT_TRUE (eachWhole (state)) << state;

            // Past its last call the write is done, and stays done.
            if (step > steps)
            {
                EXPECT_EQ (state, write.allNew);
            }

            // The next write clears what this one left.
            EXPECT_TRUE (write.write (platform::systemFileSystem()));
            EXPECT_TRUE (leftovers (home).isEmpty()) << leftovers (home).joinIntoString ("\n");
        }
    }
}

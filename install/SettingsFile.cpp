#include "SettingsFile.h"
#include "PluginItems.h"
#include "../platform/Platform.h"
#include "../platform/TrustedFiles.h"
#include "SettingsText.h"

namespace SettingsFile
{
    const char* const noteText =
        "These are the paths that all Tessarine installers will use for their respective formats. "
        "Edit them to personal taste, but keep in mind that some formats have specific homes. "
        "Use this feature at your own risk; follow the naming and separator conventions exactly as you see them, "
        "or you could end up with unintended consequences. If you delete this file, the next time you run the "
        "Plugin Manager for any TSR product, a new one with the default locations will be written.";

    juce::File settingsFolderIn (const juce::File& machineDataFolder)
    {
        if (machineDataFolder == juce::File())
            return {};

        return machineDataFolder.getChildFile (folderName);
    }

    juce::File settingsFileIn (const juce::File& settingsFolder)
    {
        if (settingsFolder == juce::File())
            return {};

        return settingsFolder.getChildFile (fileName);
    }

    juce::File installFolderFromSetting (const juce::String& value)
    {
        return platform::isAbsoluteFolderPath (value) ? juce::File (value) : juce::File();
    }

    namespace
    {
        /** Opens the settings folder, and reads the file in it when there is one. */
        platform::FileResult openAndRead (const juce::File& settingsFolder, bool createFolder,
                                          platform::Folder& folder, platform::FileContent& content,
                                          platform::FileSystem& fs = platform::systemFileSystem())
        {
            if (settingsFolder == juce::File())
                return { platform::FileError::missing, 0, "no settings folder", {} };

            if (auto result = platform::openTrustedFolder (settingsFolder.getParentDirectory(), settingsFolder.getFileName(),
                                                           createFolder, folder, fs);
                 ! result.ok())
                return result;

            return platform::readTrustedFile (folder, fileName, maxFileBytes, content, fs);
        }

        /** A refusal in words: where, and why. */
        juce::String inWords (const platform::FileResult& result)
        {
            return result.path + ": " + result.message;
        }

        /** Why what openAndRead found is not settings to believe or write; empty
            when it is, or there is nothing (yet) to refuse. */
        juce::String distrustOf (const platform::FileResult& read)
        {
            return read.error == platform::FileError::accessDenied ? inWords (read) : juce::String();
        }

        // Writes with the framework's default text form: the XML declaration, an
        // empty line, attributes wrapped after 60 characters, CR LF line ends,
        // through a new file renamed over the old, so a failed write leaves it.
        platform::FileResult writeDocument (const juce::XmlElement& root, const platform::Folder& folder, platform::FileSystem& fs)
        {
            return platform::replaceTrustedFile (folder, fileName, root.toString().toStdString(), fs);
        }

        /** A new document holding the note and the folders given. */
        std::unique_ptr<juce::XmlElement> defaultDocument (const PerFormat<juce::File>& installFolders)
        {
            auto root = std::make_unique<juce::XmlElement> (rootTag);
            root->setAttribute (noteAttribute, noteText);

            for (auto format : { FormatIndex::clap, FormatIndex::vst3, FormatIndex::vst2, FormatIndex::aax })
                root->setAttribute (formatTable[format].settingsAttribute, installFolders[format].getFullPathName());

            return root;
        }

        /** The system-wide VST2 folder replaces the default when one is set. */
        void takeSystemVst2Folder (PerFormat<juce::File>& installFolders, const std::function<juce::String()>& vst2Default)
        {
            if (auto fromSystem = installFolderFromSetting (vst2Default()); fromSystem != juce::File())
                installFolders[FormatIndex::vst2] = fromSystem;
        }

        void createFolderIfMissing (const juce::File& folder)
        {
            if (isUsableInstallFolder (folder) && ! folder.exists())
                folder.createDirectory();
        }

        /** Takes the folders from a file read whole; false when it is not a
            settings file that can be read, which is then left as it is. */
        bool readExisting (const platform::Folder& folder, const platform::FileContent& content,
                           PerFormat<juce::File>& installFolders, const std::function<juce::String()>& vst2Default,
                           platform::FileSystem& fs)
        {
            auto root = SettingsText::parse (content.bytes);

            if (root == nullptr)
                return false;

            // An attribute the file lacks leaves that format its default: a
            // file naming one folder (as an administrator's script writes it)
            // does not switch the others off.
            const auto takeFolder = [&] (FormatIndex format)
            {
                if (! root->hasAttribute (formatTable[format].settingsAttribute))
                    return;

                installFolders[format] = installFolderFromSetting (root->getStringAttribute (formatTable[format].settingsAttribute));
                createFolderIfMissing (installFolders[format]);
            };

            takeFolder (FormatIndex::vst3);

            const auto* vst2Attribute = formatTable[FormatIndex::vst2].settingsAttribute;

            if (root->hasAttribute (vst2Attribute))
            {
                installFolders[FormatIndex::vst2] = installFolderFromSetting (root->getStringAttribute (vst2Attribute));
            }
            else
            {
                takeSystemVst2Folder (installFolders, vst2Default);

                // A file marked read-only is left as it is.
                root->setAttribute (vst2Attribute, installFolders[FormatIndex::vst2].getFullPathName());
                if (! content.readOnly)
                    std::ignore = writeDocument (*root, folder, fs);
            }

            createFolderIfMissing (installFolders[FormatIndex::vst2]);

            for (auto format : { FormatIndex::clap, FormatIndex::aax })
                takeFolder (format);

            return true;
        }
    }

    std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file)
    {
        platform::Folder folder;
        platform::FileContent content;

        if (file.getFileName() != fileName || ! openAndRead (file.getParentDirectory(), false, folder, content).ok())
            return nullptr;

        return SettingsText::parse (content.bytes);
    }

    juce::String loadSettings (const juce::File& settingsFolder,
                               PerFormat<juce::File>& installFolders,
                               const std::function<juce::String()>& vst2Default,
                               juce::String* unusable,
                               platform::FileSystem& fs)
    {
        platform::Folder folder;
        platform::FileContent content;
        const auto read = openAndRead (settingsFolder, false, folder, content, fs);
        const auto said = [unusable] (const juce::String& why) { if (unusable != nullptr) *unusable = why; };

        if (read.ok())
        {
            if (! readExisting (folder, content, installFolders, vst2Default, fs))
                said (settingsFileIn (settingsFolder).getFullPathName() + ": it is not a settings file this program can read");

            return {};
        }

        if (read.error != platform::FileError::missing)
            said (inWords (read));

        // No file, or none that may be trusted: the defaults, and the system's
        // own VST2 folder. A file is made only where one may be, and never in
        // place of one that is there.
        takeSystemVst2Folder (installFolders, vst2Default);

        if (read.error == platform::FileError::missing && folder.isOpen())
            std::ignore = writeDocument (*defaultDocument (installFolders), folder, fs);

        return distrustOf (read);
    }

    MachineSettings loadMachineSettings()
    {
        MachineSettings settings;
        settings.folder = settingsFolderIn (platform::machineDataFolder());
        settings.installFolders = platform::defaultInstallFolders();
        settings.distrust = loadSettings (settings.folder, settings.installFolders, [] { return platform::vst2DefaultFolder(); }, &settings.unusable);
        return settings;
    }

    namespace
    {
        /** The document a choice is written into, or why there is none. */
        std::unique_ptr<juce::XmlElement> documentToChange (const platform::FileResult& read, const platform::Folder& folder,
                                                            const platform::FileContent& content,
                                                            const PerFormat<juce::File>& foldersInUse, juce::String& why)
        {
            if (read.ok() && content.readOnly)
            {
                why = folder.pathOf (fileName) + ": it is marked read-only";
                return nullptr;
            }

            if (read.ok())
            {
                auto root = SettingsText::parse (content.bytes);
                if (root == nullptr)
                    why = folder.pathOf (fileName) + ": it cannot be read as settings, and is left as it is";

                return root;
            }

            if (read.error == platform::FileError::missing && folder.isOpen())
                return defaultDocument (foldersInUse);

            why = read.path.isNotEmpty() ? inWords (read) : "there is no settings folder on this system";
            return nullptr;
        }
    }

    Kept writeFolderSetting (const juce::File& settingsFolder,
                             const juce::String& attributeName,
                             const juce::String& folderPath,
                             const PerFormat<juce::File>& foldersInUse,
                             platform::FileSystem& fs)
    {
        // The folder is made for the choice when it is missing; without it the
        // choice would be lost at the next start.
        platform::Folder folder;
        platform::FileContent content;
        const auto read = openAndRead (settingsFolder, true, folder, content, fs);

        Kept kept;
        auto root = documentToChange (read, folder, content, foldersInUse, kept.why);

        if (root == nullptr)
            return kept;

        root->setAttribute (attributeName, folderPath);

        if (const auto written = writeDocument (*root, folder, fs); ! written.ok())
            kept.why = inWords (written);
        else
            kept.written = true;

        return kept;
    }

    juce::String whyChoicesCannotBeKept (const juce::File& settingsFolder)
    {
        if (settingsFolder == juce::File())
            return "there is no settings folder on this system";

        platform::Folder folder;
        platform::FileContent content;
        const auto read = openAndRead (settingsFolder, false, folder, content);

        // A missing folder or file is made by the choice itself.
        if (read.error == platform::FileError::missing)
            return {};

        juce::String why;
        std::ignore = documentToChange (read, folder, content, {}, why);
        return why;
    }
}

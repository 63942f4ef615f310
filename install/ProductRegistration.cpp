#include "ProductRegistration.h"
#include "FileTree.h"
#include "InstallDetection.h"
#include "../platform/PendingOperations.h"
#include "../platform/TrustedFiles.h"
#include "../platform/UninstallEntry.h"

namespace ProductRegistration
{
    namespace
    {
        juce::String keptName()
        {
            return "tsr_installer" + platform::HeldProgram::extension();
        }
    }

    juce::String folderValueName (FormatIndex format)
    {
        return juce::String (formatTable[format].name) + "Folder";
    }

    PerFormat<juce::File> recordedFolders (const Product& product)
    {
        PerFormat<juce::File> folders;

        for (auto format : allFormats)
            if (const auto path = platform::uninstallEntryValue (product.code, folderValueName (format)); platform::isAbsoluteFolderPath (path))
                folders[format] = juce::File (path);

        return folders;
    }

    juce::File keptFolder (const Product& product)
    {
        const auto programs = platform::programsFolder();
        return programs == juce::File() ? juce::File() : programs.getChildFile (product.maker).getChildFile (product.name);
    }

    juce::File keptProgram (const Product& product)
    {
        const auto folder = keptFolder (product);
        return folder == juce::File() ? juce::File() : folder.getChildFile (keptName());
    }

    namespace
    {
        juce::String quoted (const juce::File& program)
        {
            return "\"" + program.getFullPathName() + "\"";
        }

        /** Bytes of a file, or of a bundle folder with everything in it,
            links not followed. */
        juce::int64 sizeOf (const juce::File& item)
        {
            if (! item.isDirectory())
                return item.getSize();

            juce::int64 total = 0;
            for (const auto& entry : juce::RangedDirectoryIterator (item, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
                total += entry.getFileSize();

            return total;
        }

        /** The programs folder, and the maker's folder in it, each opened
            through trusted folders only; made when asked. */
        platform::FileResult openMakerFolder (const Product& product, bool create, platform::Folder& maker)
        {
            platform::Folder programs;
            if (auto result = platform::openTrustedBase (platform::programsFolder(), create, programs); ! result.ok())
                return result;

            return platform::openTrustedFolder (programs, product.maker, create, maker);
        }

        /** Where the manager stands after keeping it: kept, and what was
            done, or why none is. */
        struct Kept
        {
            bool kept = false;
            juce::String said;
        };

        /** A copy of the held program in the kept folder, made with
            administrators-only rights, unless that copy is what runs. A copy
            the system was to delete at its next restart (a removal of this
            product before) is kept from that. */
        Kept keepManager (const Product& product)
        {
            const auto kept = keptProgram (product);
            const auto failed = [] (const juce::String& why) { return Kept { false, "Kept manager: none (" + why + ")" }; };

            if (product.program == nullptr)
                return failed ("no program to keep was given");

            if (! product.program->isHeld())
                return failed (product.program->getProblem());

            if (kept == juce::File())
                return failed ("the system names no programs folder");

            platform::Folder maker, folder;

            if (auto result = openMakerFolder (product, true, maker); ! result.ok())
                return failed (result.path + ": " + result.message);

            if (auto result = platform::openTrustedFolder (maker, product.name, true, folder); ! result.ok())
                return failed (result.path + ": " + result.message);

            juce::String said;

            if (product.program->isEntry (folder, keptName()))
            {
                said = "Kept manager: " + kept.getFullPathName() + " is the program running";
            }
            else if (auto result = platform::replaceTrustedFile (folder, keptName(), *product.program); result.ok())
            {
                said = "Kept manager: " + kept.getFullPathName() + " written";
            }
            else if (platform::systemFileSystem().kindOf (folder, keptName()) == platform::EntryKind::file
                      && (result.error == platform::FileError::inUse || result.error == platform::FileError::accessDenied))
            {
                // Another copy of the manager runs from there: what an
                // administrator kept there stays, and is named.
                said = "Kept manager: " + kept.getFullPathName() + " is in use and stays as it was";
            }
            else
            {
                return failed (result.path + ": " + result.message);
            }

            // A removal of this product before the next restart scheduled the
            // file and its folder to go then: they stay now.
            bool cancelled = false;
            const auto dropped = platform::cancelPendingOperations (kept.getParentDirectory(), cancelled);

            if (! cancelled)
                return failed ("it is to be deleted at the next restart, and that could not be undone");

            if (! dropped.empty())
                said << "; its deletion at the next restart undone";

            return { true, said };
        }

        /** Removes the entry and the kept copy; this copy's own file goes at
            the next restart when it is the one running. */
        Registration unregister (const Product& product, platform::FileSystem& fs)
        {
            Registration done;
            const bool hadEntry = platform::hasUninstallEntry (product.code);

            if (hadEntry && ! platform::removeUninstallEntry (product.code))
            {
                done.steps.add ("Apps & features: the entry could not be removed");
                return done;
            }

            if (hadEntry)
                done.steps.add ("Apps & features: removed, nothing is installed");

            const auto kept = keptProgram (product);
            platform::Folder maker;

            if (kept == juce::File() || ! openMakerFolder (product, false, maker).ok())
                return done;

            platform::Folder folder;
            if (! platform::openTrustedFolder (maker, product.name, false, folder).ok()
                 || platform::systemFileSystem().kindOf (folder, keptName()) == platform::EntryKind::missing)
                return done;

            // What is left to the restart is carried out by path, as the
            // system's own account: only where nobody else can change a
            // folder on the way.
            const auto why = FileTree::whyOthersMayChangeOnTheWay (fs, kept.getParentDirectory());

            switch (platform::removeKeptProgram (maker, product.name, keptName(), why.isEmpty()))
            {
                case platform::Removal::done:      done.steps.add ("Kept manager: removed"); break;
                case platform::Removal::atRestart: done.steps.add ("Kept manager: " + kept.getFullPathName() + " is removed at the next restart"); break;
                case platform::Removal::refused:   done.steps.add ("Kept manager: " + kept.getFullPathName() + " could not be removed"
                                                                   + (why.isNotEmpty() ? " (" + why + ")" : juce::String())); break;
            }

            return done;
        }
    }

    Registration update (const Product& product, const PerFormat<juce::File>& folders, platform::FileSystem& fs)
    {
        // A newer version's entry and manager are that version's to keep.
        if (const auto registered = platform::uninstallEntryValue (product.code, "DisplayVersion");
            registered.isNotEmpty() && compareVersions (registered, product.version) > 0)
            return { { "Apps & features: left to the newer " + registered + " registered there" }, {} };

        juce::StringArray installed, pending;
        juce::String versionInPlace;
        std::map<juce::String, juce::String> where;
        juce::int64 bytes = 0;
        const auto recorded = recordedFolders (product);

        for (auto format : allFormats)
        {
            const auto& current = folders[format];
            const auto& before = recorded[format];
            const auto found = current != juce::File() ? detectInstallState (current, product.name, product.version, format, platform::readBinaryIn, fs)
                                                       : DetectedInstall();
            const bool inCurrent = found.state != InstallState::NotInstalled;

            // The version that arrives at the restart is not yet the one installed.
            if (found.state == InstallState::RestartNeeded && ! found.removedAtRestart)
            {
                pending.add (formatTable[format].name);
                versionInPlace = found.installedVersion;
            }
            const bool leftBefore = otherFolderHolding (before, current, product.name, product.version, format) != juce::File();

            if (! inCurrent && ! leftBefore)
                continue;

            // A copy left in the folder recorded before stays the one on
            // record, so that the next uninstall still finds it; the current
            // folder is looked in anyway.
            const auto& folder = leftBefore ? before : current;
            const auto item = pluginItemFor (folder, product.name, format);
            installed.add (juce::String (formatTable[format].name) + ": " + item.getFullPathName());
            where[folderValueName (format)] = folder.getFullPathName();
            bytes += sizeOf (item);

            if (inCurrent && leftBefore)
            {
                const auto other = pluginItemFor (current, product.name, format);
                installed.add (juce::String (formatTable[format].name) + ": " + other.getFullPathName());
                bytes += sizeOf (other);
            }
        }

        if (installed.isEmpty())
            return unregister (product, fs);

        Registration done;
        const auto kept = keepManager (product);
        done.steps.add (kept.said);

        // Until then the entry keeps the version in place (the one it
        // recorded, else the one read), and says what waits.
        const auto recordedVersion = platform::uninstallEntryValue (product.code, "DisplayVersion");
        const auto shownVersion = pending.isEmpty() ? product.version : recordedVersion.isNotEmpty() ? recordedVersion
                                                                        : versionInPlace.isNotEmpty() ? versionInPlace : product.version;

        platform::UninstallEntry entry;
        entry.text = {
            { "DisplayName", product.name },
            { "DisplayVersion", shownVersion },
            { "Publisher", product.maker },
            { "InstallDate", juce::Time::getCurrentTime().formatted ("%Y%m%d") },
            { "URLInfoAbout", product.websiteUrl },
            { "HelpLink", product.helpUrl },
            { "InstalledFormats", installed.joinIntoString ("; ") },
        };
        entry.text.insert (where.begin(), where.end());

        if (! pending.isEmpty())
            entry.text[pendingValueName] = product.version + " at the next restart: " + pending.joinIntoString (", ");

        // Only a manager in the administrators-only folder is ever named:
        // a command elsewhere would run whatever a user puts there.
        if (kept.kept)
        {
            const auto manager = keptProgram (product);
            bytes += manager.getSize();
            entry.text["DisplayIcon"] = manager.getFullPathName();
            entry.text["InstallLocation"] = manager.getParentDirectory().getFullPathName();
            entry.text["UninstallString"] = quoted (manager) + " /SILENT /UNINSTALL";
            entry.text["QuietUninstallString"] = quoted (manager) + " /VERYSILENT /UNINSTALL";
            entry.text["ModifyPath"] = quoted (manager);
        }
        else
        {
            done.unlisted = "no manager could be kept to remove it with";
        }

        entry.numbers = { { "NoRepair", 1 }, { "EstimatedSize", (juce::uint32) ((bytes + 1023) / 1024) } };

        if (const auto written = platform::writeUninstallEntry (product.code, entry); ! written.ok())
        {
            done.steps.add ("Apps & features: the entry could not be written (" + written.path + ": " + written.message + ")");
            done.unlisted = "its entry could not be written";
            return done;
        }

        done.steps.add ("Apps & features: " + product.name + " " + shownVersion + " registered"
                        + (pending.isEmpty() ? juce::String() : ", " + product.version + " at the next restart for " + pending.joinIntoString (", "))
                        + (kept.kept ? juce::String() : " without commands, so it is not listed there")
                        + ", with " + installed.joinIntoString ("; "));
        return done;
    }
}

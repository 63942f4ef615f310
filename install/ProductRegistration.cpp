#include "ProductRegistration.h"
#include "FileTree.h"
#include "InstallDetection.h"
#include "../platform/PendingOperations.h"
#include "../platform/TrustedFiles.h"
#include "../platform/UninstallEntry.h"
#include <optional>

namespace ProductRegistration
{
    namespace
    {
        juce::String keptName()
        {
            return "tsr_installer" + platform::ProgramFile::extension();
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

    PerFormat<bool> chosenFormats (const Product& product)
    {
        const auto names = juce::StringArray::fromTokens (platform::uninstallEntryValue (product.code, chosenValueName), ",", {});
        PerFormat<bool> chosen {};

        for (auto format : allFormats)
            chosen[format] = std::any_of (names.begin(), names.end(), [format] (const juce::String& n)
                                          { return n.trim().equalsIgnoreCase (formatTable[format].name); });

        return chosen;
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
        platform::FileResult openMakerFolder (const Product& product, bool create, platform::Folder& maker, platform::Folder& programs,
                                              platform::FileSystem& fs)
        {
            if (auto result = platform::openTrustedBase (platform::programsFolder(), create, programs, fs); ! result.ok())
                return result;

            return platform::openTrustedFolder (programs, product.maker, create, maker, fs);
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
        Kept keepManager (const Product& product, platform::FileSystem& fs)
        {
            const auto kept = keptProgram (product);
            const auto failed = [] (const juce::String& why) { return Kept { false, "Kept manager: none (" + why + ")" }; };

            if (product.program == nullptr)
                return failed ("no program to keep was given");

            if (! product.program->isHeld())
                return failed (product.program->getProblem());

            if (kept == juce::File())
                return failed ("the system names no programs folder");

            platform::Folder programs, maker, folder;

            if (auto result = openMakerFolder (product, true, maker, programs, fs); ! result.ok())
                return failed (result.path + ": " + result.message);

            if (auto result = platform::openTrustedFolder (maker, product.name, true, folder, fs); ! result.ok())
                return failed (result.path + ": " + result.message);

            juce::String said;
            const bool keptBefore = fs.kindOf (folder, keptName()) == platform::EntryKind::file;

            if (product.program->isEntry (folder, keptName()))
            {
                said = "Kept manager: " + kept.getFullPathName() + " is the program running";
            }
            else if (const auto whyNot = product.whyNotWhole ? product.whyNotWhole() : juce::String(); whyNot.isNotEmpty())
            {
                // A program that is not whole never replaces the manager: the
                // one kept before, made from a whole one, stays and is named.
                if (! keptBefore)
                    return failed ("this program is not whole: " + whyNot);

                said = "Kept manager: " + kept.getFullPathName() + " stays as it was, as this program is not whole (" + whyNot + ")";
            }
            else if (auto result = platform::replaceTrustedFile (folder, keptName(), *product.program, fs); result.ok())
            {
                said = "Kept manager: " + kept.getFullPathName() + " written";
            }
            else if (keptBefore && (result.error == platform::FileError::inUse || result.error == platform::FileError::accessDenied))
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
            std::vector<platform::PendingOperation> dropped;
            if (! fs.cancelAtRestart (kept.getParentDirectory(), dropped).ok())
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

            if (hadEntry && ! platform::removeUninstallEntry (product.code, fs))
            {
                done.steps.add ("Apps & features: the entry could not be removed");
                return done;
            }

            if (hadEntry)
                done.steps.add ("Apps & features: removed, nothing is installed");

            const auto kept = keptProgram (product);
            platform::Folder programs, maker;

            if (kept == juce::File() || ! openMakerFolder (product, false, maker, programs, fs).ok())
                return done;

            platform::Folder folder;
            if (! platform::openTrustedFolder (maker, product.name, false, folder, fs).ok()
                 || fs.kindOf (folder, keptName()) == platform::EntryKind::missing)
                return done;

            // What is left to the restart is carried out by path, as the
            // system's own account: only where nobody else can change a
            // folder on the way.
            const auto why = FileTree::whyOthersMayChangeOnTheWay (fs, kept.getParentDirectory());

            const auto makerPath = kept.getParentDirectory().getParentDirectory();
            folder = {};

            switch (platform::removeKeptProgram (maker, product.name, keptName(), why.isEmpty(), fs))
            {
                case platform::Removal::done:
                    done.steps.add ("Kept manager: removed");

                    // The maker's folder goes with its last product.
                    maker = {};
                    if (fs.removeFolder (programs, product.maker).ok())
                        done.steps.add ("Kept manager: " + makerPath.getFullPathName() + " removed, as no other product of its maker is kept there");
                    break;

                case platform::Removal::atRestart:
                    done.steps.add ("Kept manager: " + kept.getFullPathName() + " is removed at the next restart"
                                    + (fs.scheduleAtRestart ({ makerPath, {}, false }).ok() ? ", and " + makerPath.getFullPathName() + " after it when nothing else is in it"
                                                                                     : juce::String()));
                    break;

                case platform::Removal::refused:
                    done.steps.add ("Kept manager: " + kept.getFullPathName() + " could not be removed" + (why.isNotEmpty() ? " (" + why + ")" : juce::String()));
                    break;
            }

            return done;
        }
    }

    Registration update (const Product& product, const PerFormat<juce::File>& folders, const Choice& choice, platform::FileSystem& fs)
    {
        // A newer version's entry and manager are that version's to keep. The
        // version shown may be lower than the installer's that wrote it (a
        // format not yet current), so the writer's own is asked first.
        const auto registered = platform::uninstallEntryValue (product.code, "DisplayVersion");
        const auto writtenBy = platform::uninstallEntryValue (product.code, writerValueName);
        if (const auto newest = writtenBy.isNotEmpty() ? writtenBy : registered; newest.isNotEmpty() && compareVersions (newest, product.version) > 0)
            return { { "Apps & features: left to the newer " + newest + " registered there" }, {} };

        juce::StringArray installed, pending, chosenNames, unseen;
        std::map<juce::String, juce::String> where;
        juce::int64 bytes = 0;
        const auto recorded = recordedFolders (product);

        // What each format holds as the next start leaves it: its version,
        // or none without a whole copy.
        PerFormat<std::optional<juce::String>> holds;
        PerFormat<bool> present {};

        for (auto format : allFormats)
        {
            const auto& current = folders[format];
            const auto& before = recorded[format];
            const auto found = current != juce::File() ? detectInstallState (current, product.name, product.version, format, {}, fs)
                                                       : DetectedInstall();

            // What the restart does counts as done: a copy that arrives then
            // is the product's version, one that goes then is gone.
            const bool arrives = found.state == InstallState::RestartNeeded && ! found.removedAtRestart;
            const bool inCurrent = found.state != InstallState::NotInstalled && ! (found.state == InstallState::RestartNeeded && found.removedAtRestart);

            if (arrives)
                pending.add (formatTable[format].name);

            // A folder that cannot be looked into keeps what the entry
            // recorded of it: its copy may well be there still.
            if (found.unreadable.isNotEmpty())
            {
                unseen.add (found.unreadable);

                if (before != juce::File())
                {
                    present[format] = true;
                    installed.add (juce::String (formatTable[format].name) + ": " + pluginItemFor (before, product.name, format).getFullPathName()
                                   + " (as recorded: " + found.unreadable + ")");
                    where[folderValueName (format)] = before.getFullPathName();
                    continue;
                }
            }

            const bool leftBefore = otherFolderHolding (before, current, product.name, product.version, format) != juce::File();

            if (const auto version = arrives ? product.version : found.installedVersion;
                inCurrent && found.state != InstallState::Damaged && version.isNotEmpty())
                holds[format] = version;

            present[format] = inCurrent || leftBefore;
            if (! present[format])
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

        // A folder that could not be looked into may well hold a copy: the
        // product is never taken off the system's list on that account.
        if (installed.isEmpty() && ! unseen.isEmpty())
            return { { "Apps & features: left as it was, as " + unseen.joinIntoString ("; and ") }, {} };

        if (installed.isEmpty())
            return unregister (product, fs);

        Registration done;
        const auto kept = keepManager (product, fs);
        done.steps.add (kept.said);

        // The formats chosen before (where the entry records none, as an
        // earlier version's does not, every format installed), with this
        // run's choice.
        auto chosen = chosenFormats (product);
        if (std::none_of (chosen.begin(), chosen.end(), [] (bool b) { return b; }))
            chosen = present;

        for (auto format : allFormats)
            if (choice.formats[format])
                chosen[format] = ! choice.uninstall;

        // Current only when every chosen format is; a chosen format without
        // a whole copy keeps the version of the last run that completed.
        // With none chosen any more (an uninstall that left a copy), the
        // copies there are what the version says.
        const auto anyChosen = std::any_of (chosen.begin(), chosen.end(), [] (bool b) { return b; });
        std::optional<juce::String> lowest;
        bool everyChosenWhole = true;

        for (auto format : allFormats)
        {
            if (chosen[format])
                chosenNames.add (formatTable[format].name);

            if (! (anyChosen ? chosen[format] : present[format]))
                continue;

            if (! holds[format])
                everyChosenWhole = false;
            else if (! lowest || compareVersions (*holds[format], *lowest) < 0)
                lowest = holds[format];
        }

        const auto shownVersion = ! everyChosenWhole ? registered
                                : ! lowest || compareVersions (*lowest, product.version) >= 0 ? product.version
                                : *lowest;

        platform::UninstallEntry entry;
        entry.text = {
            { "DisplayName", product.name },
            { "Publisher", product.maker },
            { "InstallDate", juce::Time::getCurrentTime().formatted ("%Y%m%d") },
            { "URLInfoAbout", product.websiteUrl },
            { "HelpLink", product.helpUrl },
            { "InstalledFormats", installed.joinIntoString ("; ") },
        };
        entry.text.insert (where.begin(), where.end());

        if (shownVersion.isNotEmpty())
            entry.text["DisplayVersion"] = shownVersion;

        entry.text[writerValueName] = product.version;

        if (! chosenNames.isEmpty())
            entry.text[chosenValueName] = chosenNames.joinIntoString (", ");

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

        if (const auto written = platform::writeUninstallEntry (product.code, entry, fs); ! written.ok())
        {
            done.steps.add ("Apps & features: the entry could not be written (" + written.path + ": " + written.message + ")");
            done.unlisted = "its entry could not be written";
            return done;
        }

        done.steps.add ("Apps & features: " + product.name + " " + (shownVersion.isNotEmpty() ? shownVersion : juce::String ("with no version"))
                        + " registered" + (shownVersion == product.version || chosenNames.isEmpty() ? juce::String()
                                                                                                    : " (chosen: " + chosenNames.joinIntoString (", ") + ")")
                        + (pending.isEmpty() ? juce::String() : ", " + product.version + " at the next restart for " + pending.joinIntoString (", "))
                        + (kept.kept ? juce::String() : " without commands, so it is not listed there")
                        + ", with " + installed.joinIntoString ("; "));
        return done;
    }
}

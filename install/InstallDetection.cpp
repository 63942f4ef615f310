/*
 * Reads the file system to tell what state a product's plugin item is in for one format.
 * detectInstallState opens the install folder by its path and checks for a pending restart change,
 * which overrides the result. inspectItem walks from that folder to the binary one name at a time
 * through the platform::FileSystem seam, judging each step's kind and reading the image.
 * compareVersions decides when a readable version counts as older. otherCopies applies the same
 * walk to other folders hosts search, and otherCopySentence and installStateText turn the results
 * into text.
 */
#include "InstallDetection.h"
#include "HeldItem.h"

juce::File versionSourceFor (const juce::File& pluginItem, const juce::String& productName, FormatIndex format)
{
    if (! formatTable[format].isBundle)
        return pluginItem;

    // For a bundle the version comes from the binary inside it: binaryFolder, then productName
    // with the item extension.
    return pluginItem.getChildFile (formatTable[format].binaryFolder + productName + formatTable[format].itemExtension);
}

/** The item's binary, reached from the install folder one name at a time:
    Damaged when a step is missing or of the wrong kind, or the binary is not
    a whole image; Installed with no version when a step cannot be judged (a
    link, or what cannot be opened). */
static DetectedInstall inspectItem (platform::FileSystem& fs, const platform::Folder& installFolder, const juce::String& itemName,
                                    const juce::String& productName, FormatIndex format, const BinaryReader& readBinary)
{
    // Damaged is the verdict when something is wrong. Unjudged is Installed with no version, used
    // when a step cannot be looked at.
    const DetectedInstall damaged { InstallState::Damaged, {} }, unjudged { InstallState::Installed, {} };

    // What a name should be, against what it is: a link is not judged.
    const auto check = [&] (const platform::Folder& in, const juce::String& name, platform::EntryKind wanted) -> std::optional<DetectedInstall>
    {
        const auto kind = fs.kindOf (in, name);

        if (kind == wanted)
            return std::nullopt;

        // Any kind other than the wanted one or a link is Damaged, a missing entry included.
        return kind == platform::EntryKind::link ? unjudged : damaged;
    };

    platform::Folder at;
    const platform::Folder* in = &installFolder;
    juce::String binary = itemName;

    if (formatTable[format].isBundle)
    {
        // Empty names are skipped, so a trailing or doubled slash adds no step. With a
        // binaryFolder of "A/B/", the steps are the item, then A, then B.
        for (const auto& name : juce::StringArray::fromTokens (itemName + "/" + formatTable[format].binaryFolder, "/", {}))
        {
            if (name.isEmpty())
                continue;

            if (const auto wrong = check (*in, name, platform::EntryKind::folder))
                return *wrong;

            platform::Folder next;
            // A step already seen to be a folder that still cannot be opened gives no verdict, not
            // Damaged.
            if (! fs.openFolder (*in, name, next).ok())
                return unjudged;

            // `in` points at the last folder opened, and each new one replaces the one before it
            // in `at`.
            at = std::move (next);
            in = &at;
        }

        // Inside a bundle the binary is named productName plus the extension, not after the item
        // itself.
        binary = productName + formatTable[format].itemExtension;
    }

    if (const auto wrong = check (*in, binary, platform::EntryKind::file))
        return *wrong;

    // Through the seam unless a test reads for it.
    const auto reading = readBinary ? readBinary (*in, binary) : platform::readBinaryIn (*in, binary, fs);

    // Only a binary that is not an image is Damaged; an image with an empty version stays
    // Installed.
    if (! reading.isImage)
        return damaged;

    return { InstallState::Installed, reading.version };
}

DetectedInstall detectInstallState (const juce::File& installFolder,
                                    const juce::String& productName,
                                    const juce::String& productVersion,
                                    FormatIndex format,
                                    const BinaryReader& readBinary,
                                    platform::FileSystem& fs)
{
    const auto item = pluginItemFor (installFolder, productName, format);
    // An empty File means the format has no item for this folder, which reads as NotInstalled.
    if (item == juce::File())
        return {};

    platform::Folder folder;

    // A missing install folder is plainly NotInstalled. Any other failure is NotInstalled too, but
    // with the reason recorded in `unreadable`.
    if (const auto opened = fs.openFolder (installFolder, folder); ! opened.ok())
    {
        DetectedInstall unseen;
        if (opened.error != platform::FileError::missing)
            unseen.unreadable = installFolder.getFullPathName() + " could not be looked into: " + opened.message;

        return unseen;
    }

    // Only a missing entry counts as NotInstalled here; a link or a wrong kind goes on to
    // inspectItem, which judges it.
    if (fs.kindOf (folder, item.getFileName()) == platform::EntryKind::missing)
        return {};

    auto found = inspectItem (fs, folder, item.getFileName(), productName, format, readBinary);

    // A pending change is checked after inspection and overrides its state while keeping the
    // version it read.
    if (const auto pending = HeldItem::pendingChangeOf (fs, folder, WorkingItems::ItemNames (item.getFileName())); pending != PendingChange::none)
    {
        found.state = InstallState::RestartNeeded;
        found.removedAtRestart = pending == PendingChange::removal;
        return found;
    }

    if (found.state == InstallState::Installed && found.installedVersion.isNotEmpty()
         && compareVersions (found.installedVersion, productVersion) < 0)
        found.state = InstallState::NeedsUpdate;

    return found;
}

juce::File otherFolderHolding (const juce::File& recorded, const juce::File& inUse,
                               const juce::String& productName, const juce::String& productVersion, FormatIndex format)
{
    // The detection here uses the default binary reader and the system file system.
    if (recorded == juce::File() || recorded == inUse
         || detectInstallState (recorded, productName, productVersion, format).state == InstallState::NotInstalled)
        return {};

    return recorded;
}

std::vector<OtherCopy> otherCopies (const juce::File& installFolder, const juce::File& recorded, const platform::FormatFolders& where,
                                    const juce::String& productName, const juce::String& productVersion, FormatIndex format,
                                    platform::FileSystem& fs)
{
    const auto item = pluginItemFor (installFolder, productName, format);
    // Without an item for the install folder, the name looked for is productName plus the format's
    // extension.
    const auto itemName = item != juce::File() ? item.getFileName() : productName + formatTable[format].itemExtension;
    // ours is -1 when the install folder is not among the folders hosts search.
    const auto ours = where.hostsLook.indexOf (installFolder);
    std::vector<OtherCopy> copies;

    for (int i = 0; i < where.hostsLook.size(); ++i)
    {
        const auto& folder = where.hostsLook.getReference (i);
        if (folder == installFolder || folder == recorded)
            continue;

        platform::Folder opened;
        // A folder that cannot be opened is skipped without a word.
        if (! fs.openFolder (folder, opened).ok())
            continue;

        const auto names = fs.namesIn (opened);
        // Where file names ignore case, an item named in other case is still found, and its actual
        // name is used from here on.
        const auto found = std::find_if (names.begin(), names.end(), [&itemName] (const juce::String& name)
                                         { return juce::File::areFileNamesCaseSensitive() ? name == itemName : name.equalsIgnoreCase (itemName); });
        if (found == names.end())
            continue;

        // A host that takes the first copy found takes this one when it
        // comes before ours in its order, or ours is not in it at all.
        auto detected = inspectItem (fs, opened, *found, productName, format, {});
        // The same NeedsUpdate rule as detectInstallState applies, but no pending restart change
        // is looked for.
        if (detected.state == InstallState::Installed && detected.installedVersion.isNotEmpty()
             && compareVersions (detected.installedVersion, productVersion) < 0)
            detected.state = InstallState::NeedsUpdate;

        // With hostsLook [A, B, C] and the install folder B (ours = 1), a copy in A is loaded
        // first and one in C is not.
        copies.push_back ({ folder, detected, where.firstFoundIsLoaded && (ours < 0 || i < ours) });
    }

    return copies;
}

juce::String otherCopySentence (FormatIndex format, const OtherCopy& copy, const juce::String& folderAsShown)
{
    // "3.1.0.0" reads as "3.1.0", as the product's own versions are written.
    auto version = copy.found.installedVersion;
    if (juce::StringArray::fromTokens (version, ".", {}).size() == 4 && version.endsWith (".0"))
        version = version.dropLastCharacters (2);

    // A damaged copy shows no version, whatever was read.
    const auto what = juce::String (formatTable[format].name) + (copy.found.state == InstallState::Damaged ? " (damaged)"
                                                                 : version.isNotEmpty() ? " " + version : juce::String());
    return what + " is also in " + folderAsShown + (copy.loadedFirst ? ", and hosts load that one first" : "; a host may load either");
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsOf = [] (const juce::String& v) { return juce::StringArray::fromTokens (v, ".", {}); };
    const auto pa = partsOf (a), pb = partsOf (b);
    // At most nine digits keeps getIntValue within an int.
    const auto isNumber = [] (const juce::String& p) { return p.isNotEmpty() && p.length() <= 9 && p.containsOnly ("0123456789"); };

    // Any part that is not a plain number, as in "3.1-beta", sends the whole pair to the natural
    // comparison of the full strings.
    if (! std::all_of (pa.begin(), pa.end(), isNumber) || ! std::all_of (pb.begin(), pb.end(), isNumber))
        return a.compareNatural (b, false);

    // Parts are compared as numbers, so "3.10" ranks above "3.9".
    for (int i = 0; i < std::max (pa.size(), pb.size()); ++i)
    {
        const auto x = pa[i].getIntValue(), y = pb[i].getIntValue();   // a missing part reads as 0
        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

bool isNewerThanCarried (const DetectedInstall& detected, const juce::String& productVersion)
{
    // The comparison is strictly greater, and a copy whose version could not be read is never
    // newer.
    return detected.state == InstallState::Installed && detected.installedVersion.isNotEmpty()
            && compareVersions (detected.installedVersion, productVersion) > 0;
}

juce::String installStateText (const DetectedInstall& detected)
{
    if (detected.state == InstallState::NotInstalled)
        return "NOT INSTALLED";

    if (detected.state == InstallState::Damaged)
        return "DAMAGED";

    if (detected.state == InstallState::RestartNeeded)
        return "RESTART NEEDED";

    // Only Installed and NeedsUpdate reach this point, and they carry the version only when one
    // was read.
    const juce::String prefix = detected.installedVersion.isNotEmpty() ? "v" + detected.installedVersion + " " : juce::String();
    return prefix + (detected.state == InstallState::NeedsUpdate ? "NEEDS UPDATE" : "INSTALLED");
}

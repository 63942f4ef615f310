#pragma once

#include "PluginItems.h"
#include "../platform/Platform.h"
#include <functional>

/** What the main screen shows for one format: whether the carried product is
    on this machine, and whether the copy found is older. Detection only reads
    the file system, and reads it afresh on every call. */
enum class InstallState
{
    NotInstalled,
    Installed,
    NeedsUpdate,
    Damaged,        /**< there, but not whole: the host would fail to load it */
    RestartNeeded   /**< a program holds it: the system puts the new copy in, or removes it, as it next starts */
};

/** What detection found of one format: its state, and the version it read. */
struct DetectedInstall
{
    InstallState state = InstallState::NotInstalled;
    juce::String installedVersion;
    bool removedAtRestart = false;      /**< RestartNeeded: what the restart does is remove it */
    juce::String unreadable {};         /**< why the folder could not be looked into ("<path> could not be looked into: <why>"); empty when it could, or is missing */
};

/** Reads a binary, an entry of an open folder: whether it is an image, and
    its file version. None: platform::readBinaryIn, through the file seam. */
using BinaryReader = std::function<platform::BinaryReading (const platform::Folder&, const juce::String& name)>;

/** The file whose version resource tells the installed version: the inner
    module of a bundle, or the item itself for single-file formats. */
juce::File versionSourceFor (const juce::File& pluginItem, const juce::String& productName, FormatIndex format);

/** What is installed in a format's folder. The folder is opened by its path
    (a link the user made to it is followed); below it nothing is: the item,
    the bundle's folders and the binary are each opened from the one before,
    and a link, a pipe or a device on the way reads as no version. So neither
    the window nor a silent run ever waits on what sits in a shared folder.

    An item that is there but not whole is Damaged: a bundle without its
    binary, a folder where a file belongs or the reverse, or a binary that
    is not a whole image. A readable image without a version is not.
    An item the system finishes at the next restart is RestartNeeded,
    whatever else is true of it. */
DetectedInstall detectInstallState (const juce::File& installFolder,
                                    const juce::String& productName,
                                    const juce::String& productVersion,
                                    FormatIndex format,
                                    const BinaryReader& readBinary = {},
                                    platform::FileSystem& fs = platform::systemFileSystem());

/** The folder a format's item was recorded in, when that is not the folder
    in use and still holds the product's item (a copy a move left, or one the
    settings no longer point at); an empty File otherwise. */
juce::File otherFolderHolding (const juce::File& recorded, const juce::File& inUse,
                               const juce::String& productName, const juce::String& productVersion, FormatIndex format);

/** A copy of the product's item in a folder hosts of its format look in,
    other than the folders a run acts on. */
struct OtherCopy
{
    juce::File folder;
    DetectedInstall found;
    bool loadedFirst = false;   /**< hosts load it before the copy in the install folder */
};

/** Every copy of the product's item in the folders hosts of the format look
    in (`where`), but for those in the install folder and the recorded one,
    which a run deals with itself. Each folder's names are listed once, and
    only a copy found there is read; nothing is opened for writing. */
std::vector<OtherCopy> otherCopies (const juce::File& installFolder, const juce::File& recorded, const platform::FormatFolders& where,
                                    const juce::String& productName, const juce::String& productVersion, FormatIndex format,
                                    platform::FileSystem& = platform::systemFileSystem());

/** What a tile, the log and the finished line say of one: "VST3 3.1.0 is
    also in C:\...\VST3, and hosts load that one first", or "CLAP 3.1.0 is
    also in C:\...\CLAP; a host may load either". */
juce::String otherCopySentence (FormatIndex, const OtherCopy&, const juce::String& folderAsShown);

/** Compares two versions part by part as numbers, a missing part counting as
    0, so that 3.3.0.0 equals 3.3.0; versions that are not all numbers fall
    back to the natural comparison. Negative, zero or positive. */
int compareVersions (const juce::String& a, const juce::String& b);

/** True when the copy found carries a version above the one this installer
    carries: installing would replace it with an older one. */
bool isNewerThanCarried (const DetectedInstall& detected, const juce::String& productVersion);

/** The state line of a format tile: "NOT INSTALLED", "v3.3.0.0 INSTALLED",
    "v3.2.1.0 NEEDS UPDATE", "DAMAGED", "RESTART NEEDED", or "INSTALLED" when
    no version could be read. */
juce::String installStateText (const DetectedInstall& detected);

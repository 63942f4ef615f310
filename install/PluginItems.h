#pragma once

// What a format installs and from what: the product's item in an install
// folder, and the archive of it the program carries. What each format is
// (platform/PluginFormats.h) and where it goes (platform::formatFolders())
// are the platform layer's.

#include <juce_core/juce_core.h>
#include "../platform/PluginFormats.h"

/** The product's name as shown and as its plug-in items are named: the name
    the build gives, with spaces in place of underscores. */
juce::String productDisplayName (const juce::String& literal);

/** A resource compiled into the program: its bytes and their count. */
struct EmbeddedData
{
    const char* data = nullptr;
    int size = 0;
};

/** The zip archive holding a format's plug-in item. */
EmbeddedData archiveFor (FormatIndex format);

/** The file or bundle folder that a format installs: the install folder's child
    named after the product and the format's extension. An install folder that
    is empty or not a full path names no place, and so gives an empty File. */
juce::File pluginItemFor (const juce::File& installFolder, const juce::String& productName, FormatIndex format);

/** True when the item names an existing file or folder. */
bool isPluginItemPresent (const juce::File& item);

/** True when a folder can be used to install into: a full path, never empty. */
bool isUsableInstallFolder (const juce::File& folder);

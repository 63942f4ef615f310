#include "PluginItems.h"
#include "../platform/Platform.h"

juce::String productDisplayName (const juce::String& literal)
{
    return literal.replace ("_", " ");
}

// The archives, pulled in whole by an assembler file that the build generates
// (cmake/EmbeddedArchives.cmake): each is its bytes between two symbols.
extern "C"
{
    extern const char tsr_archive_vst3[], tsr_archive_vst3_end[];
    extern const char tsr_archive_vst2[], tsr_archive_vst2_end[];
    extern const char tsr_archive_clap[], tsr_archive_clap_end[];
    extern const char tsr_archive_aax[],  tsr_archive_aax_end[];
}

EmbeddedData archiveFor (FormatIndex format)
{
    const auto between = [] (const char* begin, const char* end) { return EmbeddedData { begin, (int) (end - begin) }; };

    switch (format)
    {
        case FormatIndex::vst3: return between (tsr_archive_vst3, tsr_archive_vst3_end);
        case FormatIndex::vst2: return between (tsr_archive_vst2, tsr_archive_vst2_end);
        case FormatIndex::clap: return between (tsr_archive_clap, tsr_archive_clap_end);
        case FormatIndex::aax:  return between (tsr_archive_aax,  tsr_archive_aax_end);
    }

    return {};
}

bool isUsableInstallFolder (const juce::File& folder)
{
    // An empty File's child resolves to the root of the file system, so an
    // unset folder must never reach getChildFile.
    return folder != juce::File() && platform::isAbsoluteFolderPath (folder.getFullPathName());
}

juce::File pluginItemFor (const juce::File& installFolder, const juce::String& productName, FormatIndex format)
{
    if (! isUsableInstallFolder (installFolder) || productName.isEmpty())
        return {};

    return installFolder.getChildFile (productName + formatTable[format].itemExtension);
}

bool isPluginItemPresent (const juce::File& item)
{
    return item != juce::File() && item.exists();
}

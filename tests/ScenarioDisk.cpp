/*
 * Builds small zips in a format's real layout around a version-fixture binary, giving runs an
 * older or newer item to work from.
 */
#include "ScenarioDisk.h"

// vst3 and aax get bundle layouts, with a preset added only to vst3 when withPreset is set; every
// other format is one file, the product name plus its item extension.
juce::MemoryBlock smallArchive (FormatIndex format, const char* versionFixtureName, bool withPreset)
{
    const auto binary = readBytes (versionFixture (versionFixtureName));
    std::vector<std::pair<juce::String, std::string>> entries;

    if (format == FormatIndex::vst3)
    {
        entries = { { "Vantorix3.vst3\\Contents\\", {} },
                    { "Vantorix3.vst3\\Contents\\Resources\\moduleinfo.json", "{ \"Name\": \"Vantorix3\" }" },
                    { "Vantorix3.vst3\\Contents\\x86_64-win\\Vantorix3.vst3", binary } };

        if (withPreset)
            entries.push_back ({ "Vantorix3.vst3\\Contents\\Resources\\Presets\\Warm.vst3preset", "preset" });
    }
    else if (format == FormatIndex::aax)
    {
        entries = { { "Vantorix3.aaxplugin\\Contents\\", {} },
                    { "Vantorix3.aaxplugin\\desktop.ini", "[.ShellClassInfo]" },
                    { "Vantorix3.aaxplugin\\Contents\\x64\\Vantorix3.aaxplugin", binary } };
    }
    else
    {
        entries = { { productName + formatTable[format].itemExtension, binary } };
    }

    juce::ZipFile::Builder builder;
    // Names ending in a backslash are folders stored at level 0; files use level 6. The fixed
    // timestamp makes repeated calls produce identical archives.
    for (const auto& [name, bytes] : entries)
        builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), name.endsWithChar ('\\') ? 0 : 6,
                          name, juce::Time (2026, 10, 2, 12, 0));

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

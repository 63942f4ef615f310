#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

//==============================================================================
/** The four plug-in formats, always handled in this order. */
enum class FormatIndex
{
    vst3,
    vst2,
    clap,
    aax
};

constexpr int numFormats = 4;

/** Every format, in order: `for (auto format : allFormats)`. */
inline constexpr std::array<FormatIndex, numFormats> allFormats { FormatIndex::vst3, FormatIndex::vst2,
                                                                  FormatIndex::clap, FormatIndex::aax };

/** One value for each format, indexed by FormatIndex only: a plain number
    cannot index it (there is no at() or operator[] taking one), so no format
    is ever mistaken for another count. Made from none (each value's
    default) or from exactly one value a format, in order. */
template <typename Value>
class PerFormat
{
public:
    constexpr PerFormat() = default;

    template <typename... Values, typename = std::enable_if_t<sizeof... (Values) == numFormats>>
    constexpr PerFormat (Values&&... each) : values { { std::forward<Values> (each)... } } {}

    constexpr Value& operator[] (FormatIndex format)                { return values[(size_t) format]; }
    constexpr const Value& operator[] (FormatIndex format) const    { return values[(size_t) format]; }

    constexpr auto begin() noexcept         { return values.begin(); }
    constexpr auto end() noexcept           { return values.end(); }
    constexpr auto begin() const noexcept   { return values.begin(); }
    constexpr auto end() const noexcept     { return values.end(); }

    void fill (const Value& value)          { values.fill (value); }

    friend bool operator== (const PerFormat& a, const PerFormat& b)  { return a.values == b.values; }
    friend bool operator!= (const PerFormat& a, const PerFormat& b)  { return a.values != b.values; }

private:
    std::array<Value, numFormats> values {};
};

//==============================================================================
/** What a format is. Where its archive lies and where it is installed by
    default are asked of archiveFor() and platform::defaultInstallFolders(). */
struct PluginFormat
{
    /** The format toggle's name; the same word names the format in hints and logs. */
    const char* name;

    /** What follows the product name in the name of the item it installs. */
    const char* itemExtension;

    /** Whether its item is a bundle folder; the others are one file, the binary itself. */
    bool isBundle;

    /** Where a bundle's binary sits inside it, named after the product with the extension. */
    const char* binaryFolder;

    /** The settings-file attribute that holds its install folder. */
    const char* settingsAttribute;

    /** The command line's switch, without its slash, that names its install folder. */
    const char* folderSwitch;
};

inline constexpr PerFormat<PluginFormat> formatTable {
    PluginFormat { "VST3", ".vst3",      true,  "Contents/x86_64-win/", "VST3_Path", "VST3DIR" },
    PluginFormat { "VST2", ".dll",       false, "",                     "VST2_Path", "VST2DIR" },
    PluginFormat { "CLAP", ".clap",      false, "",                     "CLAP_Path", "CLAPDIR" },
    PluginFormat { "AAX",  ".aaxplugin", true,  "Contents/x64/",        "AAX_Path",  "AAXDIR"  },
};

#pragma once

// The words MainComponent's finished screen, its hint line and what a screen
// reader hears share: how a run's end is closed, how lists and folders are
// said and cut to fit. Used only by MainComponent's own files.

#include "MainComponent.h"

namespace FinishedWords
{
    inline const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    /** What the finished screen's hint line and announcement end with: the
        tiles and INSTALL are gone, and the icon leads back to them. */
    inline const juce::String changeMore ("Click the icon to change more.");

    inline const juce::String notListed ("Not listed in Apps & features.");

    /** Why Apps & features cannot list what was installed, as a sentence; empty when it can. */
    inline juce::String unlistedSentence (const InstallRun::Status& status)
    {
        const auto& why = status.registered.unlisted;
        return why.isEmpty() ? juce::String() : "Apps & features cannot list it: " + why + ".";
    }

    /** "VST3", "VST3 and CLAP", "VST3, CLAP and AAX". */
    inline juce::String spokenList (const juce::StringArray& names)
    {
        if (names.size() < 2)
            return names.joinIntoString ({});

        return names.joinIntoString (", ", 0, names.size() - 1) + " and " + names[names.size() - 1];
    }

    /** A folder with the names between its first and its last left out:
        "C:\…\VST3". */
    inline juce::String shortened (const juce::String& folder)
    {
        const auto separator = juce::File::getSeparatorString();
        const auto first = folder.upToFirstOccurrenceOf (separator, true, false);
        const auto last = folder.fromLastOccurrenceOf (separator, true, false);
        return first.length() + last.length() + 1 < folder.length() ? first + ellipsis + last : folder;
    }

    /** A folder cut in the middle to at most `length` characters:
        "/home/ana/Mus…Plugins/VST3". */
    inline juce::String cutInTheMiddle (const juce::String& folder, int length)
    {
        if (folder.length() <= length)
            return folder;

        const auto kept = std::max (2, length - 1);
        const auto head = kept / 2;
        return folder.substring (0, head) + ellipsis + folder.substring (folder.length() - (kept - head));
    }

    /** What the folders have in common, up to a separator: "C:\Program Files\Common Files\". */
    inline juce::String commonStart (const juce::StringArray& folders)
    {
        const auto separator = juce::File::getSeparatorString();
        auto common = folders[0] + separator;

        for (const auto& folder : folders)
            while (common.isNotEmpty() && ! (folder + separator).startsWith (common))
                common = common.dropLastCharacters (1).upToLastOccurrenceOf (separator, true, false);

        return common;
    }
}

#pragma once

// A command line carried out as a deployment tool runs it, with its log.

#include "TestEnvironment.h"
#include "../app/UnattendedRun.h"
#include "../platform/UninstallEntry.h"

inline ExitCode runLogged (const juce::String& text, const juce::File& log, platform::FileSystem& fs = platform::systemFileSystem())
{
    const auto options = parseCommandLine (juce::StringArray::fromTokens (text + " /LOG=\"" + log.getFullPathName() + "\"", true));
    EXPECT_TRUE (options.error.isEmpty()) << options.error;
    RunLog runLog (options);
    return UnattendedRun::runWithoutWindow (options, runLog, fs);
}

/** A value of the product's uninstall entry; "" when it or the entry is missing. */
inline juce::String entryValue (const juce::String& name)
{
    return platform::uninstallEntryValue (UnattendedRun::thisProduct().code, name);
}

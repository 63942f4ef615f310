// The parts of trusted files that are the same on every system.

#include "TrustedFiles.h"
#include "Platform.h"
#include <mutex>

namespace platform
{
    namespace
    {
        std::mutex sourceLock;
        std::function<juce::String (const juce::String&)> nameSource;     // guarded by sourceLock
    }

    juce::String temporaryNameFor (const juce::String& name)
    {
        {
            const std::lock_guard<std::mutex> guard (sourceLock);
            if (nameSource)
                return nameSource (name);
        }

        return "." + name + "." + juce::String::toHexString ((juce::int64) unpredictableNumber()).paddedLeft ('0', 16) + ".tsr-new";
    }

    void setTemporaryNameSource (std::function<juce::String (const juce::String&)> source)
    {
        const std::lock_guard<std::mutex> guard (sourceLock);
        nameSource = std::move (source);
    }
}

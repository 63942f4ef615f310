// The parts of trusted files that are the same on every system.

#include "TrustedFiles.h"
#include "Platform.h"
#include <mutex>

#if JUCE_WINDOWS
 #include <winerror.h>
#else
 #include <cerrno>
#endif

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

    FileResult untrusted (const juce::String& path, const juce::String& why)
    {
       #if JUCE_WINDOWS
        return { FileError::accessDenied, ERROR_ACCESS_DENIED, why, path };
       #else
        return { FileError::accessDenied, EACCES, why, path };
       #endif
    }

    FileResult readNoMoreThan (juce::int64 size, juce::int64 maxBytes, const juce::String& path,
                               const std::function<juce::int64 (char*, size_t, int&)>& readSome, std::string& out)
    {
        if (size > maxBytes)
            return untrusted (path, "it is larger than a settings file can be");

        out.assign ((size_t) size + 1, '\0');
        size_t got = 0;

        for (;;)
        {
            int error = 0;
            const auto n = readSome (out.data() + got, out.size() - got, error);
            if (n < 0)
                return fileResultFor (error, path);

            if (n == 0 || (got += (size_t) n) == out.size())
                break;
        }

        if (got > (size_t) size)
           #if JUCE_WINDOWS
            return fileResultFor (ERROR_FILE_TOO_LARGE, path);
           #else
            return fileResultFor (EFBIG, path);
           #endif

        out.resize (got);
        return {};
    }
}

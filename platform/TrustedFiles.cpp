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

    //==============================================================================
    namespace
    {
        /** Makes a new file beside `name` under a name nobody can know
            beforehand: others may add names to a shared folder, and one of
            theirs is passed over, never removed or used. */
        FileResult createBeside (FileSystem& fs, const Folder& folder, const juce::String& name, NewFile kind,
                                 OpenFile& out, juce::String& temporary)
        {
            return createUnderFreeName (16, [&name] (int) { return temporaryNameFor (name); },
                                        [&] (const juce::String& candidate) { return fs.createFile (folder, candidate, out, kind); },
                                        temporary);
        }

        /** Lets go of a new file that will not take its name. */
        void discard (FileSystem& fs, const Folder& folder, OpenFile& file, const juce::String& temporary)
        {
            std::ignore = fs.close (file);
            std::ignore = fs.removeFile (folder, temporary);
        }

        /** Reads a held program from its start at its own offsets. */
        class ProgramFileStream final : public juce::InputStream
        {
        public:
            explicit ProgramFileStream (const ProgramFile& p) : program (p), total (p.getSize()) {}

            juce::int64 getTotalLength() override       { return total; }
            bool isExhausted() override                 { return ! failed && position >= total; }
            juce::int64 getPosition() override          { return position; }
            bool setPosition (juce::int64 p) override   { position = p; return true; }

            int read (void* destination, int size) override
            {
                const auto got = program.readAt (position, destination, size);
                failed = failed || got < 0;
                position += std::max (got, 0);
                return std::max (got, 0);
            }

        private:
            const ProgramFile& program;
            juce::int64 total, position = 0;
            bool failed = false;
        };
    }

    FileResult replaceTrustedFile (const Folder& folder, const juce::String& name, juce::InputStream& source,
                                   NewFile kind, FileSystem& fs)
    {
        const auto path = folder.pathOf (name);
        if (! isSingleName (name))
            return untrusted (path, "it is not a single name");

        OpenFile file;
        juce::String temporary;
        if (auto created = createBeside (fs, folder, name, kind, file, temporary); ! created.ok())
            return created;

        FileResult result;
        std::vector<char> buffer (1 << 20);

        while (result.ok())
        {
            const auto got = source.read (buffer.data(), (int) buffer.size());
            if (got <= 0)
                break;

            result = fs.write (file, buffer.data(), (size_t) got);
        }

        if (result.ok() && ! source.isExhausted())
            result = { FileError::other, 0, "what was to be written could not be read whole", path };

        if (result.ok())
            result = fs.flush (file);

        if (result.ok())
            result = fs.replace (file, folder, name);

        if (! result.ok())
        {
            discard (fs, folder, file, temporary);
            return result;
        }

        // The new file holds its name, whole. Should the folder's flush fail,
        // a power cut could only bring the old file back, whole too: that is
        // not a failure to report.
        std::ignore = fs.close (file);
        std::ignore = fs.flushFolder (folder);
        return {};
    }

    FileResult replaceTrustedFile (const Folder& folder, const juce::String& name, const ProgramFile& source, FileSystem& fs)
    {
        if (! source.isHeld())
            return { FileError::missing, 0, source.getProblem(), folder.pathOf (name) };

        ProgramFileStream stream (source);
        return replaceTrustedFile (folder, name, stream, NewFile::protectedProgram, fs);
    }

    FileResult createReplacing (const Folder& folder, const juce::String& name, OpenFile& out, FileSystem& fs)
    {
        juce::String temporary;
        if (auto created = createBeside (fs, folder, name, NewFile::plain, out, temporary); ! created.ok())
            return created;

        if (auto replaced = fs.replace (out, folder, name); ! replaced.ok())
        {
            discard (fs, folder, out, temporary);
            return replaced;
        }

        return {};
    }
}

/*
 * Implements every FileSystem override by calling the matching method on the FileSystem held in
 * next. The engine's disk calls go through through(), which tags each with a Call kind and hands
 * it to around() as a closure. Restart scheduling, waiting, holder lookup and the othersMayChange
 * queries skip around() and go straight to next. The only state is the next reference, which every
 * forward reads and nothing changes.
 */
#pragma once

#include "FileSystem.h"

namespace platform
{
    /** A file seam that hands every call on to another (the system's, unless
        given), for wrappers that change or watch a few of them: the tests'
        faults, the benchmarks' timings. Each of the engine's calls passes
        through around() on its way, which by default just makes it; a
        wrapper that only watches overrides that alone, one that changes a
        call overrides that call and makes the rest as they are. */
    class ForwardingFileSystem : public FileSystem
    {
    public:
        // The object is stored by reference, not copied, so the FileSystem passed in must outlive
        // this wrapper.
        explicit ForwardingFileSystem (FileSystem& to = systemFileSystem()) : next (to) {}

    protected:
        /** The engine's calls, by kind. */
        enum class Call { openFolder, createFolder, createFile, openToRead, read, write, flush, close, move, replace, removeFile, removeFolder, flushFolder, kindOf, names };

        /** Makes one call of the engine's; `make` makes it. */
        virtual void around (Call, const std::function<void()>& make)  { make(); }

        // Turns a call that returns a value into the void closure around() takes. Result must be
        // default-constructible and assignable, because the value comes back through the local
        // below.
        template <typename Result, typename Make>
        Result through (Call call, Make&& make)
        {
            // The braces value-initialize the result. If an override of around() never runs make,
            // the caller gets that zeroed or empty Result instead of an indeterminate one.
            Result result {};
            // The closure captures result and the caller's arguments by reference. An override of
            // around() must therefore run make before it returns, and must not keep it for later.
            around (call, [&] { result = make(); });
            return result;
        }

        FileResult openPath (const juce::File& p, Folder& o) override
        {
            // openPath reports Call::openFolder.
            return through<FileResult> (Call::openFolder, [&] { return next.openFolder (p, o); });
        }

        FileResult openChild (const Folder& f, const juce::String& n, Folder& o) override
        {
            // openChild reports the same kind as openPath, so a wrapper that picks calls by kind
            // treats both alike.
            return through<FileResult> (Call::openFolder, [&] { return next.openFolder (f, n, o); });
        }

        FileResult makeFolder (const Folder& f, const juce::String& n, NewEntry k) override
        {
            return through<FileResult> (Call::createFolder, [&] { return next.createFolder (f, n, k); });
        }

        FileResult makeFile (const Folder& f, const juce::String& n, OpenFile& o, NewEntry k) override
        {
            return through<FileResult> (Call::createFile, [&] { return next.createFile (f, n, o, k); });
        }

        FileResult openForReading (const Folder& f, const juce::String& n, OpenFile& o, FileFacts& facts) override
        {
            return through<FileResult> (Call::openToRead, [&] { return next.openToRead (f, n, o, facts); });
        }

        FileResult readSome (OpenFile& o, uint64_t offset, void* into, size_t size, size_t& got) override
        {
            return through<FileResult> (Call::read, [&] { return next.read (o, offset, into, size, got); });
        }

        FileResult writeAll (OpenFile& o, const void* d, size_t n) override
        {
            return through<FileResult> (Call::write, [&] { return next.write (o, d, n); });
        }

        FileResult copyAll (OpenFile& o, std::intptr_t s) override
        {
            // copyAll is reported as Call::write, the same kind as writeAll. A fault or timing
            // keyed on write therefore covers both.
            return through<FileResult> (Call::write, [&] { return next.copyFrom (o, s); });
        }

        FileResult flushFile (OpenFile& o) override
        {
            return through<FileResult> (Call::flush, [&] { return next.flush (o); });
        }

        FileResult closeFile (OpenFile& o) override
        {
            return through<FileResult> (Call::close, [&] { return next.close (o); });
        }

        FileResult rename (const Folder& a, const juce::String& an, const Folder& b, const juce::String& bn) override
        {
            return through<FileResult> (Call::move, [&] { return next.move (a, an, b, bn); });
        }

        FileResult renameOver (OpenFile& o, const Folder& f, const juce::String& n) override
        {
            return through<FileResult> (Call::replace, [&] { return next.replace (o, f, n); });
        }

        FileResult unlinkFile (const Folder& f, const juce::String& n) override
        {
            return through<FileResult> (Call::removeFile, [&] { return next.removeFile (f, n); });
        }

        FileResult unlinkFolder (const Folder& f, const juce::String& n) override
        {
            return through<FileResult> (Call::removeFolder, [&] { return next.removeFolder (f, n); });
        }

        FileResult flushEntries (const Folder& f) override
        {
            return through<FileResult> (Call::flushFolder, [&] { return next.flushFolder (f); });
        }

        EntryKind kindOfEntry (const Folder& f, const juce::String& n) override
        {
            // For EntryKind, a skipped make yields the enum's zero value.
            return through<EntryKind> (Call::kindOf, [&] { return next.kindOf (f, n); });
        }

        std::vector<juce::String> listNames (const Folder& f) override
        {
            // For this vector Result, a skipped make yields an empty list.
            return through<std::vector<juce::String>> (Call::names, [&] { return next.namesIn (f); });
        }

        // What is not one of the engine's disk calls goes on as it is.
        juce::StringArray holdersOf (const juce::String& path) override                 { return next.programsUsing (path); }
        // wait and the restart calls below do not pass through around(), so a wrapper sees them
        // only by overriding each one.
        void wait (int milliseconds, const std::function<bool()>& stop) override       { next.pause (milliseconds, stop); }
        FileResult addAtRestart (const PendingOperation& operation) override            { return next.scheduleAtRestart (operation); }
        std::vector<PendingOperation> listAtRestart() override                           { return next.pendingAtRestart(); }
        FileResult dropAtRestart (const juce::File& path, std::vector<PendingOperation>& cancelled) override
        {
            return next.cancelAtRestart (path, cancelled);
        }
        // othersMayChange and othersMayChangeFile both forward to overloads of whyOthersMayChange,
        // one taking a Folder and one taking an OpenFile.
        juce::String othersMayChange (const Folder& folder) override                    { return next.whyOthersMayChange (folder); }
        juce::String othersMayChangeFile (const OpenFile& file) override                { return next.whyOthersMayChange (file); }
        FileResult openRestartRoom (const Folder& onVolume, bool create, Folder& out) override
        {
            return next.openRestartFolder (onVolume, create, out);
        }

        // Being a reference, next cannot be reseated, and the class cannot be copy-assigned.
        FileSystem& next;
    };
}

// Measures the install engine on the archives this build embeds, through the
// same code the window uses, against baselines run in the same process:
//   - installing all four formats in one run (staging, checks, flushes and
//     swap included), and the same without the flushes, and the four formats
//     installed one after another with nothing inflated ahead, against
//     `unzip -o` of the same archives, a plain ZipFile::uncompressTo of them
//     (zlib's floor), each into a fresh folder, and libdeflate's bare
//     decompression of their entries into memory (no file at all); no
//     baseline flushes anything;
//   - the I/O floor of a durable install: the same inflated entries, already
//     in memory, written into a fresh folder with one fdatasync a file and
//     one fsync a folder, and nothing else;
//   - the CPU floor: the same entries inflated and checked into memory on
//     every core at once, with no order to keep; the install can be no
//     faster than the larger of the two floors;
//   - each piece's CPU time, and how many cores it kept busy on average;
//   - where the install's time goes on its thread: in which file calls, and
//     between them (mostly waiting for inflated bytes);
//   - the memory the install takes above the idle process;
//   - install-state detection of all four formats as one paint does it;
//   - checking every carried archive whole, as a run does before it keeps
//     a manager it did not install every format of;
//   - the longest the message thread is held by a run of the window: its
//     start, and each frame's look at the run with a paint of the screen,
//     painted once before the click as the window has been.
// Prints its figures; it asserts nothing.

#include "../install/Installer.h"
#include "../install/InstallRun.h"
#include "../install/InstallDetection.h"
#include "../install/ProductRegistration.h"
#include "../install/InflateAhead.h"
#include "../install/ArchiveCheck.h"
#include "../platform/ForwardingFileSystem.h"
#include "../install/Staging.h"
#include "../install/ZipDirectory.h"
#include "../pe/PeFileVersion.h"
#include "../ui/MainComponent.h"
#include <Identity.h>
#include <atomic>
#include <thread>
#include <algorithm>
#include <libdeflate.h>
#include <numeric>
#include <random>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>

namespace
{
    int repetitions = 9;     // the first argument sets another count

    constexpr PerFormat<const char*> archiveNames { "vst3.zip", "vst.zip", "clap.zip", "aax.zip" };

    /** The archives the program carries, as files too, for unzip. */
    void writeEmbeddedArchives (const juce::File& folder)
    {
        for (auto format : allFormats)
        {
            const auto archive = archiveFor (format);
            folder.getChildFile (archiveNames[format]).replaceWithData (archive.data, (size_t) archive.size);
        }
    }

    /** The system's file calls with the flushes of files and folders left
        out (what the system hands to the disk in the background while a file
        is written still goes): the engine's cost without waiting for the disk. */
    struct UnflushedFileSystem final : platform::ForwardingFileSystem
    {
    protected:
        platform::FileResult flushFile (platform::OpenFile&) override           { return {}; }
        platform::FileResult flushEntries (const platform::Folder&) override    { return {}; }
    };

    /** The system's file calls, each kind timed on the calling thread: where
        a durable install's time goes between writing, flushing and the rest. */
    struct TimedFileSystem final : platform::ForwardingFileSystem
    {
        explicit TimedFileSystem (platform::FileSystem& timed) : ForwardingFileSystem (timed) {}

        enum Kind { writes, fileFlushes, closes, folderFlushes, makes, renames, other, kinds };
        double spent[kinds] {};

    protected:
        void around (Call call, const std::function<void()>& make) override
        {
            const auto kind = [call]
            {
                switch (call)
                {
                    case Call::write:        return writes;
                    case Call::flush:        return fileFlushes;
                    case Call::close:        return closes;
                    case Call::flushFolder:  return folderFlushes;
                    case Call::createFolder:
                    case Call::createFile:   return makes;
                    case Call::move:
                    case Call::replace:      return renames;
                    case Call::openFolder:
                    case Call::openToRead:
                    case Call::read:
                    case Call::removeFile:
                    case Call::removeFolder:
                    case Call::kindOf:
                    case Call::names:        break;
                }
                return other;
            }();

            const auto start = juce::Time::getMillisecondCounterHiRes();
            make();
            spent[kind] += juce::Time::getMillisecondCounterHiRes() - start;
        }
    };

    /** All four formats installed into `target` as the window and the
        command line install them: one run, its archives inflated ahead
        across the formats. */
    void installAll (const juce::File& target, platform::FileSystem& fs)
    {
        InstallRun::Request request;
        request.productName = "Vantorix3";
        request.productVersion = "3.3.0";
        for (auto format : allFormats)
        {
            request.formats[format] = true;
            request.folders[format] = target.getChildFile (formatTable[format].name);
        }

        InstallRun run (request, {}, fs);
        run.start();
        run.waitUntilFinished();
        for (auto format : allFormats)
            if (! run.status().outcomes[format].succeeded)
                std::printf ("install failed\n");
    }

    /** The same, one format after another with each entry inflated on its
        own, as runs did before they inflated ahead. */
    void installEachAlone (const juce::File& target, platform::FileSystem& fs)
    {
        for (auto format : allFormats)
            if (! installFormat (target.getChildFile (formatTable[format].name), "Vantorix3", format, archiveFor (format), fs).succeeded)
                std::printf ("install failed\n");
    }

    using Work = std::function<void (const juce::File&)>;

    /** Seconds each piece of work took in each round. The rounds take the
        pieces in turn, each in another order: what one leaves behind (freed
        memory, blocks to discard) must not always fall on the same other,
        and the machine's drift (this one shares its host) falls on all
        alike. */
    struct Timings
    {
        std::vector<std::vector<double>> rounds;     // [piece][round]
        std::vector<double> cpu;                     // [piece]: this process's CPU seconds, all rounds

        double median (size_t piece) const
        {
            auto t = rounds[piece];
            std::sort (t.begin(), t.end());
            return t[t.size() / 2];
        }

        /** The median of the two pieces' ratio within each round: steadier
            than the ratio of their medians where the host's load comes and goes. */
        double ratio (size_t piece, size_t to) const
        {
            std::vector<double> r;
            for (size_t i = 0; i < rounds[piece].size(); ++i)
                r.push_back (rounds[piece][i] / rounds[to][i]);
            std::sort (r.begin(), r.end());
            return r[r.size() / 2];
        }
    };

    /** User and system time of every thread of this process so far. */
    double cpuSeconds()
    {
        rusage usage {};
        ::getrusage (RUSAGE_SELF, &usage);
        const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1e6; };
        return seconds (usage.ru_utime) + seconds (usage.ru_stime);
    }

    Timings timeInTurns (const juce::File& scratch, const std::vector<Work>& works)
    {
        Timings timings;
        timings.rounds.resize (works.size());
        timings.cpu.resize (works.size());
        std::vector<size_t> order (works.size());
        std::iota (order.begin(), order.end(), size_t (0));
        std::mt19937 shuffling (1);

        for (int i = 0; i < repetitions; ++i)
        {
            std::shuffle (order.begin(), order.end(), shuffling);

            for (const auto w : order)
            {
                const auto target = scratch.getNonexistentChildFile ("run", {});
                target.createDirectory();
                ::sync();
                const auto cpuStart = cpuSeconds();
                const auto start = juce::Time::getMillisecondCounterHiRes();
                works[w] (target);
                timings.rounds[w].push_back ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
                timings.cpu[w] += cpuSeconds() - cpuStart;
                target.deleteRecursively();

                // Each run starts on a quiet disk: freeing what a durable run
                // wrote (discards, journal commits) would otherwise fall on
                // whichever run comes next.
                ::sync();
                juce::Thread::sleep (50);
            }
        }

        return timings;
    }

    long statusKilobytes (const char* field)
    {
        const auto status = juce::File ("/proc/self/status").loadFileAsString();
        for (const auto& line : juce::StringArray::fromLines (status))
            if (line.startsWith (field))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        return -1;
    }

    /** Counts the bytes a reader takes from a file. */
    struct CountingStream : juce::FileInputStream
    {
        using juce::FileInputStream::FileInputStream;
        int read (void* destination, int size) override
        {
            const auto n = juce::FileInputStream::read (destination, size);
            bytesRead += (size_t) std::max (0, n);
            return n;
        }
        size_t bytesRead = 0;
    };
}

static int measureMemory (const juce::File& scratch)
{
    // The embedded archives are read-only pages of the program file, shared
    // and reclaimable; they are paged in first so that the figure is the
    // install's own memory.
    unsigned sum = 0;
    for (auto format : allFormats)
        for (int i = 0; i < archiveFor (format).size; i += 4096)
            sum += (unsigned char) archiveFor (format).data[i];

    const auto idle = statusKilobytes ("VmRSS");
    juce::File ("/proc/self/clear_refs").replaceWithText ("5");       // the peak starts again from here
    const auto target = scratch.getChildFile ("memory");

    installAll (target, platform::systemFileSystem());

    std::printf ("peak memory above the idle process during the install: %.2f MB (idle %.1f MB with the archives paged in%s)\n",
                 (double) (statusKilobytes ("VmHWM") - idle) / 1024.0, (double) idle / 1024.0, sum == 1 ? " " : "");
    target.deleteRecursively();
    return 0;
}

/** The window's run of all four formats, in this process: the message
    thread's part (the click, then every frame a look at the run and a paint)
    is timed, the rest happens on the run's thread. */
/** Keeping the product's entry and a copy of the manager after a run, against
    one durable copy of the same program made here with the system's copy. */
static void measureRegistration (const juce::File& scratch, const juce::File& installed)
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("tsr_installer");
    const auto home = scratch.getChildFile ("registration");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_DATA_HOME");

    const auto held = platform::ProgramFile::ofFile (program);
    const ProductRegistration::Product product { "Tessarine.Vantorix3", "Tessarine", "Vantorix3", "3.3.0", identity::productPageUrl,
                                                 "mailto:support@tessarine.example", &held, {} };
    const PerFormat<juce::File> folders { installed, installed, installed, installed };
    std::vector<double> kept, copied;

    for (int i = 0; i < repetitions; ++i)
    {
        home.deleteRecursively();
        home.createDirectory();
        ::sync();
        auto start = juce::Time::getMillisecondCounterHiRes();
        ProductRegistration::update (product, folders, { { true, true, true, true }, false });
        kept.push_back (juce::Time::getMillisecondCounterHiRes() - start);

        ::sync();
        start = juce::Time::getMillisecondCounterHiRes();
        const auto copy = home.getChildFile ("copy");
        const auto from = ::open (program.getFullPathName().toRawUTF8(), O_RDONLY);
        const auto to = ::open (copy.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0755);
        while (::copy_file_range (from, nullptr, to, nullptr, 8 << 20, 0) > 0) {}
        ::fdatasync (to);
        ::close (to);
        ::close (from);
        copied.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }

    std::sort (kept.begin(), kept.end());
    std::sort (copied.begin(), copied.end());
    const auto keptFolder = ProductRegistration::keptFolder (product);
    std::printf ("\nthe product's entry and kept manager after a run, median of %d: %.1f ms, against one durable copy of the "
                 "program (%.1f MB): %.1f ms; on disk %.1f MB\n",
                 repetitions, kept[kept.size() / 2], (double) program.getSize() / 1e6, copied[copied.size() / 2],
                 (double) (keptFolder.getChildFile ("tsr_installer").getSize()) / 1e6);
    home.deleteRecursively();
}

static void measureMessageThread (const juce::File& scratch)
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    const auto home = scratch.getChildFile ("home");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_DATA_HOME");
    ::unsetenv ("VST_PATH");

    std::vector<double> longest, whole;
    juce::Image image (juce::Image::ARGB, 600, 600, true);

    for (int i = 0; i < repetitions; ++i)
    {
        home.deleteRecursively();
        home.createDirectory();
        ::sync();

        MainComponent main;
        const auto click = [&main] (const char* name)
        {
            for (auto* child : main.getChildren())
                if (child->getName() == name)
                    main.buttonClicked (dynamic_cast<juce::Button*> (child));
        };

        click ("SELECT_ALL");

        // The window has painted the screen before anyone can click on it.
        {
            juce::Graphics g (image);
            main.paintEntireComponent (g, true);
        }

        const auto timed = [] (const std::function<void()>& work)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            work();
            return juce::Time::getMillisecondCounterHiRes() - start;
        };

        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto held = timed ([&] { click ("INSTALL"); });

        while (main.isRunning())
        {
            held = std::max (held, timed ([&] { main.showRunProgress(); juce::Graphics g (image); main.paintEntireComponent (g, true); }));
            juce::Thread::sleep (16);
        }

        whole.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        longest.push_back (held);
    }

    std::sort (longest.begin(), longest.end());
    std::sort (whole.begin(), whole.end());
    std::printf ("\nthe window's run of all four, median of %d: the message thread held at most %.2f ms at a time "
                 "(worst run %.2f ms), while the run took %.1f ms on its own thread\n",
                 repetitions, longest[longest.size() / 2], longest.back(), whole[whole.size() / 2]);
    home.deleteRecursively();
}

namespace
{
    /** Every file of the four archives, inflated, by its path below its
        format's folder ("VST3/Vantorix3.vst3/Contents/..."). */
    std::vector<std::pair<juce::String, std::vector<uint8_t>>> inflatedEntries()
    {
        std::unique_ptr<libdeflate_decompressor, void (*) (libdeflate_decompressor*)>
            decompressor (libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        std::vector<std::pair<juce::String, std::vector<uint8_t>>> files;

        for (auto format : allFormats)
        {
            const auto archive = archiveFor (format);
            for (const auto& entry : ZipDirectory::read (archive.data, (size_t) archive.size))
            {
                if (entry.name.endsWithChar ('/'))
                    continue;

                std::vector<uint8_t> bytes ((size_t) entry.size);
                const auto* packed = ZipDirectory::packedBytesOf (archive.data, (size_t) archive.size, entry);
                if (entry.method == ZipDirectory::stored)
                    std::memcpy (bytes.data(), packed, bytes.size());
                else if (libdeflate_deflate_decompress (decompressor.get(), packed, (size_t) entry.packedSize, bytes.data(),
                                                        bytes.size(), nullptr) != LIBDEFLATE_SUCCESS)
                    std::printf ("inflate failed\n");

                files.emplace_back (juce::String (formatTable[format].name) + "/" + entry.name, std::move (bytes));
            }
        }

        return files;
    }

    /** Writes the files into `target` as plainly as a durable write can be:
        each file written whole and fdatasync'd, then each folder made fsync'd. */
    void writeDurably (const juce::File& target, const std::vector<std::pair<juce::String, std::vector<uint8_t>>>& files)
    {
        std::vector<juce::File> folders;

        for (const auto& [path, bytes] : files)
        {
            const auto file = target.getChildFile (path);
            for (auto folder = file.getParentDirectory(); folder != target && ! folder.isDirectory(); folder = folder.getParentDirectory())
                folders.push_back (folder);
            file.getParentDirectory().createDirectory();

            const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write (fd, bytes.data(), bytes.size()) != (ssize_t) bytes.size() || ::fdatasync (fd) != 0)
                std::printf ("durable write failed\n");
            if (fd >= 0)
                ::close (fd);
        }

        folders.push_back (target);
        for (const auto& folder : folders)
        {
            const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0 || ::fsync (fd) != 0)
                std::printf ("folder flush failed\n");
            if (fd >= 0)
                ::close (fd);
        }
    }
}

namespace
{
    /** Every deflated entry of the four archives as the pieces that inflate
        alone: its segments, or the whole entry where it has none. */
    std::vector<SegmentInflater::Segment> everySegment()
    {
        std::vector<SegmentInflater::Segment> segments;

        for (auto format : allFormats)
        {
            const auto archive = archiveFor (format);
            for (const auto& entry : ZipDirectory::read (archive.data, (size_t) archive.size))
            {
                if (entry.method != ZipDirectory::deflated)
                    continue;

                const auto* packed = ZipDirectory::packedBytesOf (archive.data, (size_t) archive.size, entry);
                if (entry.segments.empty())
                {
                    segments.push_back ({ packed, (size_t) entry.packedSize, true, (size_t) entry.size });
                    continue;
                }

                const auto pieces = InflateAhead::segmentsOf (packed, entry, Staging::wholeEntryLimit);
                segments.insert (segments.end(), pieces->begin(), pieces->end());
            }
        }

        return segments;
    }

    /** The install's CPU floor: every piece inflated into memory and its
        CRC-32 taken, the pieces shared out among as many threads as there
        are cores, with no file and no order to keep. */
    void inflateOnEveryCore (const std::vector<SegmentInflater::Segment>& segments)
    {
        size_t largest = 0, largestPacked = 0;
        for (const auto& segment : segments)
        {
            largest = std::max (largest, segment.size);
            largestPacked = std::max (largestPacked, segment.packedSize);
        }

        std::atomic<size_t> claimed { 0 };
        std::vector<std::thread> threads;

        for (unsigned t = 0; t < std::max (1u, std::thread::hardware_concurrency()); ++t)
        {
            threads.emplace_back ([&]
            {
                std::unique_ptr<libdeflate_decompressor, void (*) (libdeflate_decompressor*)>
                    decompressor (libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
                std::vector<uint8_t> packed (largestPacked + 2), out (largest);

                for (size_t i; (i = claimed++) < segments.size();)
                {
                    // A segment before the last is closed with an empty final
                    // block, as the install's inflater does.
                    const auto& segment = segments[i];
                    std::memcpy (packed.data(), segment.packed, segment.packedSize);
                    packed[segment.packedSize] = 0x03;
                    packed[segment.packedSize + 1] = 0x00;

                    if (libdeflate_deflate_decompress (decompressor.get(), packed.data(), segment.packedSize + (segment.last ? 0 : 2),
                                                       out.data(), segment.size, nullptr) != LIBDEFLATE_SUCCESS)
                        std::printf ("inflate failed\n");

                    libdeflate_crc32 (0, out.data(), segment.size);
                }
            });
        }

        for (auto& thread : threads)
            thread.join();
    }
}

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "--memory")
        return measureMemory (juce::File (argv[2]));

    if (argc == 2)
        repetitions = std::max (1, juce::String (argv[1]).getIntValue());

    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tsr-bench", {});
    scratch.createDirectory();
    writeEmbeddedArchives (scratch);

    std::printf ("embedded archives:");
    for (auto format : allFormats)
        std::printf (" %.2f MB", (double) archiveFor (format).size / 1e6);
    std::printf ("\n\nall four formats, median of %d runs into a fresh folder (a ratio: the median of the ratios within a round)\n", repetitions);

    const auto view = [] (FormatIndex format) { return archiveFor (format); };
    const auto inflated = inflatedEntries();
    uint64_t inflatedBytes = 0;
    for (const auto& file : inflated)
        inflatedBytes += file.second.size();

    const auto segments = everySegment();

    UnflushedFileSystem unflushed;
    const auto timings = timeInTurns (scratch, {
        [&] (const juce::File& target) { installAll (target, platform::systemFileSystem()); },
        [&] (const juce::File& target) { installAll (target, unflushed); },
        [&] (const juce::File& target) { installEachAlone (target, platform::systemFileSystem()); },
        [&] (const juce::File& target)
        {
            for (auto format : allFormats)
            {
                juce::MemoryInputStream in (archiveFor (format).data, (size_t) archiveFor (format).size, false);
                juce::ZipFile zip (in);
                zip.uncompressTo (target.getChildFile (formatTable[format].name), true);
            }
        },
        [&] (const juce::File&)
        {
            std::unique_ptr<libdeflate_decompressor, void (*) (libdeflate_decompressor*)>
                decompressor (libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
            std::vector<uint8_t> out;

            for (auto format : allFormats)
            {
                const auto archive = archiveFor (format);
                for (const auto& entry : ZipDirectory::read (archive.data, (size_t) archive.size))
                {
                    out.resize (std::max (out.size(), (size_t) entry.size));
                    const auto* packed = ZipDirectory::packedBytesOf (archive.data, (size_t) archive.size, entry);
                    if (entry.method == ZipDirectory::stored)
                        std::memcpy (out.data(), packed, (size_t) entry.size);
                    else if (libdeflate_deflate_decompress (decompressor.get(), packed, (size_t) entry.packedSize, out.data(),
                                                            (size_t) entry.size, nullptr) != LIBDEFLATE_SUCCESS)
                        std::printf ("inflate failed\n");
                }
            }
        },
        [&] (const juce::File& target)
        {
            for (auto* name : archiveNames)
            {
                juce::ChildProcess process;
                process.start (juce::StringArray { "unzip", "-o", "-qq", scratch.getChildFile (name).getFullPathName(),
                                                   "-d", target.getChildFile (name).getFullPathName() });
                process.waitForProcessToFinish (60000);
            }
        },
        [&] (const juce::File& target) { writeDurably (target, inflated); },
        [&] (const juce::File&) { inflateOnEveryCore (segments); } });
    enum Piece : size_t { durableRun, unflushedRun, eachAloneRun, zipFloor, bareInflate, unzipRun, ioFloor, cpuFloor };
    const auto ours = timings.median (durableRun), oursUnflushed = timings.median (unflushedRun), eachAlone = timings.median (eachAloneRun),
               floor = timings.median (zipFloor), bare = timings.median (bareInflate), unzip = timings.median (unzipRun),
               io = timings.median (ioFloor), cpu = timings.median (cpuFloor);

    std::printf ("  one run, durable (flushed before and after each swap)      %7.1f ms   /old floor %.3f   /libdeflate %.2f\n",
                 ours * 1000, ours / floor, ours / bare);
    std::printf ("  one run without the flushes                                %7.1f ms   /old floor %.3f   /libdeflate %.2f\n",
                 oursUnflushed * 1000, oursUnflushed / floor, oursUnflushed / bare);
    std::printf ("  installFormat four times, durable, nothing inflated ahead  %7.1f ms   the run/this %.2f\n",
                 eachAlone * 1000, timings.ratio (durableRun, eachAloneRun));
    std::printf ("  ZipFile::uncompressTo (the old zlib floor, nothing flushed) %6.1f ms\n", floor * 1000);
    std::printf ("  libdeflate alone, every entry into memory (the new floor)  %7.1f ms   on one thread; the install's\n"
                 "                                                                        segments on up to %u here\n",
                 bare * 1000, (unsigned) std::clamp<size_t> (std::thread::hardware_concurrency(), 1, SegmentInflater::maxThreads));
    std::printf ("  unzip -o (nothing flushed)                                 %7.1f ms   ours/unzip %.3f\n", unzip * 1000, ours / unzip);
    std::printf ("  I/O floor: %zu files (%.1f MB) from memory, durable         %7.1f ms   durable install/I/O floor %.2f,\n"
                 "                                                                        unflushed install/I/O floor %.2f\n",
                 inflated.size(), (double) inflatedBytes / 1e6, io * 1000, timings.ratio (durableRun, ioFloor),
                 timings.ratio (unflushedRun, ioFloor));
    std::printf ("  CPU floor: every segment inflated into memory on %u threads %5.1f ms   /I/O floor %.2f, durable install/CPU floor %.2f\n",
                 std::max (1u, std::thread::hardware_concurrency()), cpu * 1000, timings.ratio (cpuFloor, ioFloor),
                 timings.ratio (durableRun, cpuFloor));

    // How busy the cores were: this process's CPU time (its threads only,
    // not the kernel's writeback) against the time the piece took.
    const auto busy = [&] (size_t piece)
    {
        const auto wall = std::accumulate (timings.rounds[piece].begin(), timings.rounds[piece].end(), 0.0);
        return std::make_pair (timings.cpu[piece] * 1000 / repetitions, timings.cpu[piece] / wall);
    };
    std::printf ("  CPU time a run, and cores busy on average: durable install %.1f ms (%.2f), unflushed %.1f ms (%.2f),\n"
                 "    I/O floor %.1f ms (%.2f), CPU floor %.1f ms (%.2f), libdeflate alone %.1f ms (%.2f)\n",
                 busy (durableRun).first, busy (durableRun).second, busy (unflushedRun).first, busy (unflushedRun).second,
                 busy (ioFloor).first, busy (ioFloor).second, busy (cpuFloor).first, busy (cpuFloor).second,
                 busy (bareInflate).first, busy (bareInflate).second);

    // Where the install's time goes on its own thread, with and without the
    // flushes, averaged over as many runs as above.
    for (auto* calls : { &platform::systemFileSystem(), static_cast<platform::FileSystem*> (&unflushed) })
    {
        TimedFileSystem timed (*calls);
        double whole = 0;
        for (int i = 0; i < repetitions; ++i)
        {
            const auto target = scratch.getNonexistentChildFile ("run", {});
            target.createDirectory();
            ::sync();
            juce::Thread::sleep (50);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            installAll (target, timed);
            whole += juce::Time::getMillisecondCounterHiRes() - start;
            target.deleteRecursively();
        }

        const auto mean = [&] (double sum) { return sum / repetitions; };
        double inCalls = 0;
        for (auto spent : timed.spent)
            inCalls += spent;
        std::printf ("  where the %s install's %.1f ms go, mean of %d: writing %.1f, flushing files %.1f, closing %.1f,\n"
                     "    flushing folders %.1f, making entries %.1f, renaming %.1f, other calls %.1f, between calls %.1f\n",
                     calls == &unflushed ? "unflushed" : "durable", mean (whole), repetitions,
                     mean (timed.spent[TimedFileSystem::writes]), mean (timed.spent[TimedFileSystem::fileFlushes]),
                     mean (timed.spent[TimedFileSystem::closes]), mean (timed.spent[TimedFileSystem::folderFlushes]),
                     mean (timed.spent[TimedFileSystem::makes]), mean (timed.spent[TimedFileSystem::renames]),
                     mean (timed.spent[TimedFileSystem::other]), mean (whole - inCalls));
    }

    // Peak memory of one install of all four, in a fresh process that holds
    // the archives as the program holds its embedded ones.
    {
        juce::ChildProcess child;
        child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                         "--memory", scratch.getFullPathName() });
        std::printf ("\n%s", child.readAllProcessOutput().toRawUTF8());
    }

    // Detection of all four formats, as every paint of the main screen runs it.
    const auto installed = scratch.getChildFile ("installed");
    for (auto format : allFormats)
        installFormat (installed, "Vantorix3", format, view (format));

    constexpr int paints = 20000;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int paint = 0; paint < paints; ++paint)
        for (auto format : allFormats)
            detectInstallState (installed, "Vantorix3", "3.3.0", format);
    const auto perCall = (juce::Time::getMillisecondCounterHiRes() - start) * 1000.0 / (paints * numFormats);

    // What one look at each binary reads, counted on a stream of the same file.
    size_t bytesRead = 0;
    int versionReads = 0;
    const BinaryReader counting = [&] (const platform::Folder& folder, const juce::String& name)
    {
        CountingStream stream (folder.getPath().getChildFile (name));
        ++versionReads;
        const auto version = stream.openedOk() ? peFileVersion (stream) : juce::String();
        bytesRead += stream.bytesRead;
        return platform::BinaryReading { true, version };
    };

    for (auto format : allFormats)
        detectInstallState (installed, "Vantorix3", "3.3.0", format, counting);

    const auto binary = versionSourceFor (pluginItemFor (installed, "Vantorix3", FormatIndex::vst3), "Vantorix3", FormatIndex::vst3);
    std::printf ("\ndetection, warm: %.1f us per format, %.0f bytes read per version read (binaries of %.1f MB)\n",
                 perCall, (double) bytesRead / versionReads, (double) binary.getSize() / 1e6);

    // What a run that keeps the manager without having installed every
    // format adds: each archive it did not install checked entry by entry.
    std::vector<double> checks;
    for (int i = 0; i < repetitions; ++i)
    {
        const auto checkStart = juce::Time::getMillisecondCounterHiRes();
        for (auto format : allFormats)
            if (ArchiveCheck::whyNotWhole (archiveFor (format)).isNotEmpty())
                std::printf ("  %s's archive is not whole\n", formatTable[format].name);
        checks.push_back (juce::Time::getMillisecondCounterHiRes() - checkStart);
    }

    std::sort (checks.begin(), checks.end());
    std::printf ("\nchecking every carried archive whole, as before a manager is kept: %.1f ms for all four, median of %d\n",
                 checks[checks.size() / 2], repetitions);

    measureRegistration (scratch, installed);
    measureMessageThread (scratch);

    scratch.deleteRecursively();
    return 0;
}

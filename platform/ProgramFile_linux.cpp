/*
 * Keeps a program file open as a read-only descriptor, so later copies and identity checks reach
 * that one file whatever happens to its path; this is built only when JUCE_WINDOWS is not set.
 * running() opens /proc/self/exe once, in a function-local static, and every caller gets that same
 * object. Moves leave the source invalid, so each descriptor is closed once.
 */
#include "ProgramFile.h"

#if ! JUCE_WINDOWS

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    const ProgramFile& ProgramFile::running()
    {
        // The kernel's link to the file it mapped: opening it reaches that
        // file whatever has been renamed, removed or planted by name since.
        static const ProgramFile program = []
        {
            // O_CLOEXEC keeps the descriptor out of programs this one starts.
            const auto fd = ::open ("/proc/self/exe", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return ProgramFile (invalid, "the running program's file cannot be opened through /proc/self/exe: "
                                                 + juce::String (std::strerror (errno)));

            return ProgramFile (fd, {});
        }();

        return program;
    }

    void ProgramFile::holdRunning()
    {
        // Forces the static in running() to open the file now rather than at first use.
        std::ignore = running();
    }

    ProgramFile ProgramFile::ofFile (const juce::File& file)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        return fd < 0 ? ProgramFile (invalid, file.getFullPathName() + " cannot be opened: " + juce::String (std::strerror (errno)))
                      : ProgramFile (fd, {});
    }

    ProgramFile::~ProgramFile()
    {
        if (handle != invalid)
            ::close ((int) handle);
    }

    ProgramFile::ProgramFile (ProgramFile&& other) noexcept
        : handle (std::exchange (other.handle, invalid)), problem (std::move (other.problem)) {}

    ProgramFile& ProgramFile::operator= (ProgramFile&& other) noexcept
    {
        if (this != &other)
        {
            // The self-check above keeps this from closing the descriptor it is about to keep.
            if (handle != invalid)
                ::close ((int) handle);

            handle = std::exchange (other.handle, invalid);
            problem = std::move (other.problem);
        }

        return *this;
    }

    juce::int64 ProgramFile::getSize() const
    {
        struct stat st;
        // 0 stands both for a failure and for an empty file.
        return isHeld() && ::fstat ((int) handle, &st) == 0 ? (juce::int64) st.st_size : 0;
    }

    bool ProgramFile::isEntry (const Folder& folder, const juce::String& name) const
    {
        struct stat held, entry;
        // With AT_SYMLINK_NOFOLLOW, a link named name has its own inode, even when it leads to
        // this file, so it is not the entry.
        return isHeld() && isSingleName (name) && ::fstat ((int) handle, &held) == 0
                && ::fstatat ((int) folder.getHandle(), name.toRawUTF8(), &entry, AT_SYMLINK_NOFOLLOW) == 0
                && held.st_dev == entry.st_dev && held.st_ino == entry.st_ino;
    }

    juce::String ProgramFile::extension()
    {
        return {};
    }
}

#endif

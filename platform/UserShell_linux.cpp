#include "UserShell.h"
#include "TrustedFiles.h"

#if ! JUCE_WINDOWS

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform
{
    namespace
    {
        /** Where programs are looked for on the user's behalf: the system's
            own folders, never a path taken from root's environment. */
        constexpr const char* systemPath = "/usr/local/bin:/usr/bin:/bin";

        /** The desktop's opener, found in the system's folders. */
        juce::File findOpener()
        {
            for (const auto& folder : juce::StringArray::fromTokens (systemPath, ":", {}))
                if (const auto candidate = juce::File (folder).getChildFile ("xdg-open"); candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                    return candidate;

            return {};
        }

        /** The user who asked for root: sudo and pkexec both say so. */
        std::optional<uid_t> requestingUser()
        {
            for (const auto* name : { "SUDO_UID", "PKEXEC_UID" })
            {
                const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
                if (value.isNotEmpty() && value.containsOnly ("0123456789") && value.getLargeIntValue() > 0)
                    return (uid_t) value.getLargeIntValue();
            }

            return std::nullopt;
        }

        /** A fresh environment for the user, made of their own account and
            what leads to their desktop; nothing else of root's goes across. */
        std::vector<std::string> environmentFor (const struct passwd& account)
        {
            std::vector<std::string> variables {
                std::string ("HOME=") + account.pw_dir,
                std::string ("USER=") + account.pw_name,
                std::string ("LOGNAME=") + account.pw_name,
                std::string ("SHELL=") + (account.pw_shell != nullptr && *account.pw_shell != 0 ? account.pw_shell : "/bin/sh"),
                std::string ("PATH=") + systemPath,
            };

            // The display the window is on, and the language it speaks.
            for (auto** v = environ; *v != nullptr; ++v)
            {
                const std::string variable (*v);
                for (const auto* name : { "DISPLAY=", "WAYLAND_DISPLAY=", "XAUTHORITY=", "LANG=", "LC_" })
                    if (variable.rfind (name, 0) == 0)
                        variables.push_back (variable);
            }

            // The user's own session folder and bus, where the user has one.
            const auto runtime = "/run/user/" + std::to_string (account.pw_uid);
            struct stat st;
            if (::lstat (runtime.c_str(), &st) == 0 && S_ISDIR (st.st_mode) && st.st_uid == account.pw_uid)
            {
                variables.push_back ("XDG_RUNTIME_DIR=" + runtime);
                variables.push_back ("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
            }

            return variables;
        }
    }

    bool runAsRequestingUser (const juce::File& program, const juce::String& argument)
    {
        const auto user = requestingUser();
        const auto* account = user ? ::getpwuid (*user) : nullptr;

        if (account == nullptr || program == juce::File())
            return false;

        // Everything the child needs is made before the fork: after it, in a
        // process of many threads, only the system's own calls are safe.
        const auto group = account->pw_gid;
        const std::string name = account->pw_name;
        const std::string path = program.getFullPathName().toStdString(), text = argument.toStdString();
        auto variables = environmentFor (*account);

        std::vector<char*> envp, argv { const_cast<char*> (path.c_str()), const_cast<char*> (text.c_str()), nullptr };
        for (auto& v : variables)
            envp.push_back (v.data());
        envp.push_back (nullptr);

        std::vector<gid_t> groups (64);
        auto count = (int) groups.size();
        if (::getgrouplist (name.c_str(), group, groups.data(), &count) < 0)
            count = 0;

        const auto openMax = ::sysconf (_SC_OPEN_MAX);
        const auto highest = openMax > 0 ? (int) std::min<long> (openMax, 1 << 20) : 1024;

        // Twice forked, so the child is nobody's here and never waited for.
        const auto child = ::fork();
        if (child < 0)
            return false;

        if (child == 0)
        {
            if (::fork() != 0)
                ::_exit (0);

            // None of this process's descriptors (the framework's message
            // queue among them) reach the user's program, nor root's own
            // standard ones (a log file, a terminal): the user's program
            // gets nothing to read or write there, and a session of its own
            // with no terminal to send signals through.
            const int nothing = ::open ("/dev/null", O_RDWR);
            if (nothing < 0 || ::dup2 (nothing, 0) < 0 || ::dup2 (nothing, 1) < 0 || ::dup2 (nothing, 2) < 0 || ::setsid() < 0)
                ::_exit (127);

            if (::close_range (3, ~0u, 0) != 0)
                for (int fd = 3; fd < highest; ++fd)
                    ::close (fd);

            if (::setgroups ((size_t) count, groups.data()) != 0 || ::setgid (group) != 0 || ::setuid (*user) != 0
                 || ::getuid() != *user || ::geteuid() != *user || ::setuid (0) == 0)
                ::_exit (127);

            ::execve (path.c_str(), argv.data(), envp.data());
            ::_exit (127);
        }

        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    bool openAsUser (const juce::URL& url)
    {
        if (! isElevated())
            return url.launchInDefaultBrowser();

        return runAsRequestingUser (findOpener(), url.toString (true));
    }
}

#endif

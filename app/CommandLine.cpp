/*
 * Turns the arguments the framework split into a CommandLine, and builds the usage text that /?
 * prints. Each argument is either a plain word, checked only in case it is a switch that lost its
 * slash, or a switch matched in a fixed order against the program's own names, the accepted and
 * refused tables, /LOG, /COMPONENTS and the per-format folder switches. Parsing always runs to the
 * end, but only the first problem is kept as the error. commandLineUsageParts holds the usage
 * content, and commandLineUsage lays it out in two columns, using wrapped for the long text.
 */
#include "CommandLine.h"
#include "../platform/Platform.h"
#include <Identity.h>

namespace
{
    /** Why a path switch's value can name no place, for the one line a
        refusal prints; empty when it can. A value that kept a quote was
        almost always cut short by Windows' own rule for a backslash before
        a closing quote, which reads the rest of the line into it. */
    juce::String whyNotAPath (const juce::String& name, const juce::String& value)
    {
        // A quote in a folder's name is allowed on Linux, but on a command
        // line it is a typo everywhere.
        auto why = platform::whyNotAPath (value);
        // The platform's own reason is checked first; a quote is only reported when the platform
        // found nothing wrong.
        if (why.isEmpty() && value.containsChar ('"'))
            why = "it holds a quote";

        if (why.isEmpty())
            return {};

        // For example, name "VST3DIR" and a value holding a quote gives a line like
        // "/VST3DIR=<value>: it holds a quote".
        auto line = "/" + name + "=" + value + ": " + why;
        // The advice is added whenever the value holds a quote, even when the platform gave
        // another reason, because the quote is the likely cause.
        if (value.containsChar ('"'))
            line << ". A backslash before a closing quote makes the quote part of the value: end the folder without "
                    "the backslash (\"C:\\Plugins\\VST3\"), or with two (\"C:\\Plugins\\VST3\\\\\")";

        return line;
    }

    /** Inno Setup's everyday switches that this program takes as they are,
        for the lines administrators already paste; what each means here. */
    struct Accepted
    {
        // Compared with the upper-cased switch name, so each entry must be written in upper case.
        const char* name;
        // May be null: parseCommandLine only matches on name, and the usage text keeps its own
        // wording for these rows.
        const char* meaning;
    };

    constexpr Accepted acceptedAsTheyAre[] = {
        { "SUPPRESSMSGBOXES", "the program shows no message boxes" },
        { "NORESTART", "the program never restarts the machine" },
        { "SP-", "the program asks nothing before it starts" },
        { "NOICONS", "the program makes no shortcuts" },
        { "CLOSEAPPLICATIONS", "the program closes no program: a plug-in a host holds is updated now or at the next restart" },
        { "NOCLOSEAPPLICATIONS", nullptr },
        { "FORCECLOSEAPPLICATIONS", nullptr },
        { "RESTARTAPPLICATIONS", nullptr },
        { "NORESTARTAPPLICATIONS", nullptr },
        { "ALLUSERS", "the product installs for all users only" },
    };

    /** Switches of other installers that mean nothing here, refused with
        what to use instead. */
    struct Refused
    {
        const char* name;
        const char* instead;
    };

    // Any match is refused, with or without a value. For example, "/DIR=C:\x" gives "/DIR is not
    // taken here: folders are per format: ...".
    constexpr Refused refusedWithAdvice[] = {
        { "DIR", "folders are per format: /VST3DIR=, /VST2DIR=, /CLAPDIR= and /AAXDIR=" },
        { "CURRENTUSER", "this product installs for all users only" },
        { "S", "use /VERYSILENT" },
        { "QUIET", "use /VERYSILENT" },
        { "QN", "use /VERYSILENT" },
        { "TASKS", "this installer has no tasks: /COMPONENTS= chooses the formats" },
        { "LOADINF", "no settings are read from a file given here: the shared settings file keeps the folders, and /VST3DIR= and the like set them" },
        { "SAVEINF", "no settings are saved to a file given here: the shared settings file keeps the folders" },
    };

    /** Every switch name this program knows, to tell a switch whose slash
        was forgotten from an ordinary word. */
    bool isSwitchName (const juce::String& name)
    {
        // Upper case, because callers upper-case the word before looking it up.
        static const juce::StringArray own { "VERYSILENT", "SILENT", "UNINSTALL", "FORCE", "NOCANCEL", "?", "HELP", "LOG", "COMPONENTS" };

        // Also counts the folder switches and both tables, so "silent" and "vst3dir=C:\x" are both
        // caught as switches missing their slash.
        return own.contains (name)
                || std::any_of (allFormats.begin(), allFormats.end(), [&] (FormatIndex f) { return name == formatTable[f].folderSwitch; })
                || std::any_of (std::begin (acceptedAsTheyAre), std::end (acceptedAsTheyAre), [&] (const Accepted& a) { return name == a.name; })
                || std::any_of (std::begin (refusedWithAdvice), std::end (refusedWithAdvice), [&] (const Refused& r) { return name == r.name; });
    }

    // Removes one pair of surrounding quotes after trimming: "\"a\"" becomes "a". A lone quote
    // (length 1) and any inner quote are left in place, so whyNotAPath can report them.
    juce::String unquoted (juce::String value)
    {
        value = value.trim();
        return value.length() >= 2 && value.startsWithChar ('"') && value.endsWithChar ('"')
                ? value.substring (1, value.length() - 1) : value;
    }
}

bool CommandLine::asksForWork() const noexcept
{
    // False only for the plain window with none of these set. Help mode counts as work here too.
    return mode != Mode::window || formatsGiven || uninstall || force || log
            || std::any_of (folders.begin(), folders.end(), [] (const juce::String& f) { return f.isNotEmpty(); });
}

CommandLine parseCommandLine (const juce::StringArray& arguments)
{
    CommandLine options;
    // Joined with single spaces, so the original quoting is lost; this string is only meant for
    // the log.
    options.arguments = arguments.joinIntoString (" ");

    // Keeps only the first failure; later switches are still read and still set their fields.
    const auto fail = [&options] (const juce::String& why)
    {
        if (options.error.isEmpty())
            options.error = why;
    };

    for (const auto& argument : arguments)
    {
        // A dash starts a switch just as a slash does, so "-SILENT" equals "/SILENT".
        if (! argument.startsWithChar ('/') && ! argument.startsWithChar ('-'))
        {
            // A word of no switch is ignored; one that names a switch lost
            // its slash, and the run it was meant for would wait on a window.
            if (const auto name = argument.upToFirstOccurrenceOf ("=", false, false).trim().toUpperCase(); isSwitchName (name))
                fail ("unknown word " + argument.quoted() + ": a switch starts with a slash, /" + argument + "; /? lists them");

            continue;
        }

        // Split at the first "=": "/VST3DIR=C:\a=b" gives the name VST3DIR and the value "C:\a=b".
        // The name is not trimmed, unlike the plain-word check above.
        const auto body = argument.substring (1);
        // True even when nothing follows the "=", so "/SILENT=" fails with "takes no value".
        const bool hasValue = body.containsChar ('=');
        const auto name = body.upToFirstOccurrenceOf ("=", false, false).toUpperCase();
        const auto value = unquoted (body.fromFirstOccurrenceOf ("=", false, false));

        const auto flag = [&] (auto&& set)
        {
            if (hasValue)
                fail ("/" + name + " takes no value");
            else
                set();
        };

        // "/VST3DIR", "/VST3DIR=" and "/VST3DIR=\"\"" all fail here, because unquoted leaves an
        // empty value in each case.
        const auto needsValue = [&]
        {
            if (value.isEmpty())
                fail ("/" + name + " needs a value: /" + name + "=...");
            return value.isNotEmpty();
        };

        const auto accepted = std::find_if (std::begin (acceptedAsTheyAre), std::end (acceptedAsTheyAre), [&] (const Accepted& a) { return name == a.name; });
        const auto refused = std::find_if (std::begin (refusedWithAdvice), std::end (refusedWithAdvice), [&] (const Refused& r) { return name == r.name; });

        // The order of the switches matters. /VERYSILENT overrides any mode, while /SILENT only
        // replaces the window mode, so the two together give verySilent in either order. /? and
        // /VERYSILENT together: whichever comes last wins.
        if (name == "VERYSILENT")           flag ([&] { options.mode = CommandLine::Mode::verySilent; });
        else if (name == "SILENT")          flag ([&] { if (options.mode == CommandLine::Mode::window) options.mode = CommandLine::Mode::silent; });
        else if (accepted != std::end (acceptedAsTheyAre))  flag ([] {});
        else if (refused != std::end (refusedWithAdvice))   fail ("/" + name + " is not taken here: " + refused->instead);
        else if (name == "NOCANCEL")        flag ([&] { options.noCancel = true; });
        else if (name == "UNINSTALL")       flag ([&] { options.uninstall = true; });
        else if (name == "FORCE")           flag ([&] { options.force = true; });
        else if (name == "?" || name == "HELP")  flag ([&] { options.mode = CommandLine::Mode::help; });
        else if (name == "LOG")
        {
            // Asks for the log whether or not a file is named; with no value, logFile stays empty.
            options.log = true;

            // A relative name is resolved against the working directory: "/LOG=run.log" started in
            // C:\Temp gives C:\Temp\run.log.
            if (hasValue)
            {
                // A name alone, as other installers take it, is in the folder
                // the program was started in.
                const auto path = platform::isAbsoluteFolderPath (value) || value.isEmpty()
                                    ? value : juce::File::getCurrentWorkingDirectory().getChildFile (value).getFullPathName();

                // Checked again after resolving, then put through the same path checks as a folder
                // switch.
                if (! platform::isAbsoluteFolderPath (path))
                    fail ("/LOG= needs a file's name or full path, not " + value.quoted());
                else if (const auto why = whyNotAPath (name, path); why.isNotEmpty())
                    fail (why);
                else
                    options.logFile = juce::File (path);
            }
        }
        else if (name == "COMPONENTS")
        {
            if (! needsValue())
                continue;

            // Clears every format and marks the list as given before any word is read, so a later
            // /COMPONENTS replaces an earlier one completely.
            options.formats.fill (false);
            options.formatsGiven = true;

            // "vst3, ,CLAP" gives "vst3" and "CLAP". "/COMPONENTS=," passes needsValue but leaves
            // no words, which fails below.
            auto words = juce::StringArray::fromTokens (value, ",", {});
            words.trim();
            words.removeEmptyStrings();

            if (words.isEmpty())
                fail ("/COMPONENTS needs a value: /COMPONENTS=...");

            for (const auto& wanted : words)
            {
                // Matched against formatTable names, ignoring case.
                const auto found = std::find_if (allFormats.begin(), allFormats.end(),
                                                 [&] (FormatIndex f) { return wanted.equalsIgnoreCase (formatTable[f].name); });
                // An unknown word sets the error but does not stop the known words from being
                // marked.
                if (found == allFormats.end())
                    fail ("unknown format " + wanted.quoted() + " in /COMPONENTS: the formats are vst3, vst2, clap and aax");
                else
                    options.formats[*found] = true;
            }
        }
        else if (const auto folder = std::find_if (allFormats.begin(), allFormats.end(), [&] (FormatIndex f) { return name == formatTable[f].folderSwitch; });
                 folder != allFormats.end())
        {
            // A later switch for the same format overwrites the earlier folder.
            if (! needsValue())
                continue;

            // The same rule as for the settings file: a full path, and on
            // Windows never the device namespace.
            if (! platform::isAbsoluteFolderPath (value))
                fail ("/" + name + " needs a full path to a folder, not " + value.quoted());
            else if (const auto why = whyNotAPath (name, value); why.isNotEmpty())
                fail (why);
            else
                options.folders[*folder] = juce::File (value).getFullPathName();
        }
        else
        {
            // Reached by any slash or dash argument not matched above, for example "/VERYSILENT2".
            fail ("unknown switch " + argument.quoted() + "; /? lists them");
        }
    }

    return options;
}

Usage commandLineUsageParts()
{
    Usage usage;
    usage.heading = juce::String (identity::applicationName) + " " + identity::applicationVersion + ": installs "
                    + productDisplayName (identity::productNameLiteral) + " " + identity::productVersion + ".";
    usage.lines = {
        { { "/VERYSILENT" },                "no window: install, then exit with a code" },
        { { "/SILENT" },                    "the window shows the run and closes by itself" },
        { { "/COMPONENTS=a,b" },            "the formats to act on: vst3, vst2, clap, aax (default: the ones installed, all four when none is)" },
        { { "/VST3DIR=folder", "/VST2DIR=folder", "/CLAPDIR=folder", "/AAXDIR=folder" },
                                            "a format's folder (a full path), kept in the shared settings as the settings panel keeps "
                                            "a choice; a copy installed elsewhere before is moved there" },
        { { "/UNINSTALL" },                 "remove the chosen formats instead, wherever they were installed" },
        { { "/FORCE" },                     "also replace a newer installed copy (kept otherwise)" },
        { { "/LOG", "/LOG=\"file\"" },      "write a log (default: a dated file in the temporary folder, named on the console; "
                                            "a name alone is in the folder the program was started in)" },
        { { "/NOCANCEL" },                  "with /SILENT, the window cannot be closed during the run" },
        { { "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/NOICONS" }, "accepted; the program needs none of them" },
        { { "/CLOSEAPPLICATIONS", "/NOCLOSEAPPLICATIONS", "/FORCECLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS", "/NORESTARTAPPLICATIONS" },
                                            "accepted; the program closes no program: a plug-in a host holds is updated now or at the next restart" },
        { { "/ALLUSERS" },                  "accepted: the product installs for all users only" },
        { { "/DIR=", "/CURRENTUSER", "/S", "/QUIET", "/QN", "/TASKS=", "/LOADINF=", "/SAVEINF=" },
                                            "refused, each with what to use instead" },
        { { "/?", "/HELP" },                "this text" },
    };
    // The numbers here repeat the ExitCode values as plain text, so a change to an exit code must
    // also be made here.
    usage.exitCodes = "Exit codes: 0 done (installed, kept newer, or removed); 3010 done, and a format finishes at the next restart; "
                      "1639 invalid parameters, or a window nobody can see; 1618 another installer is working on the product; "
                      "1602 stopped before a chosen format was done; 32 a file is in use; 112 the disk is full; 5 no permission; "
                      "1392 the installer's copy is damaged; 1603 any other failure. With several formats failing, the first of "
                      "VST3, VST2, CLAP, AAX decides; a failure goes before 3010.";
    return usage;
}

namespace
{
    /** Words of a text in lines of at most `width` characters (a longer word keeps its own line). */
    juce::StringArray wrapped (const juce::String& text, int width)
    {
        // Greedy packing with width 10: "aa bbb cccc" gives "aa bbb" (6 characters), then "cccc",
        // because 6 + 1 + 4 = 11 is more than 10.
        juce::StringArray lines;
        juce::String line;

        for (const auto& word : juce::StringArray::fromTokens (text, " ", {}))
        {
            // The isNotEmpty guard puts a word longer than the width on its own line instead of
            // emitting an empty line.
            if (line.isNotEmpty() && line.length() + 1 + word.length() > width)
            {
                lines.add (line);
                line.clear();
            }

            line << (line.isEmpty() ? juce::String() : juce::String (" ")) << word;
        }

        if (line.isNotEmpty())
            lines.add (line);

        return lines;
    }
}

juce::String commandLineUsage()
{
    constexpr int lineWidth = 79, indent = 2, gap = 2;
    const auto usage = commandLineUsageParts();

    // The widest switch across every row sets one column for all the meanings, so they line up
    // down the whole text.
    int switchWidth = 0;
    for (const auto& line : usage.lines)
        for (const auto& name : line.switches)
            switchWidth = std::max (switchWidth, name.length());

    // "/FORCECLOSEAPPLICATIONS" is 23 characters, so the column is 2 + 23 + 2 = 27, leaving 52
    // characters for each meaning.
    const auto column = indent + switchWidth + gap;
    juce::String text = usage.heading + "\n\n";

    for (const auto& line : usage.lines)
    {
        const auto meaning = wrapped (line.meaning, lineWidth - column);

        // Takes as many rows as the longer of the two cells; StringArray's operator[] returns an
        // empty string past the end, so a shorter cell is left blank.
        for (int row = 0; row < std::max (line.switches.size(), meaning.size()); ++row)
            text << ((juce::String::repeatedString (" ", indent) + line.switches[row]).paddedRight (' ', column) + meaning[row]).trimEnd() << "\n";
    }

    // The exit-code paragraph is wrapped at the full line width, with no columns.
    return text + "\n" + wrapped (usage.exitCodes, lineWidth).joinIntoString ("\n") + "\n";
}

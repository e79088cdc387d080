// What ravlo prints of its own, byte for byte, as the black-box tests of
// every system expect it (each "\n" as the system's text mode writes it).
#pragma once

#include <string>

namespace expected_texts {

// The help and the usage errors both start from or end with this text, so a change here changes
// what the tests expect of all of them. The two literals join into one array with a single closing
// null.
inline constexpr char USAGE[] =
    "Usage: ravlo program_name [program params]\n"
    "    Launch a process in background.\n";

// The help: the usage text, then the options; "/?" is listed where the
// system reads it (Windows).
inline std::string Help(bool slashOptions) {
    // The usage text becomes a std::string first, because two character arrays can't be added with
    // +. The neighbouring literals after it are joined by the compiler into one piece. The choice
    // between the two help lines needs its parentheses, since + binds tighter than ?:. Both
    // variants pad the option names to the same column, so "/?" takes the place of blanks and the
    // descriptions stay aligned.
    return std::string(USAGE) +
           "       ravlo --stop FILE | --status FILE\n"
           "    Stop, or tell the state of, the program that --pid-file FILE recorded.\n"
           "       ravlo --logon NAME [options] program_name [program params]\n"
           "       ravlo --no-logon NAME | --logons\n"
           "    Start it at each logon, from an entry NAME; remove or list the entries.\n"
           "Options, before program_name:\n"
           "  --output FILE     append the program's output and errors to FILE\n"
           "  --error FILE      append the program's errors to FILE instead\n"
           "  --chdir DIR       start in DIR; FILE and ./program_name are taken from there\n"
           "  --pid-file FILE   keep the PID in FILE; start nothing while it runs\n"
           "  --wait SECONDS    wait up to SECONDS (1-3600) for the program to end, and say\n"
           "                    how it ended; exit status 0 if it runs on or ended well,\n"
           "                    1 if it did not start, ended with a fault or was not\n"
           "                    ready, 2 for a mistake in the line\n"
           "  --ready CONDITION with --wait: started once tcp:PORT, tcp:HOST:PORT accepts\n"
           "                    connections, file:PATH is written or text:TEXT is in the\n"
           "                    --output since the start\n"
           "  --stop FILE       ask the program FILE records, and all it started, to end;\n"
           "                    end it by force after the grace period; remove FILE;\n"
           "                    exit status 0 once nothing of it runs, 1 if not,\n"
           "                    2 for a mistake in the line\n"
           "  --status FILE     tell whether the program FILE records runs; exit status\n"
           "                    0 if so, 1 if it ended and left FILE, 3 if not, 4 if unknown\n"
           "                    or for a mistake in the line\n"
           "  --grace SECONDS   how long --stop waits before it forces (default 10)\n"
           "  --logon NAME      start nothing: write the entry NAME that runs this start at\n"
           "                    each logon (--pid-file needed); exit status 0 if written,\n"
           "                    1 if a place could not be, 2 for a mistake in the line\n"
           "  --no-logon NAME   remove the entry NAME; exit status 1 if there is none\n"
           "  --logons          list the entries and what each runs\n"
           "  --report FILE     append ravlo's own report to FILE instead of printing it\n"
           "  --hidden-console  Windows: a console with no window (ignored elsewhere)\n" +
           (slashOptions ? "  -h, --help, /?    print this help\n"
                         : "  -h, --help        print this help\n") +
           "  --version         print the version\n"
           "  --                end the options: the next argument is program_name\n";
}

// The usage text after the line that says what was wrong with the options.
inline std::string UsageAfter(const std::string& problem) { return problem + "\n" + USAGE; }
// Has to stand below UsageAfter, which builds it when the test program starts, not at compile
// time. It holds three lines: the problem, then the two of the usage text. Being inline, it is one
// object however many test files include this header.
inline const std::string NO_PROGRAM = UsageAfter("No program_name after the options");

// RAVLO_VERSION has to be a macro that expands to a string literal, as only literals join this
// way. The blank before it matters too: without it the compiler would read the name as a suffix of
// "ravlo ".
inline constexpr char VERSION[] = "ravlo " RAVLO_VERSION "\n";

}  // namespace expected_texts

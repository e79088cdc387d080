/*
 * Turns the argument vector into one Invocation in two passes over the same words. The first pass,
 * ReadArguments, collects the setting, checks the values and returns at the program name or at the
 * first fault, which Misused words. Combinations of options are judged at the program name or at
 * the end of the line, because the options may come in any order. The second pass,
 * ReadAskedAction, ignores faults and notes which action the line was after and whether it waits.
 * UsageErrorStatus needs those two notes, since a fault may have stopped the first pass before it
 * met --stop or --wait.
 */
#include "invocation.h"

#include "logon_entry.h"

#include <string_view>
#include <utility>

namespace {

// The setting that an option with a value sets, or none for any other argument.
std::optional<std::string> StartSetting::*ValuedOption(std::string_view name) {
    if (name == "--output") {
        return &StartSetting::outputFile;
    }
    if (name == "--error") {
        return &StartSetting::errorFile;
    }
    if (name == "--chdir") {
        return &StartSetting::folder;
    }
    // All three write the same field, so the last one on the line decides the file: "--pid-file a
    // --stop b" stops what b records.
    if (name == "--pid-file" || name == "--stop" || name == "--status") {
        return &StartSetting::pidFile;
    }
    if (name == "--report") {
        return &StartSetting::reportFile;
    }
    // A null member pointer tests false, which is how callers tell that no field takes the value;
    // it must not be applied to a setting.
    return nullptr;
}

// The options with a value that the start setting does not hold.
bool IsValuedOutsideSetting(std::string_view name) {
    // ReadArguments handles each of these by name before it uses the member pointer. A new name
    // added here needs its own branch there, or its value is read as a grace.
    return name == "--grace" || name == "--wait" || name == "--ready" || name == "--logon" ||
           name == "--no-logon";
}

// Whether an argument is one of ravlo's own options, as a whole.
bool IsOwnOption(std::string_view argument, bool slashOptions) {
    // Whole words alone match: "--error" does, "--error=log" does not. So after a bare "--output",
    // "--error" means that the value was left out, while "--error=log" is taken as the value.
    return ValuedOption(argument) != nullptr || IsValuedOutsideSetting(argument) ||
           argument == "--hidden-console" || argument == "--logons" || argument == "--help" ||
           argument == "-h" || argument == "--version" || argument == "--" ||
           (slashOptions && argument == "/?");
}

// The two failures are kept apart because a bad grace has a different message for each; --wait
// answers both with one.
enum class Seconds { Read, NotWhole, TooMany };

// A whole number of seconds, as digits alone, up to the longest grace.
Seconds ReadSeconds(std::string_view text, unsigned& seconds,
                    unsigned longest = LONGEST_GRACE_SECONDS) {
    // The empty text needs its own test, since a search for a non-digit finds nothing in it
    // either. Signs, spaces and fractions fail here too.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return Seconds::NotWhole;
    }
    // The value is at most longest before each multiplication, so the next step fits easily in the
    // wider type. With longest 3600, "3601" goes 3, 36, 360, 3601 and is refused at the last
    // digit, however many more would follow.
    unsigned long long value = 0;
    for (const char digit : text) {
        value = value * 10 + static_cast<unsigned long long>(digit - '0');
        if (value > longest) {
            return Seconds::TooMany;  // before the number can wrap round
        }
    }
    // Written on success alone, so a refused text leaves the caller's number as it was. Leading
    // zeros are accepted: "007" gives 7.
    seconds = static_cast<unsigned>(value);
    return Seconds::Read;
}

// The option as it was given, with its value where it came as the next
// argument.
std::string AsGiven(const char* const* argumentVector, int option) {
    // Without "=" the next argument is read unchecked, so the index must be that of an option
    // whose value has already been found.
    const std::string given = argumentVector[option];
    return given.find('=') != std::string::npos ? given : given + " " + argumentVector[option + 1];
}

// A program index of 0 stands for no program name, as entry 0 of the vector is ravlo's own.
Invocation Asking(Request request, int programIndex = 0, StartSetting setting = {},
                  unsigned graceSeconds = DEFAULT_GRACE_SECONDS) {
    Invocation invocation;
    invocation.request = request;
    invocation.programIndex = programIndex;
    invocation.setting = std::move(setting);
    invocation.graceSeconds = graceSeconds;
    return invocation;
}

// A usage error: what is wrong, worded, with the argument it is about.
Invocation Misused(Request request, int index, const char* const* argumentVector) {
    // The setting read so far is not carried over: a usage error holds the defaults, the index and
    // the wording.
    Invocation invocation = Asking(request, index);
    // Index 0 comes with MissingProgram, which has no argument to point at.
    const std::string argument = index > 0 ? argumentVector[index] : "";
    switch (request) {
        case Request::ProgramAfterStop:
            invocation.problem =
                "--stop and --status start nothing; no program_name goes after them: " + argument;
            break;
        case Request::GraceWithoutStop:
            invocation.problem =
                "--grace goes with --stop alone: " + AsGiven(argumentVector, index);
            break;
        case Request::StopAndStatus:
            invocation.problem = "--stop and --status do not go together: " + argument;
            break;
        case Request::BadGrace:
            invocation.problem = "Not a whole number of seconds: " + AsGiven(argumentVector, index);
            break;
        case Request::GraceTooLong:
            invocation.problem = "More seconds than the longest grace, " +
                                 std::to_string(LONGEST_GRACE_SECONDS) + ": " +
                                 AsGiven(argumentVector, index);
            break;
        case Request::UnknownOption:
            invocation.problem = "Unknown option: " + argument;
            break;
        case Request::MissingValue:
            invocation.problem = "No value after " + argument;
            break;
        case Request::BadWait:
            invocation.problem = "--wait takes a whole number of seconds, 1 to " +
                                 std::to_string(LONGEST_WAIT_SECONDS) + ": " +
                                 AsGiven(argumentVector, index);
            break;
        case Request::BadReady:
            invocation.problem = "--ready takes tcp:PORT, tcp:HOST:PORT, file:PATH or text:TEXT: " +
                                 AsGiven(argumentVector, index);
            break;
        case Request::ReadyWithoutWait:
            invocation.problem =
                "--ready goes with --wait, which bounds it: " + AsGiven(argumentVector, index);
            break;
        case Request::TextWithoutOutput:
            invocation.problem =
                "--ready text: looks in the program's --output, which the line "
                "does not give: " +
                AsGiven(argumentVector, index);
            break;
        case Request::BadLogonName:
            // The cut at "=" leaves the bare option name, --logon or --no-logon, as both share
            // this message. Without "=", the whole argument is kept.
            invocation.problem = std::string(argument.substr(0, argument.find('='))) +
                                 " takes a name of 1 to 64 letters, digits, '-', '_' or '.': " +
                                 AsGiven(argumentVector, index);
            break;
        case Request::LogonWithoutPidFile:
            invocation.problem =
                "--logon needs --pid-file, so that the logons start one program: " +
                AsGiven(argumentVector, index);
            break;
        case Request::WordWithLineEnd:
            invocation.problem = "A logon entry takes no word with a line end";
            break;
        case Request::NoLogon:
            invocation.problem =
                "--no-logon and --logons start nothing; no program_name goes after them: " +
                argument;
            break;
        case Request::StartOptionWithStop:
            // --hidden-console takes no value, so AsGiven must not be used for it: as the last
            // word of the line it has no next argument to read.
            invocation.problem =
                "--stop and --status start nothing; " +
                std::string(argument.substr(0, argument.find('='))) + " does nothing with them: " +
                (argument == "--hidden-console" ? argument : AsGiven(argumentVector, index));
            break;
        default:
            invocation.problem = "No program_name after the options";
            break;
    }
    return invocation;
}

// The action the line asks for, read as far as the program name, whatever
// is wrong in it; into the invocation.
void ReadAskedAction(int argumentCount, const char* const* argumentVector, bool slashOptions,
                     Invocation& invocation) {
    // Every branch that sets this asks that it still be Start, so the first action on the line
    // holds: "--stop a --status b" stays a Stop.
    Request& asked = invocation.asked;
    for (int index = 1; index < argumentCount; ++index) {
        const std::string_view argument = argumentVector[index];
        const std::string_view name = argument.substr(0, argument.find('='));
        // Noted by name alone, so a --wait with a bad value or none still counts as waiting.
        invocation.waits = invocation.waits || name == "--wait" || name == "--ready";
        if ((name == "--logon" || name == "--no-logon" || name == "--logons") &&
            asked == Request::Start) {
            asked = Request::Logon;
        } else if (name == "--stop" && asked == Request::Start) {
            asked = Request::Stop;
        } else if (name == "--status" && asked == Request::Start) {
            asked = Request::Status;
        } else if (argument == "--" || argument.empty() || argument[0] != '-') {
            break;  // the program name
        }
        // A separate value must be stepped over, or it would pass for the program name and end the
        // loop. In "--output log --stop a.pid", "log" is skipped and --stop is still seen. In
        // "--output --stop a.pid", --stop is one of ravlo's options, so it is not skipped and
        // counts as the action.
        if ((ValuedOption(name) != nullptr || IsValuedOutsideSetting(name)) && name == argument &&
            index + 1 < argumentCount && !IsOwnOption(argumentVector[index + 1], slashOptions)) {
            ++index;  // its value
        }
    }
}

// The name that the logon option at that index gives.
std::string LogonNameAt(const char* const* argumentVector, int option) {
    // Reads the name again from the vector, as ReadArguments keeps just the option's index. It has
    // passed IsLogonName by then, so the value is known to be there.
    const std::string_view given = argumentVector[option];
    const std::size_t equals = given.find('=');
    return std::string(equals != std::string_view::npos ? given.substr(equals + 1)
                                                        : argumentVector[option + 1]);
}

// A start line behind --logon NAME: its entry is to be written, once it has
// a pid file (so that the logons start one program) and no word with a line
// end (which a login file would read as two lines).
Invocation LogonInvocation(int argumentCount, const char* const* argumentVector, int option,
                           int program, StartSetting setting, StartWait wait) {
    if (!setting.pidFile) {
        return Misused(Request::LogonWithoutPidFile, option, argumentVector);
    }
    // Covers the whole line, the program's own arguments included, and not just ravlo's options.
    for (int index = 1; index < argumentCount; ++index) {
        if (std::string_view(argumentVector[index]).find_first_of("\r\n") !=
            std::string_view::npos) {
            return Misused(Request::WordWithLineEnd, index, argumentVector);
        }
    }
    Invocation logon = Asking(Request::Logon, program, std::move(setting));
    logon.wait = std::move(wait);
    logon.logonName = LogonNameAt(argumentVector, option);
    return logon;
}

Invocation ReadArguments(int argumentCount, const char* const* argumentVector, bool slashOptions) {
    StartSetting setting;
    unsigned graceSeconds = DEFAULT_GRACE_SECONDS;
    Request request = Request::Start;  // or Stop or Status, which take no program
    int graceOption = 0;               // where --grace was given, which only a stop takes
    int startOption = 0;               // where the first option that only a start takes was given
    // 0 means that no --wait was given, since an accepted one is at least 1. The option indexes
    // use 0 likewise, as no option can stand at entry 0.
    unsigned waitSeconds = 0;
    std::optional<ReadyCondition> ready;
    int readyOption = 0;
    int logonOption = 0;  // where --logon or --no-logon was given
    for (int index = 1; index < argumentCount; ++index) {
        const std::string_view argument = argumentVector[index];
        const std::size_t equals = argument.find('=');
        // The first "=" splits name from value, so "--output=a=b" names the file "a=b". Without
        // "=", the name is the whole argument.
        const std::string_view name = argument.substr(0, equals);
        if (const auto valued = ValuedOption(name); valued || IsValuedOutsideSetting(name)) {
            // Kept because index moves on to the value when that is a separate argument, while
            // messages must point at the option.
            const int option = index;
            std::string value;
            if (equals != std::string_view::npos) {
                value = argument.substr(equals + 1);
            } else if (index + 1 < argumentCount &&
                       !IsOwnOption(argumentVector[index + 1], slashOptions)) {
                value = argumentVector[++index];
            } else {
                return Misused(Request::MissingValue, index, argumentVector);
            }
            if (name == "--wait") {
                // Zero is refused as well, because further down it stands for no wait at all.
                if (ReadSeconds(value, waitSeconds, LONGEST_WAIT_SECONDS) != Seconds::Read ||
                    waitSeconds == 0) {
                    return Misused(Request::BadWait, option, argumentVector);
                }
                // The first such option is kept, and it is the one named if the line turns out to
                // be a stop or a status.
                startOption = startOption == 0 ? option : startOption;
                continue;
            }
            if (name == "--ready") {
                // The assignment is meant: the condition read is kept for the start, and an empty
                // result is the fault. A later --ready replaces an earlier one.
                if (!(ready = ReadReadyCondition(value))) {
                    return Misused(Request::BadReady, option, argumentVector);
                }
                readyOption = option;
                startOption = startOption == 0 ? option : startOption;
                continue;
            }
            if (name == "--logon" || name == "--no-logon") {
                if (!IsLogonName(value)) {
                    return Misused(Request::BadLogonName, option, argumentVector);
                }
                logonOption = option;
                // --logon leaves the request as it is, so the loop goes on to look for the program
                // name that the entry needs.
                request = name == "--no-logon" ? Request::NoLogon : request;
                continue;
            }
            // By elimination this is --grace: the other options without a field were dealt with
            // above.
            if (!valued) {
                if (const Seconds read = ReadSeconds(value, graceSeconds); read != Seconds::Read) {
                    return Misused(
                        read == Seconds::TooMany ? Request::GraceTooLong : Request::BadGrace,
                        option, argumentVector);
                }
                graceOption = option;
                continue;
            }
            // The member pointer cannot be null here, as the branch above has left the loop's turn
            // or returned.
            setting.*valued = std::move(value);
            // --chdir, --pid-file and --report are not noted, so a stop or a status may carry
            // them.
            if ((name == "--output" || name == "--error") && startOption == 0) {
                startOption = option;
            }
            if (name == "--stop" || name == "--status") {
                const Request asked = name == "--stop" ? Request::Stop : Request::Status;
                // The same option given twice passes, and the later file holds.
                if (request != Request::Start && request != asked) {
                    return Misused(Request::StopAndStatus, option, argumentVector);
                }
                request = asked;
            }
        } else if (argument == "--hidden-console") {
            setting.hiddenConsole = true;
            startOption = startOption == 0 ? index : startOption;
        } else if (argument == "--help" || argument == "-h" || (slashOptions && argument == "/?")) {
            // Ends the reading at once, as --version and --logons do: what follows is not checked,
            // but a fault earlier on the line has already been returned.
            return Asking(Request::Help);
        } else if (argument == "--version") {
            return Asking(Request::Version);
        } else if (argument == "--logons") {
            return Asking(Request::ListLogons);
        } else if (argument == "--" && index + 1 == argumentCount) {
            // A closing "--" has no program name after it. It must be caught here, or the last
            // branch would take an index past the final argument.
            break;
        } else if (argument != "--" && !argument.empty() && argument[0] == '-') {
            // The empty test comes before the look at the first character. An empty argument thus
            // goes on to the last branch and counts as the program name, while a lone "-" is an
            // unknown option.
            return Misused(Request::UnknownOption, index, argumentVector);
        } else {
            const int program = argument == "--" ? index + 1 : index;
            if (request == Request::NoLogon) {
                return Misused(Request::NoLogon, program, argumentVector);
            }
            if (request != Request::Start) {
                return Misused(Request::ProgramAfterStop, program, argumentVector);
            }
            if (graceOption != 0) {
                return Misused(Request::GraceWithoutStop, graceOption, argumentVector);
            }
            // Checked here and not where --ready is read, so that --wait may come after it; the
            // same goes for text: and --output below.
            if (readyOption != 0 && waitSeconds == 0) {
                return Misused(Request::ReadyWithoutWait, readyOption, argumentVector);
            }
            if (ready && ready->kind == ReadyCondition::Kind::Text && !setting.outputFile) {
                return Misused(Request::TextWithoutOutput, readyOption, argumentVector);
            }
            // Comes after the checks above, so a logon entry is held to the same rules as a start
            // made now.
            if (logonOption != 0) {
                return LogonInvocation(argumentCount, argumentVector, logonOption, program,
                                       std::move(setting), {waitSeconds, std::move(ready)});
            }
            // Must be set before the setting is moved into the invocation on the next line.
            setting.readsOutput = waitSeconds > 0;
            Invocation start = Asking(Request::Start, program, std::move(setting));
            start.wait = {waitSeconds, std::move(ready)};
            return start;
        }
    }
    // From here on the line held no program name. "--grace 5" alone is told as a grace without a
    // stop, not as a missing program.
    if (graceOption != 0 && request != Request::Stop) {
        return Misused(Request::GraceWithoutStop, graceOption, argumentVector);
    }
    if (request == Request::NoLogon) {
        Invocation removal = Asking(Request::NoLogon);
        removal.logonName = LogonNameAt(argumentVector, logonOption);
        return removal;
    }
    // Judged at the end, so the order does not matter: "--output log --stop a.pid" and "--stop
    // a.pid --output log" are both refused, naming --output.
    if (request != Request::Start && startOption != 0) {
        return Misused(Request::StartOptionWithStop, startOption, argumentVector);
    }
    if (request != Request::Start) {
        return Asking(request, 0, std::move(setting), graceSeconds);
    }
    // No arguments at all is no fault and gets the plain usage text; options without a program
    // name, or a lone "--", go on to the error below.
    if (argumentCount < 2) {
        return Asking(Request::Usage);
    }
    return Misused(Request::MissingProgram, 0, argumentVector);
}

}  // namespace

int UsageErrorStatus(const Invocation& invocation) {
    // ReadAskedAction sets no values but Start, Stop, Status and Logon, so the default is a start,
    // the one case where waiting changes the status.
    switch (invocation.asked) {
        case Request::Stop:
        case Request::Logon:
            return 2;
        case Request::Status:
            return 4;
        default:
            return invocation.waits ? 2 : 0;
    }
}

Invocation ReadInvocation(int argumentCount, const char* const* argumentVector, bool slashOptions) {
    Invocation invocation = ReadArguments(argumentCount, argumentVector, slashOptions);
    // Must run second: the first pass returns a whole new invocation, which would overwrite what
    // this one notes.
    ReadAskedAction(argumentCount, argumentVector, slashOptions, invocation);
    return invocation;
}

// The logon entries' actions: see logon.h.
#include "logon.h"

#include <string>
#include <vector>

#include "logon_places.h"
#include "reports.h"

namespace {

// The path as the entry gives it: absolute where the entry's start would
// read it from another folder than this one.
std::string AsEntered(const std::string& path, bool fromHere) {
    return fromHere ? AbsolutePath(path) : path;
}

// The entry's words after its program: the start options, each path as
// the logon's start must read it (--chdir and --report from here; the pid
// file and the logs from here where there is no --chdir), then the
// program and its parameters as given.
std::vector<std::string> StartWords(const Invocation& invocation, const std::string& report,
                                    int argumentCount, const char* const* argumentVector) {
    const StartSetting& setting = invocation.setting;
    const bool fromHere = !setting.folder;
    std::vector<std::string> words = {"--report", report};
    if (setting.hiddenConsole) {
        words.emplace_back("--hidden-console");
    }
    if (setting.folder) {
        words.insert(words.end(), {"--chdir", AbsolutePath(*setting.folder)});
    }
    words.insert(words.end(), {"--pid-file", AsEntered(*setting.pidFile, fromHere)});
    if (setting.outputFile) {
        words.insert(words.end(), {"--output", AsEntered(*setting.outputFile, fromHere)});
    }
    if (setting.errorFile) {
        words.insert(words.end(), {"--error", AsEntered(*setting.errorFile, fromHere)});
    }
    if (invocation.wait.seconds > 0) {
        words.insert(words.end(), {"--wait", std::to_string(invocation.wait.seconds)});
    }
    if (invocation.wait.ready) {
        words.insert(words.end(), {"--ready", invocation.wait.ready->given});
    }
    if (argumentVector[invocation.programIndex][0] == '-') {
        words.emplace_back("--");
    }
    for (int index = invocation.programIndex; index < argumentCount; ++index) {
        words.emplace_back(argumentVector[index]);
    }
    return words;
}

// The outcomes' report, each place on a line; 1 where any failed.
Outcome Reported(const std::string& name, const std::vector<PlaceOutcome>& outcomes, bool removal) {
    Outcome reported;
    for (const PlaceOutcome& outcome : outcomes) {
        const bool failed =
            outcome.error != 0 || outcome.refusal.why != UnsafePath::None || outcome.otherProgram;
        reported.report += failed ? LogonPlaceFailure(name, outcome)
                                  : LogonPlaceReport(name, outcome.place, removal);
        reported.status = failed ? 1 : reported.status;
    }
    return reported;
}

}  // namespace

Outcome WriteLogon(const Invocation& invocation, int argumentCount,
                   const char* const* argumentVector) {
    const std::string& name = invocation.logonName;
    const std::string program = EntryProgram();
    if (program.empty()) {
        // 2 is ENOENT, and ERROR_FILE_NOT_FOUND: no file is known for this ravlo.
        return {LogonPlaceFailure(name, {"ravlo", 2, {}, false}), 1};
    }
    std::string report;
    if (invocation.setting.reportFile) {
        report = AbsolutePath(*invocation.setting.reportFile);
    } else {
        const DefaultReport made = DefaultReportFile(name);
        if (made.error != 0) {
            return {LogonPlaceFailure(name, {made.path, made.error, {}, false}), 1};
        }
        report = made.path;
    }
    std::vector<std::string> words = {program};
    for (std::string& word : StartWords(invocation, report, argumentCount, argumentVector)) {
        words.push_back(std::move(word));
    }
    return Reported(name, WriteLogonEntry(name, words), false);
}

Outcome RemoveLogon(const std::string& name) {
    const std::vector<PlaceOutcome> outcomes = RemoveLogonEntry(name);
    if (outcomes.empty()) {
        return {NoLogonEntry(name), 1};
    }
    return Reported(name, outcomes, true);
}

Outcome ListLogons() {
    Outcome listed;
    for (const ListedEntry& entry : ListLogonEntries()) {
        listed.report += entry.name + ": " + entry.line + "\n";
    }
    return listed;
}

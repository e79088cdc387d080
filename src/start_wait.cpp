// The wait after a start: see start_wait.h.
#include "start_wait.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "clock.h"
#include "pid_file.h"
#include "process_tree.h"
#include "ready_checks.h"
#include "reports.h"

namespace {

// How long one try of a port may take: a port of this machine answers at
// once, so this only bounds a host that does not answer.
constexpr unsigned CONNECT_MS = 250;
// How much of the log a failed start shows, at most.
constexpr std::size_t TAIL_LINES = 10;
constexpr std::size_t TAIL_BYTES = 8192;
// How much new output one check of a text reads, at most.
constexpr std::size_t TEXT_READ_BYTES = 65536;

bool Holds(ReadyCheck& check, const ProgramOutput& output) {
    switch (check.condition.kind) {
        case ReadyCondition::Kind::Tcp:
            return std::any_of(
                check.addresses.begin(), check.addresses.end(),
                [](const std::string& address) { return AcceptsConnection(address, CONNECT_MS); });
        case ReadyCondition::Kind::File: {
            // A file's time may be as coarse as the pid file's: one left by
            // an earlier run does not count, one written since the start does.
            const std::optional<long long> written = WrittenAt(check.condition.path);
            return written && *written >= check.startedAt - TIMES_STRAY_NS / 1'000'000;
        }
        case ReadyCondition::Kind::Text: {
            const unsigned long long end = ProgramOutputEnd(output);
            bool seen = false;
            while (!seen && check.readTo < end) {
                const std::string piece = ReadProgramOutput(output, check.readTo, TEXT_READ_BYTES);
                if (piece.empty()) {
                    break;
                }
                check.readTo += piece.size();
                seen = SeenIn(check.watch, piece);
            }
            return seen;
        }
    }
    return false;
}

// The last lines that the program wrote to its log since this start, after
// a line that names the log; nothing where it wrote none.
std::string LogTail(const DetachedProcess& process, const StartSetting& setting) {
    const ProgramOutput& output = process.output;
    const unsigned long long end = ProgramOutputEnd(output);
    if (output.reader == -1 || end <= output.from) {
        return "";
    }
    const unsigned long long from = std::max(output.from, end > TAIL_BYTES ? end - TAIL_BYTES : 0);
    const std::string lines = LastLines(
        ReadProgramOutput(output, from, static_cast<std::size_t>(end - from)), TAIL_LINES);
    const std::string& log = setting.outputFile ? *setting.outputFile : *setting.errorFile;
    return lines.empty() ? lines : TailReport(log, lines);
}

// Removes the pid file where it names the program that has ended, so that
// a status says it does not run; under the file's lock, as a stop does.
void ForgetEnded(const std::string& path, unsigned long processId) {
    PidFileClaim claim = ClaimPidFileForStopOrStatus(path, Asker::Stop);
    if (claim.state == PidFileState::Claimed && claim.endedPid == processId) {
        RemovePidFile(claim);
    }
    ReleasePidFile(claim);
}

// The program's end, its readiness or neither, by the deadline.
WaitOutcome AwaitEndOrReadiness(const DetachedProcess& process, long long deadline,
                                ReadyCheck* check, ProgramEnd& end) {
    const auto left = [deadline] { return std::max(deadline - BootMilliseconds(), 0LL); };
    if (check == nullptr) {
        end = AwaitProgramEnd(process, static_cast<unsigned long long>(left()));
        return end.ended ? WaitOutcome::Ended : WaitOutcome::Ready;
    }
    const WaitSeams seams{BootMilliseconds,
                          [&](long long milliseconds) {
                              end = AwaitProgramEnd(process,
                                                    static_cast<unsigned long long>(milliseconds));
                              return end.ended;
                          },
                          [&] { return Holds(*check, process.output); }};
    return AwaitReadyOrEnd(seams, left());
}

// After the program put itself in the background, the rest of the wait for
// its readiness: nothing is left to wait on, so each check is after a pause.
WaitOutcome AwaitReadinessAlone(const DetachedProcess& process, long long deadline,
                                ReadyCheck& check) {
    const WaitSeams seams{BootMilliseconds,
                          [](long long milliseconds) {
                              PauseMilliseconds(static_cast<unsigned>(milliseconds));
                              return false;
                          },
                          [&] { return Holds(check, process.output); }};
    return AwaitReadyOrEnd(seams, std::max(deadline - BootMilliseconds(), 0LL));
}

StartOutcome NotReady(const DetachedProcess& process, const char* programName,
                      const StartSetting& setting, const StartWait& wait, std::string ended,
                      const std::string& running) {
    return {FailureLine(programName) + std::move(ended) +
                NotReadyReport(running, wait.seconds, wait.ready->given) +
                LogTail(process, setting),
            false, true};
}

}  // namespace

ReadyCheck PrepareReadyCheck(const ReadyCondition& condition) {
    ReadyCheck check;
    check.condition = condition;
    check.watch.text = condition.text;
    check.startedAt = WallMilliseconds();
    if (condition.kind == ReadyCondition::Kind::Tcp) {
        const bool loopback = condition.host.empty() || condition.host == "localhost";
        for (const std::string& host : loopback ? std::vector<std::string>{"127.0.0.1", "::1"}
                                                : std::vector<std::string>{condition.host}) {
            if (std::string address = IpAddress(host, condition.port); !address.empty()) {
                check.addresses.push_back(std::move(address));
            }
        }
    }
    return check;
}

std::optional<std::string> HeldBeforeStart(ReadyCheck& check, const char* programName) {
    if (check.condition.kind != ReadyCondition::Kind::Tcp || !Holds(check, {})) {
        return std::nullopt;
    }
    return FailureLine(programName) + PortTakenReport(check.condition.given);
}

StartOutcome AwaitStarted(const DetachedProcess& process, const char* programName,
                          const StartSetting& setting, const StartWait& wait, ReadyCheck* check,
                          std::string report) {
    const long long deadline = BootMilliseconds() + static_cast<long long>(wait.seconds) * 1000;
    if (check != nullptr) {
        check->readTo = process.output.from;
    }
    ProgramEnd end;
    const WaitOutcome outcome = AwaitEndOrReadiness(process, deadline, check, end);
    if (outcome == WaitOutcome::Ready) {
        return {std::move(report)};
    }
    if (outcome == WaitOutcome::NotReady) {
        return NotReady(process, programName, setting, wait, "",
                        "PID:" + std::to_string(process.processId) + " runs");
    }
    const std::vector<unsigned long> runningOn =
        RunsOn({process.processId, -1, end.start, end.user});
    if (runningOn.empty() && setting.pidFile) {
        ForgetEnded(*setting.pidFile, process.processId);
    }
    const std::string ended = EndReport(process.processId, end, runningOn);
    if (end.signal != 0 || end.exitStatus != 0) {
        return {FailureLine(programName) + ended + LogTail(process, setting), false, true};
    }
    if (runningOn.empty()) {
        return {report + ended};  // a job that did its work
    }
    // In the background: started, where it comes up in time.
    if (check != nullptr && AwaitReadinessAlone(process, deadline, *check) != WaitOutcome::Ready) {
        return NotReady(process, programName, setting, wait, EndReport(process.processId, end, {}),
                        RunningOn(runningOn));
    }
    return {std::move(report)};
}

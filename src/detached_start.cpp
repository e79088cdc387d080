#include "detached_start.h"

#include <cstdio>
#include <string>

#include "command_line.h"
#include "process_start.h"

namespace {

constexpr char USAGE_TEXT[] =
    "Usage: ravlo program_name [program params]\n"
    "    Launch a process in background.\n";

void ReportStarted(unsigned long processId) {
    std::printf("Process started: PID:%lu\n", processId);
}

void ReportFailure(const char* programName, SystemError error) {
    std::printf("Error when trying to create process %s\n", programName);
    std::printf("%s\n", DescribeSystemError(error).c_str());
}

}  // namespace

void StartDetached(char* commandLine, const char* programName) {
    const DetachedProcess process = StartProcessDetached(commandLine);
    if (process.started) {
        ReportStarted(process.processId);
    } else {
        ReportFailure(programName, process.error);
    }
}

int main(int argumentCount, char** argumentVector) {
    SurviveBrokenOutput();
    std::string commandLine;
    if (!BuildCommandLine(argumentCount, argumentVector, commandLine)) {
        std::fputs(USAGE_TEXT, stdout);
    } else {
        StartDetached(commandLine.data(), argumentVector[1]);
    }
    // A report that cannot be written has nowhere else to go: the exit status
    // is 0 whatever happens, and nothing is written to standard error.
    std::fflush(stdout);
    return 0;
}

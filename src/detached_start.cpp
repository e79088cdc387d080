#include "detached_start.h"

#include <cstdio>
#include <string>

#include "command_line.h"
#include "system.h"

namespace {

constexpr char USAGE_TEXT[] =
    "Usage: ravlo program_name [program params]\n"
    "    Launch a process in background.\n";

std::string StartReport(unsigned long processId) {
    return "Process started: PID:" + std::to_string(processId) + "\n";
}

std::string FailureReport(const char* programName, SystemError error) {
    return std::string("Error when trying to create process ") + programName + "\n" +
           DescribeSystemError(error) + "\n";
}

}  // namespace

void StartDetached(char* commandLine, const char* programName) {
    const DetachedProcess process = StartProcessDetached(commandLine);
    WriteToStandardOutput(process.started ? StartReport(process.processId)
                                          : FailureReport(programName, process.error));
}

int main(int argumentCount, char** argumentVector) {
    SurviveBrokenOutput();
    std::string commandLine;
    if (!BuildCommandLine(argumentCount, argumentVector, commandLine)) {
        WriteToStandardOutput(USAGE_TEXT);
    } else {
        StartDetached(commandLine.data(), argumentVector[1]);
    }
    // A report that cannot be written has nowhere else to go: the exit status
    // is 0 whatever happens, and nothing is written to standard error.
    std::fflush(stdout);
    return 0;
}

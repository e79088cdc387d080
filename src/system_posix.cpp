// The rest of the system's seam on POSIX systems (see system.h): the
// folder, the system's error text in the user's language, and the report.
// The start is spawn_posix.cpp's.
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "io_posix.h"
#include "open_file_posix.h"
#include "system.h"

SystemError EnterFolder(const std::string& path, bool safely, PathRefusal& refusal) {
    if (!safely) {
        return chdir(path.c_str()) == 0 ? 0 : static_cast<SystemError>(errno);
    }
    const AppendingFile entered = EnterFolderSafely(path);
    refusal = entered.refusal;
    return static_cast<SystemError>(entered.error);
}

bool IsRelativePath(const std::string& path) { return path.empty() || path[0] != '/'; }

bool IsProgramNotFound(SystemError error) { return error == ENOENT || error == ENOTDIR; }

namespace {

// The user's language and character set for the system's text, as LC_ALL,
// LC_CTYPE and LC_MESSAGES, or LANG name them. Only on the way to a failure
// report: a start reads no locale file. A locale that is not named, unknown,
// or whose files are missing or of another C library's making is refused,
// and the text stays English; so it does where the character set is plain
// ASCII, in which the C library would put "?" for every letter beyond it.
// (nl_langinfo has a second use: in a static build, setlocale loads only the
// categories whose data something in the program reads, and it reads all.)
void TakeUsersLanguage() {
    if (std::setlocale(LC_CTYPE, "") == nullptr ||
        std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) {
        return;
    }
    std::setlocale(LC_MESSAGES, "");
}

}  // namespace

std::string DescribeSystemError(SystemError error, const std::string& /*programName*/) {
    TakeUsersLanguage();
    return std::strerror(static_cast<int>(error));
}

bool ReadsSlashOptions() { return false; }

ReportFile OpenReportFile(const std::string& path) {
    // Left non-blocking: a write to it never waits.
    const AppendingFile opened =
        OpenAppending(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const int file = opened.file;
    if (file < 0) {
        return {-1, static_cast<SystemError>(opened.error), false, opened.refusal};
    }
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(file);  // a FIFO or a device, whose reader could keep a write waiting
        return {-1, 0, true, {}};
    }
    return {file, 0, false, {}};
}

SystemError AppendReport(std::intptr_t file, const std::string& text) {
    const auto descriptor = static_cast<int>(file);
    auto error = static_cast<SystemError>(WriteAll(descriptor, text));
    if (close(descriptor) != 0 && error == 0) {
        error = static_cast<SystemError>(errno);
    }
    return error;
}

void WriteToStandardOutput(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void SurviveBrokenOutput() {
    // The child gets every signal back at its default (see above).
    std::signal(SIGPIPE, SIG_IGN);
}

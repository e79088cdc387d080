// Logon entries on Windows: a value of the user's Run key, which Windows
// runs at each logon. See logon_places.h.
#include "logon_places.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "command_line.h"

namespace {

// Writes, removes and lists values of the current user's Run key, and works out the program path
// and default report file that go with such an entry. Writing and removing both read the named
// value first and touch it only if it is absent or its line runs ravlo; otherwise they set
// otherProgram and leave it alone. Listing applies the same test to each value it enumerates. The
// only state the functions share is the registry itself: each opens its own key handle and closes
// it before returning.
const char RUN_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string RUN_PLACE = std::string("HKCU\\") + RUN_KEY;

std::string Lowered(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char character) {
        return static_cast<char>(std::tolower(character));
    });
    return text;
}

// Whether a Run value's line runs ravlo: its program is ravlo.exe or
// ravlow.exe, wherever it lies.
bool RunsRavlo(const std::string& line) {
    const std::vector<std::string> words = SplitCommandLine(line);
    if (words.empty()) {
        return false;
    }
    // Takes what follows the last separator, so "C:\Tools\RavloW.exe" gives "ravlow.exe". With no
    // separator, find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole word.
    const std::string file = Lowered(words[0].substr(words[0].find_last_of("\\/:") + 1));
    return file == "ravlo.exe" || file == "ravlow.exe";
}

// The value's line, where the value is there.
bool ReadValue(HKEY key, const std::string& name, std::string& line) {
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer, this first call only reports the size in bytes, which the second call then
    // fills.
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return false;
    }
    line.assign(size, '\0');
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(line.data()),
                         &size) != ERROR_SUCCESS) {
        return false;
    }
    line.resize(std::min<std::size_t>(size, line.size()));
    // The stored size counts the terminating null where one was written, so nulls at the end are
    // dropped: a 10-character line stored as 11 bytes comes back as 10.
    while (!line.empty() && line.back() == '\0') {
        line.pop_back();
    }
    return true;
}

PlaceOutcome Place(DWORD error = 0) {
    PlaceOutcome outcome;
    outcome.place = RUN_PLACE;
    outcome.error = error;
    return outcome;
}

}  // namespace

std::string EntryProgram() {
    char path[MAX_PATH];
    const DWORD size = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result equal to the buffer size means the path was cut short, so it is given up as a
    // failure is: with an empty string.
    if (size == 0 || size == MAX_PATH) {
        return "";
    }
    const std::string running(path, size);
    // ravlow.exe, from the same folder, opens no console window at logon.
    const std::string windowless = running.substr(0, running.find_last_of('\\') + 1) + "ravlow.exe";
    return GetFileAttributesA(windowless.c_str()) != INVALID_FILE_ATTRIBUTES ? windowless : running;
}

// Falls back to the path as given when it cannot be resolved or the result does not fit; in the
// latter case the call returns the size it needs, hence the >= test.
std::string AbsolutePath(const std::string& path) {
    char full[MAX_PATH * 4];
    const DWORD size = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return size == 0 || size >= sizeof full ? path : std::string(full, size);
}

DefaultReport DefaultReportFile(const std::string& name) {
    char local[MAX_PATH];
    const DWORD size = GetEnvironmentVariableA("LOCALAPPDATA", local, MAX_PATH);
    // Without a usable LOCALAPPDATA, the folder is placed under the current directory.
    const std::string folder =
        (size == 0 || size >= MAX_PATH ? AbsolutePath(".") : std::string(local, size)) + "\\ravlo";
    DefaultReport report{folder + "\\" + name + ".txt", 0};
    // A folder that already exists counts as success, so error stays 0 on later runs.
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        report.error = GetLastError();
    }
    return report;
}

// Needs at least one word, since words[0] is the program. Returns exactly one outcome, whether the
// entry was written, refused or failed.
std::vector<PlaceOutcome> WriteLogonEntry(const std::string& name,
                                          const std::vector<std::string>& words) {
    HKEY key = nullptr;
    const LSTATUS opened = RegCreateKeyExA(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0,
                                           KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (opened != ERROR_SUCCESS) {
        return {Place(static_cast<DWORD>(opened))};
    }
    PlaceOutcome outcome = Place();
    std::string existing;
    if (ReadValue(key, name, existing) && !RunsRavlo(existing)) {
        outcome.otherProgram = true;  // another program's entry is never overwritten
    } else {
        // The program in plain quotes, as a program name is read; the rest
        // quoted so that ravlo reads back each word as it was given.
        std::string line = "\"";
        line += words[0];
        line += '"';
        for (std::size_t word = 1; word < words.size(); ++word) {
            line += ' ';
            line += QuotedArgument(words[word]);
        }
        // The size of a REG_SZ value includes its terminating null, hence the + 1.
        outcome.error = static_cast<DWORD>(RegSetValueExA(
            key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
            static_cast<DWORD>(line.size() + 1)));
    }
    RegCloseKey(key);
    return {outcome};
}

// An empty result means that the key did not open or the value could not be read, so nothing was
// removed; otherwise there is one outcome.
std::vector<PlaceOutcome> RemoveLogonEntry(const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS) {
        return {};
    }
    std::vector<PlaceOutcome> outcomes;
    std::string existing;
    if (ReadValue(key, name, existing)) {
        PlaceOutcome outcome = Place();
        if (!RunsRavlo(existing)) {
            outcome.otherProgram = true;
        } else {
            outcome.error = static_cast<DWORD>(RegDeleteValueA(key, name.c_str()));
        }
        outcomes.push_back(outcome);
    }
    RegCloseKey(key);
    return outcomes;
}

std::vector<ListedEntry> ListLogonEntries() {
    std::vector<ListedEntry> listed;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return listed;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Reset on each round, because the call replaces the buffer's size with the length of the
        // name it found, without the null.
        DWORD size = sizeof name;
        if (RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        std::string line;
        if (ReadValue(key, std::string(name, size), line) && RunsRavlo(line)) {
            listed.push_back({std::string(name, size), line});
        }
    }
    RegCloseKey(key);
    return listed;
}

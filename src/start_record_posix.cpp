// The start record: see start_record_posix.h.
#include "start_record_posix.h"

#include <sys/xattr.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Ties a pid file to one process by text kept in an extended attribute, laid out as boot identity,
// start ticks, PID namespace and PID with single blanks between. The writer gathers all four
// before it stores anything, and the reader empties a record whose PID is not the one asked about.
// The accessors find their fields by the blanks, so the writer's order and theirs must change
// together.
constexpr char START_ATTRIBUTE[] = "user.ravlo.start";

// Appends a blank and the text, where there is room; false otherwise.
bool Append(StartRecord& record, std::string_view text) {
    // The 1 is the blank; a record may fill all 96 bytes, since size marks its end and no null is
    // stored.
    if (record.size + 1 + text.size() > sizeof record.text) {
        return false;
    }
    record.text[record.size] = ' ';
    record.size += 1 + text.copy(record.text + record.size + 1, text.size());
    return true;
}

// Where the namespace's name begins: after the blank that ends the start.
std::size_t AfterStart(const StartRecord& record) {
    // The search starts past the boot identity and its blank; a record too short for that gives
    // its own size, so the views built on it are empty.
    const std::string_view whole(record.text, record.size);
    const std::size_t blank = whole.find(' ', BOOT_ID_SIZE + 1);
    return blank == std::string_view::npos ? record.size : blank + 1;
}

}  // namespace

std::string_view StartRecord::NamespaceName() const {
    const std::string_view rest(text + AfterStart(*this), size - AfterStart(*this));
    return rest.substr(0, rest.find(' '));
}

std::string_view StartRecord::Pid() const {
    const std::string_view rest(text + AfterStart(*this), size - AfterStart(*this));
    const std::size_t blank = rest.find(' ');
    return blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
}

unsigned long long StartRecord::TicksOfThisBoot() const {
    char boot[BOOT_ID_SIZE];
    if (size <= BOOT_ID_SIZE || !ReadBootId(boot) || std::memcmp(boot, text, BOOT_ID_SIZE) != 0) {
        return 0;
    }
    unsigned long long ticks = 0;
    const char* const end = text + std::min(size, AfterStart(*this));
    // Parsing stops at the blank after the digits; without digits, ticks stays 0, the same answer
    // as for another boot.
    std::from_chars(text + BOOT_ID_SIZE + 1, end, ticks);
    return ticks;
}

void WriteStartRecord(int file, unsigned long processId) {
    StartRecord record;
    ProcStat stat;
    char boot[BOOT_ID_SIZE];
    char space[48];
    char pid[24];
    const std::string_view pidNamespace = OwnPidNamespace(space, sizeof space);
    if (!ReadStat(static_cast<pid_t>(processId), stat) || !ReadBootId(boot) ||
        pidNamespace.empty()) {
        return;
    }
    std::memcpy(record.text, boot, BOOT_ID_SIZE);
    record.size = BOOT_ID_SIZE;
    char ticks[24];
    const char* const ticksEnd = std::to_chars(ticks, ticks + sizeof ticks, stat.start).ptr;
    const char* const pidEnd = std::to_chars(pid, pid + sizeof pid, processId).ptr;
    if (Append(record, std::string_view(ticks, static_cast<std::size_t>(ticksEnd - ticks))) &&
        Append(record, pidNamespace) &&
        Append(record, std::string_view(pid, static_cast<std::size_t>(pidEnd - pid)))) {
        fsetxattr(file, START_ATTRIBUTE, record.text, record.size, 0);
    }
}

StartRecord ReadStartRecord(int file, long long pid, bool& otherNamespace) {
    StartRecord record;
    // A failed read, including a value larger than the buffer, gives -1 and counts as no record.
    const ssize_t size = fgetxattr(file, START_ATTRIBUTE, record.text, sizeof record.text);
    record.size = size > 0 ? static_cast<std::size_t>(size) : 0;
    // Told whatever PID the record names: the file was written there.
    if (!record.NamespaceName().empty()) {
        char space[48];
        otherNamespace = OwnPidNamespace(space, sizeof space) != record.NamespaceName();
    }
    char number[24];
    const char* const numberEnd = std::to_chars(number, number + sizeof number, pid).ptr;
    // Compared as whole text, so 123 does not match 1234, and a record without a PID is dropped
    // too.
    if (record.Pid() != std::string_view(number, static_cast<std::size_t>(numberEnd - number))) {
        record.size = 0;
    }
    return record;
}

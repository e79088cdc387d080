// The local account database: see accounts_posix.h.
#include "accounts_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>

#include "folder_rules_posix.h"
#include "io_posix.h"

namespace {

// The fields of a line of /etc/passwd or /etc/group.
std::deque<std::string> FieldsOf(const std::string& line) {
    std::deque<std::string> fields;
    std::size_t start = 0;
    // The piece after the last colon counts too, even when empty: "dev:x:100:" gives four fields,
    // the last one "", and so passes the size check on group lines.
    for (std::size_t colon = 0; colon != std::string::npos; start = colon + 1) {
        colon = line.find(':', start);
        fields.push_back(line.substr(start, colon - start));
    }
    return fields;
}

// What a small file of the system's holds; nothing when it cannot be read.
std::string TextOf(const char* path) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return "";
    }
    std::string text = ReadToEnd(file);
    close(file);
    return text;
}

std::deque<std::string> LinesOf(const std::string& text) {
    std::deque<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        // A last line without a line end is kept, and a line end at the very end adds no empty
        // line after it.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

bool IsPrivateGroupIn(const std::string& passwd, const std::string& groups, gid_t group,
                      uid_t user) {
    // The user list goes first because it yields the name that the group's members are compared
    // with. With "ann:x:1000:1000" and "ann:x:1000:", user 1000 owns group 1000 alone; a member
    // list of "ann,bob" sets others, and the answer is no.
    std::string name;
    bool own = false;
    bool others = false;
    for (const std::string& line : LinesOf(passwd)) {
        const std::deque<std::string> fields = FieldsOf(line);
        if (fields.size() < 4) {
            continue;
        }
        const bool self = fields[2] == std::to_string(user);
        if (self) {
            name = fields[0];
            own = own || fields[3] == std::to_string(group);
        } else if (fields[3] == std::to_string(group)) {
            // A primary group is recorded only in the user's own line, so this sharer need not
            // appear in the group's member list.
            others = true;
        }
    }
    bool named = false;
    for (const std::string& line : LinesOf(groups)) {
        const std::deque<std::string> fields = FieldsOf(line);
        if (fields.size() < 4 || fields[2] != std::to_string(group)) {
            continue;
        }
        named = true;
        std::size_t start = 0;
        const std::string& members = fields[3];
        while (start < members.size()) {
            const std::size_t comma = std::min(members.find(',', start), members.size());
            const bool self = members.substr(start, comma - start) == name;
            own = own || self;
            others = others || !self;
            start = comma + 1;
        }
    }
    // A file that could not be opened arrives as empty text, which leaves named false or name
    // empty, so the answer is no. The check on name also matters because an empty member entry
    // would equal an empty name.
    return named && !name.empty() && own && !others;
}

bool IsOwnPrivateGroup(gid_t group, uid_t user) {
    return IsPrivateGroupIn(TextOf("/etc/passwd"), TextOf("/etc/group"), group, user);
}

bool IsUsersPrivateGroup(const struct stat& folder) {
    return GroupDecides(folder) && IsOwnPrivateGroup(folder.st_gid, geteuid());
}

// Reads the file anew on each call; the first line that has the user's ID and enough fields wins.
std::string AccountField(uid_t user, std::size_t field) {
    for (const std::string& line : LinesOf(TextOf("/etc/passwd"))) {
        const std::deque<std::string> fields = FieldsOf(line);
        if (fields.size() > field && fields[2] == std::to_string(user)) {
            return fields[field];
        }
    }
    return "";
}

// Logon entries on Linux: a marked block in each login file that the
// user's login shell reads (logon_entry.h says which), each file written
// whole beside itself and put in its place, in a folder reached by the safe
// walk. See logon_places.h.
#include "logon_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "accounts_posix.h"
#include "io_posix.h"
#include "open_file_posix.h"
#include "safe_folder_posix.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string Home() {
    const std::string home = Environment("HOME");
    return home.empty() ? AccountField(getuid(), 5) : home;
}

// The login shell, from the account entry; $SHELL where the local files do
// not name the user.
std::string LoginShell() {
    const std::string shell = AccountField(getuid(), 6);
    return shell.empty() ? Environment("SHELL") : shell;
}

bool Exists(const std::string& path) {
    struct stat found {};
    return lstat(path.c_str(), &found) == 0;
}

// The file that a login file's name leads to: a link of the user's own (a
// dotfile manager's) is followed, where the rest of the walk allows it.
std::string Target(const std::string& path) {
    struct stat named {};
    char resolved[PATH_MAX];
    if (lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode) && named.st_uid == getuid() &&
        realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;
}

// Makes the folders of the path that are missing, as mkdir -p does; the
// walk that follows refuses any that another user could change.
void MakeFolders(const std::string& folder, mode_t mode) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), mode);
    }
    mkdir(folder.c_str(), mode);
}

struct LoginText {
    bool there = false;
    std::string text;
    mode_t mode = 0644;
};

// A login file's text, read through the safe walk; the outcome's error or
// refusal where it cannot be.
LoginText Read(const std::string& path, PlaceOutcome& outcome) {
    LoginText read;
    const AppendingFile opened = OpenAppending(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (opened.file < 0) {
        if (opened.error != ENOENT) {
            outcome.error = static_cast<SystemError>(opened.error);
            outcome.refusal = opened.refusal;
        }
        return read;
    }
    struct stat status {};
    if (fstat(opened.file, &status) != 0 || !S_ISREG(status.st_mode)) {
        outcome.refusal = {UnsafePath::NotARegularFile, path};
    } else if (status.st_uid != getuid()) {
        outcome.refusal = {UnsafePath::OthersFile, path};
    } else {
        read.there = true;
        read.mode = status.st_mode & 07777;
        read.text = ReadToEnd(opened.file);
    }
    close(opened.file);
    return read;
}

// Writes the text beside the file, then puts it in the file's place, so that
// a login never reads half of it; 0, or the system's error.
int WriteWhole(int folder, const std::string& name, const std::string& text, mode_t mode) {
    const std::string beside = "." + name + ".ravlo-new";
    unlinkat(folder, beside.c_str(), 0);  // an interrupted write's
    const int file =
        openat(folder, beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (file < 0) {
        return errno;
    }
    int error = WriteAll(file, text);
    if (error == 0 && (fchmod(file, mode) != 0 || fsync(file) != 0)) {
        error = errno;
    }
    close(file);
    if (error == 0 && renameat(folder, beside.c_str(), folder, name.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlinkat(folder, beside.c_str(), 0);
    }
    return error;
}

// Puts the text in the place of the file at the path (none: removes it), in
// its folder reached by the safe walk.
void Replace(const std::string& path, const std::string* text, mode_t mode, PlaceOutcome& outcome) {
    AppendingFile walk = OpenFolderSafely(std::string(FolderOf(path)));
    if (walk.file < 0) {
        outcome.error = static_cast<SystemError>(walk.error);
        outcome.refusal = std::move(walk.refusal);
        return;
    }
    const std::string name(NameOf(path));
    int error = 0;
    if (text == nullptr) {
        error = unlinkat(walk.file, name.c_str(), 0) == 0 ? 0 : errno;
    } else {
        error = WriteWhole(walk.file, name, *text, mode);
    }
    outcome.error = static_cast<SystemError>(error);
    close(walk.file);
}

// Adds the item where none of the same key is there yet.
template <typename Item, typename Key>
void AddOnce(std::vector<Item>& items, Item item, Key key) {
    if (std::none_of(items.begin(), items.end(),
                     [&](const Item& kept) { return key(kept) == key(item); })) {
        items.push_back(std::move(item));
    }
}

std::vector<LoginFile> FilesFor(const std::string& name) {
    return LoginFilesFor(LoginShell(), Home(), Environment("ZDOTDIR"),
                         Environment("XDG_CONFIG_HOME"), name, Exists);
}

// Every file that may hold an entry of that name, whatever the shell.
std::vector<LoginFile> EveryFileFor(const std::string& name) {
    std::vector<LoginFile> files;
    for (const char* shell : {"/bin/bash", "/bin/zsh", "/usr/bin/fish"}) {
        for (LoginFile& file : LoginFilesFor(shell, Home(), Environment("ZDOTDIR"),
                                             Environment("XDG_CONFIG_HOME"), name, Exists)) {
            files.push_back(std::move(file));
        }
    }
    for (const char* file : {"/.bash_profile", "/.bash_login"}) {
        files.push_back({Home() + file, Syntax::Sh, false});
    }
    std::vector<LoginFile> once;
    for (LoginFile& file : files) {
        AddOnce(once, std::move(file), [](const LoginFile& kept) { return kept.path; });
    }
    return once;
}

}  // namespace

std::string EntryProgram() {
    char path[PATH_MAX];
    const ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
    return size > 0 ? std::string(path, static_cast<std::size_t>(size)) : "";
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char current[PATH_MAX];
    if (getcwd(current, sizeof current) == nullptr) {
        return path;
    }
    return std::string(current) + (path.empty() ? "" : "/" + path);
}

DefaultReport DefaultReportFile(const std::string& name) {
    const std::string state = Environment("XDG_STATE_HOME");
    const std::string folder = (state.empty() ? Home() + "/.local/state" : state) + "/ravlo";
    MakeFolders(folder, 0700);
    struct stat made {};
    DefaultReport report{folder + "/" + name + ".txt", 0};
    if (stat(folder.c_str(), &made) != 0) {
        report.error = static_cast<SystemError>(errno);
    }
    return report;
}

std::vector<PlaceOutcome> WriteLogonEntry(const std::string& name,
                                          const std::vector<std::string>& words) {
    std::vector<PlaceOutcome> outcomes;
    for (const LoginFile& file : FilesFor(name)) {
        PlaceOutcome outcome;
        outcome.place = file.path;
        const std::string target = Target(file.path);
        if (file.whole) {
            MakeFolders(std::string(FolderOf(target)), 0755);
        }
        const LoginText read = Read(target, outcome);
        if (outcome.error == 0 && outcome.refusal.why == UnsafePath::None) {
            const std::string text =
                WithEntry(read.there && !file.whole ? std::optional<std::string_view>(read.text)
                                                    : std::nullopt,
                          name, EntryLine(words, file.syntax), file.syntax);
            Replace(target, &text, read.mode, outcome);
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::vector<PlaceOutcome> RemoveLogonEntry(const std::string& name) {
    std::vector<PlaceOutcome> outcomes;
    for (const LoginFile& file : EveryFileFor(name)) {
        PlaceOutcome outcome;
        outcome.place = file.path;
        const std::string target = Target(file.path);
        const LoginText read = Read(target, outcome);
        const std::optional<Removal> without = WithoutEntry(read.text, name);
        if (!read.there || !without) {
            continue;
        }
        Replace(target, without->removesFile ? nullptr : &without->text, read.mode, outcome);
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::vector<ListedEntry> ListLogonEntries() {
    std::vector<LoginFile> files;
    for (LoginFile& file : EveryFileFor("")) {
        if (!file.whole) {
            files.push_back(std::move(file));
        }
    }
    // fish's entries are a file each in its conf.d.
    const std::string config = Environment("XDG_CONFIG_HOME");
    const std::string fish = (config.empty() ? Home() + "/.config" : config) + "/fish/conf.d";
    const int folder = open(fish.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ForEachEntry(folder, [&](const char* entry) {
            const std::string named = entry;
            if (named.rfind("ravlo-", 0) == 0 && named.size() > 11 &&
                named.compare(named.size() - 5, 5, ".fish") == 0) {
                files.push_back({fish + "/" + named, Syntax::Fish, true});
            }
        });
        close(folder);
    }
    std::vector<ListedEntry> listed;
    for (const LoginFile& file : files) {
        PlaceOutcome ignored;
        for (ListedEntry& entry : EntriesIn(Read(Target(file.path), ignored).text)) {
            AddOnce(listed, std::move(entry), [](const ListedEntry& kept) { return kept.name; });
        }
    }
    return listed;
}

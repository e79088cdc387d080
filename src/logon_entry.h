// A logon entry's text (--logon), the same on every system: its name, the
// words of its line quoted for the shell that reads them, the marked block
// that holds it in a login file, and which login files a login shell reads.
// Pure functions: the files and the registry are the seam's
// (logon_places.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// 1 to 64 letters, digits, '-', '_' or '.'.
bool IsLogonName(std::string_view name);

// A word as POSIX shells read it back: as it is where it holds nothing a
// shell reads otherwise, else in single quotes, each single quote written
// '\''.
std::string QuotedForSh(std::string_view word);

// A word as fish reads it back: as it is, or in single quotes with \' and
// \\.
std::string QuotedForFish(std::string_view word);

enum class Syntax { Sh, Fish };

// The line that runs the words, each quoted for the shell that reads it.
std::string EntryLine(const std::vector<std::string>& words, Syntax syntax);

// The login file's text (none: there is no such file yet) with the entry's
// block in it: in place of an entry of that name, else at its end. The
// block is marked by its name, so that it can be found, replaced and
// removed whole, and says what else it changed (a line end it put before
// itself, a file it made); in fish it runs in login shells only.
std::string WithEntry(std::optional<std::string_view> text, const std::string& name,
                      const std::string& line, Syntax syntax);

// The text without the entry of that name, byte for byte as it was before
// the entry was added, or no file where it made the file; none where it
// holds no such entry.
struct Removal {
    std::string text;
    bool removesFile = false;
};
std::optional<Removal> WithoutEntry(std::string_view text, const std::string& name);

struct ListedEntry {
    std::string name;
    std::string line;
};
// The entries in a login file's text, in order.
std::vector<ListedEntry> EntriesIn(std::string_view text);

// Where a login shell reads what it runs at each login, and where ravlo
// writes its entry for it.
struct LoginFile {
    std::string path;
    Syntax syntax = Syntax::Sh;
    bool whole = false;  // the file is the entry's alone (fish's conf.d)
};

// What the login files are for a login shell (its path, from the account
// entry), with the user's home and $ZDOTDIR and $XDG_CONFIG_HOME (empty
// where unset), and a way to tell whether a file exists: the shell's own
// file, then ~/.profile where that is another one, which graphical logins
// read. bash: the first of ~/.bash_profile, ~/.bash_login and ~/.profile
// that exists, else ~/.profile (a new ~/.bash_profile would hide
// ~/.profile); zsh: ${ZDOTDIR:-~}/.zprofile; fish: its conf.d file of the
// entry's own; any other shell: ~/.profile.
std::vector<LoginFile> LoginFilesFor(std::string_view shell, const std::string& home,
                                     const std::string& zdotdir, const std::string& xdgConfig,
                                     const std::string& name,
                                     const std::function<bool(const std::string&)>& exists);

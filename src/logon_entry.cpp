/*
 * Builds, finds, replaces and removes the marked block that holds a logon entry in a login file's
 * text, and picks the login files by shell. A line quoted by EntryLine goes to WithEntry, which
 * puts it between two comment lines that carry the entry's name. WithoutEntry and EntriesIn later
 * recognise the block by those same lines, so their wording is a stored format: a block written
 * under other wording would no longer be found. The begin mark also carries the one fact that
 * removal needs, what else the block changed.
 */
#include "logon_entry.h"

#include <algorithm>
#include <cctype>

namespace {

// The block's marks. A begin mark with LINE_END_ADDED tells that the file
// did not end with a line end and that the block put one before it, so
// that the removal takes it away again.
const std::string BEGIN = "# >>> ravlo logon entry ";
const std::string LINE_END_ADDED = " (after a line end it added)";
const std::string FILE_MADE = " (in a file it made)";
const std::string BEGIN_END = " >>> (ravlo --no-logon NAME removes it)";
const std::string END = "# <<< ravlo logon entry ";
const std::string END_END = " <<<";
// fish runs its entry in login shells only.
const std::string FISH_LOGIN = "if status is-login\n";

// What the block changed besides adding itself, which its removal undoes.
enum class Added { Block, LineEnd, File };

// For the name web and Added::File this gives "# >>> ravlo logon entry web (in a file it made) >>>
// (ravlo --no-logon web removes it)". A space always follows the name, so the mark of web never
// matches that of web2.
std::string BeginMark(const std::string& name, Added added) {
    std::string tail = BEGIN_END;
    tail.replace(tail.find("NAME"), 4, name);
    const std::string note =
        added == Added::LineEnd ? LINE_END_ADDED : (added == Added::File ? FILE_MADE : "");
    return BEGIN + name + note + tail + "\n";
}

std::string EndMark(const std::string& name) { return END + name + END_END + "\n"; }

// Where the entry's block begins and ends in the text (its end: after its
// end mark's line end); none where there is no such block.
struct Found {
    std::size_t begin = 0;
    std::size_t end = 0;
    Added added = Added::Block;
};

// Builds the begin mark in each of its three forms and searches for it, since the form that
// matches is what tells how the block was added.
std::optional<Found> FindEntry(std::string_view text, const std::string& name) {
    for (const Added added : {Added::Block, Added::LineEnd, Added::File}) {
        const std::string begin = BeginMark(name, added);
        std::size_t at = text.find(begin);
        // A mark counts only at the start of a line; the same words further along a line are
        // passed over.
        while (at != std::string_view::npos && at != 0 && text[at - 1] != '\n') {
            at = text.find(begin, at + 1);
        }
        if (at == std::string_view::npos) {
            continue;
        }
        const std::size_t end = text.find(EndMark(name), at);
        // Without an end mark the block's extent is unknown, so it counts as not found and no text
        // after it is cut.
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        // The line end that the block put before itself belongs to it: in "x" followed by such a
        // block the mark is at 2, and the block begins at 1.
        return Found{added == Added::LineEnd ? at - 1 : at, end + EndMark(name).size(), added};
    }
    return std::nullopt;
}

std::string Block(const std::string& name, const std::string& line, Syntax syntax, Added added) {
    const std::string body =
        syntax == Syntax::Fish ? FISH_LOGIN + "    " + line + "\nend\n" : line + "\n";
    // This is the line end that FindEntry counts in with at - 1; the two must change together.
    std::string block = added == Added::LineEnd ? "\n" : "";
    block += BeginMark(name, added);
    block += body;
    return block + EndMark(name);
}

}  // namespace

bool IsLogonName(std::string_view name) {
    // With no space allowed, a name ends at the first space of its begin mark, which EntriesIn
    // relies on; with no slash, it stays one part of a path.
    return !name.empty() && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(), [](char character) {
               // The cast matters because isalnum is undefined for a negative char, which bytes
               // above 127 can be.
               return std::isalnum(static_cast<unsigned char>(character)) != 0 ||
                      character == '-' || character == '_' || character == '.';
           });
}

namespace {

// A word that every shell reads as it is, unquoted.
bool NeedsNoQuotes(std::string_view word) {
    // all_of is true of an empty word, which unquoted would vanish from the line; the check sends
    // it on to be written as ''.
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char character) {
        return std::isalnum(static_cast<unsigned char>(character)) != 0 ||
               std::string_view("_@%+=:,./-").find(character) != std::string_view::npos;
    });
}

}  // namespace

std::string QuotedForSh(std::string_view word) {
    if (NeedsNoQuotes(word)) {
        return std::string(word);
    }
    std::string quoted = "'";
    for (const char character : word) {
        // No escape works inside sh's single quotes, so the quote is closed, an escaped one added
        // and a new one opened: it's becomes 'it'\''s'.
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

std::string QuotedForFish(std::string_view word) {
    if (NeedsNoQuotes(word)) {
        return std::string(word);
    }
    std::string quoted = "'";
    for (const char character : word) {
        // fish does read these two escapes inside single quotes, so a backslash must be doubled
        // here: a\b' becomes 'a\\b\''.
        if (character == '\'' || character == '\\') {
            quoted += '\\';
        }
        quoted += character;
    }
    return quoted + "'";
}

std::string EntryLine(const std::vector<std::string>& words, Syntax syntax) {
    std::string line;
    for (const std::string& word : words) {
        // An empty first word has already become '', so an empty line here means that no word was
        // added yet.
        if (!line.empty()) {
            line += ' ';
        }
        line += syntax == Syntax::Fish ? QuotedForFish(word) : QuotedForSh(word);
    }
    return line;
}

std::string WithEntry(std::optional<std::string_view> text, const std::string& name,
                      const std::string& line, Syntax syntax) {
    if (!text) {
        return Block(name, line, syntax, Added::File);
    }
    if (const std::optional<Found> found = FindEntry(*text, name)) {
        // The new block keeps the old one's added, so that a later removal still undoes what the
        // first write did.
        return std::string(text->substr(0, found->begin)) +
               Block(name, line, syntax, found->added) + std::string(text->substr(found->end));
    }
    // A file that exists but is empty needs no line end and gets Added::Block, so removal leaves
    // it there, empty.
    const bool addLineEnd = !text->empty() && text->back() != '\n';
    return std::string(*text) +
           Block(name, line, syntax, addLineEnd ? Added::LineEnd : Added::Block);
}

std::optional<Removal> WithoutEntry(std::string_view text, const std::string& name) {
    const std::optional<Found> found = FindEntry(text, name);
    if (!found) {
        return std::nullopt;
    }
    Removal removal;
    removal.text = std::string(text.substr(0, found->begin)) + std::string(text.substr(found->end));
    // A file the block made goes only when nothing else is left in it; lines added around the
    // block since then keep it.
    removal.removesFile = found->added == Added::File && removal.text.empty();
    return removal;
}

std::vector<ListedEntry> EntriesIn(std::string_view text) {
    std::vector<ListedEntry> entries;
    for (std::size_t at = text.find(BEGIN); at != std::string_view::npos;
         at = text.find(BEGIN, at + 1)) {
        const std::size_t lineEnd = text.find('\n', at);
        // Skips a mark in the middle of a line, and one whose line never ends, as no entry line
        // can follow it.
        if ((at != 0 && text[at - 1] != '\n') || lineEnd == std::string_view::npos) {
            continue;
        }
        const std::string_view mark = text.substr(at + BEGIN.size(), lineEnd - at - BEGIN.size());
        const std::string name(mark.substr(0, mark.find(' ')));
        std::size_t lineStart = lineEnd + 1;
        // fish's block runs its line inside "if status is-login".
        if (text.substr(lineStart, FISH_LOGIN.size()) == FISH_LOGIN) {
            lineStart += FISH_LOGIN.size();
        }
        // Where the last line has no line end, find gives npos and substr stops at the end of the
        // text.
        std::string_view line = text.substr(lineStart, text.find('\n', lineStart) - lineStart);
        while (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        // A begin mark alone is not an entry: its name must be valid and its block must have an
        // end mark.
        if (IsLogonName(name) && FindEntry(text, name)) {
            entries.push_back({name, std::string(line)});
        }
    }
    return entries;
}

std::vector<LoginFile> LoginFilesFor(std::string_view shell, const std::string& home,
                                     const std::string& zdotdir, const std::string& xdgConfig,
                                     const std::string& name,
                                     const std::function<bool(const std::string&)>& exists) {
    // Without a slash rfind gives npos, and npos + 1 is 0, so a bare "zsh" is kept whole.
    const std::string_view shellName = shell.substr(shell.rfind('/') + 1);
    const std::string profile = home + "/.profile";
    std::vector<LoginFile> files;
    if (shellName == "bash") {
        std::string own = profile;
        for (const char* candidate : {"/.bash_profile", "/.bash_login"}) {
            if (exists(home + candidate)) {
                own = home + candidate;
                break;
            }
        }
        files.push_back({own, Syntax::Sh, false});
    } else if (shellName == "zsh") {
        files.push_back({(zdotdir.empty() ? home : zdotdir) + "/.zprofile", Syntax::Sh, false});
    } else if (shellName == "fish") {
        files.push_back({(xdgConfig.empty() ? home + "/.config" : xdgConfig) +
                             "/fish/conf.d/ravlo-" + name + ".fish",
                         Syntax::Fish, true});
    }
    // For bash the first file may already be ~/.profile, which must not be listed twice; an
    // unknown or empty shell has no file yet and gets this one alone.
    if (files.empty() || files.front().path != profile) {
        files.push_back({profile, Syntax::Sh, false});
    }
    return files;
}

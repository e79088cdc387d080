/*
 * Tests the helpers that write ravlo's logon entries into shell startup files. The checks begin
 * with the name and the quoted words that go into an entry, then cover adding, replacing, listing
 * and removing entries in a file's text, and end with the choice of login files for a shell. The
 * functions are given text, paths and a callback, so no test here reads or writes a startup file.
 */
#include "logon_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(IsLogonName, TakesLettersDigitsAndThreeMarksUpTo64) {
    for (const std::string& name :
         std::vector<std::string>{"site", "a", "my-site_2.0", std::string(64, 'x')}) {
        EXPECT_TRUE(IsLogonName(name)) << name;
    }
    // Dots are allowed, so it is the backslash that rules out "..\\x". The 65-character name is
    // one past the limit that the 64-character one above just meets.
    for (const std::string& name : std::vector<std::string>{"", "my site", "a/b", "..\\x", "a\nb",
                                                            "ü", "a'b", std::string(65, 'x')}) {
        EXPECT_FALSE(IsLogonName(name)) << name;
    }
}

TEST(QuotedForShells, EachWordIsReadBackAsItIs) {
    const struct {
        // The empty word needs quotes or it would vanish from the command line, and "~" and "*"
        // need them or the shell would expand them.
        std::string word;
        // Nothing can be escaped inside sh's single quotes, so a quote in the word closes them,
        // adds \' and opens them again: it's becomes 'it'\''s'.
        std::string sh;
        std::string fish;
    } cases[] = {
        {"myserver", "myserver", "myserver"},
        {"/srv/my-site_2.0/x=1,y:2@h%+", "/srv/my-site_2.0/x=1,y:2@h%+",
         "/srv/my-site_2.0/x=1,y:2@h%+"},
        {"", "''", "''"},
        {"a b", "'a b'", "'a b'"},
        {"it's", "'it'\\''s'", "'it\\'s'"},
        {"$HOME `id` \"q\"", "'$HOME `id` \"q\"'", "'$HOME `id` \"q\"'"},
        {"back\\slash", "'back\\slash'", "'back\\\\slash'"},
        {"~", "'~'", "'~'"},
        {"*", "'*'", "'*'"},
        {"grüße", "'grüße'", "'grüße'"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotedForSh(testCase.word), testCase.sh) << testCase.word;
        EXPECT_EQ(QuotedForFish(testCase.word), testCase.fish) << testCase.word;
    }
}

// An entry is added, replaced and removed whole, and its removal gives back
// the file as it was, byte for byte: a line end it put before itself goes,
// and so does a file it made.
TEST(WithEntry, IsReplacedWholeAndRemovedByteForByte) {
    const std::optional<std::string> cases[] = {
        std::nullopt,  // no file yet
        std::string(""),
        std::string("export A=1\n"),
        std::string("export A=1"),  // no line end at its end
        std::string("# >>> ravlo logon entry other >>> (ravlo --no-logon other removes it)\n"
                    "ravlo --pid-file o.pid other\n# <<< ravlo logon entry other <<<\n"),
    };
    for (const std::optional<std::string>& before : cases) {
        SCOPED_TRACE(before ? *before : "(no file)");
        // Keeps a missing file apart from an empty one. The view borrows from the case's string,
        // which outlives it.
        const std::optional<std::string_view> text =
            before ? std::optional<std::string_view>(*before) : std::nullopt;
        const std::string added = WithEntry(text, "site", "ravlo --pid-file s.pid a", Syntax::Sh);
        const std::string replaced =
            WithEntry(added, "site", "ravlo --pid-file s.pid b", Syntax::Sh);
        EXPECT_EQ(replaced.find("s.pid a"), std::string::npos);
        // The first and last match coincide also when there is none; the check of the listed line
        // below rules that out.
        EXPECT_EQ(replaced.find("s.pid b"), replaced.rfind("s.pid b"));  // once
        const std::vector<ListedEntry> listed = EntriesIn(replaced);
        ASSERT_FALSE(listed.empty());
        // The last case already holds the entry "other", so the new one is looked for at the back
        // of the list.
        EXPECT_EQ(listed.back().name, "site");
        EXPECT_EQ(listed.back().line, "ravlo --pid-file s.pid b");
        const std::optional<Removal> removed = WithoutEntry(replaced, "site");
        ASSERT_TRUE(removed);
        // A missing file and an empty one both come back as empty text; only this flag tells the
        // caller which of them to restore.
        EXPECT_EQ(removed->removesFile, !before);
        EXPECT_EQ(removed->text, before.value_or(""));
        EXPECT_FALSE(WithoutEntry(removed->text, "site"));
    }
    // Another name's entry, and a name that another one begins with, stay.
    const std::string both =
        WithEntry(WithEntry(std::string(""), "site", "x", Syntax::Sh), "site2", "y", Syntax::Sh);
    const std::optional<Removal> one = WithoutEntry(both, "site");
    ASSERT_TRUE(one);
    EXPECT_EQ(EntriesIn(one->text).size(), 1U);
    EXPECT_EQ(EntriesIn(one->text).front().name, "site2");
}

TEST(WithEntry, RunsInFishLoginShellsOnly) {
    const std::string text = WithEntry(std::nullopt, "site", "ravlo x", Syntax::Fish);
    // Fish reads its conf.d files in every shell it starts, so without this guard the command
    // would run in more than login shells.
    EXPECT_NE(text.find("if status is-login\n    ravlo x\nend\n"), std::string::npos);
    ASSERT_EQ(EntriesIn(text).size(), 1U);
    // The listed line is the bare command, without the guard and indentation around it.
    EXPECT_EQ(EntriesIn(text).front().line, "ravlo x");
}

TEST(LoginFilesFor, TheLoginShellsOwnFileThenProfile) {
    const struct {
        const char* shell;
        // The paths that the callback below reports as existing.
        std::set<std::string> present;
        std::vector<std::string> files;
    } cases[] = {
        {"/bin/bash", {}, {"/h/.profile"}},
        {"/bin/bash", {"/h/.profile"}, {"/h/.profile"}},
        {"/bin/bash", {"/h/.bash_login", "/h/.profile"}, {"/h/.bash_login", "/h/.profile"}},
        {"/bin/bash", {"/h/.bash_profile", "/h/.bash_login"}, {"/h/.bash_profile", "/h/.profile"}},
        {"/usr/bin/zsh", {}, {"/z/.zprofile", "/h/.profile"}},
        {"/usr/bin/fish", {}, {"/c/fish/conf.d/ravlo-site.fish", "/h/.profile"}},
        {"/bin/dash", {}, {"/h/.profile"}},
        {"/bin/sh", {"/h/.bash_profile"}, {"/h/.profile"}},
        {"", {}, {"/h/.profile"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.shell);
        std::vector<std::string> files;
        for (const LoginFile& file : LoginFilesFor(
                 testCase.shell, "/h", "/z", "/c", "site",
                 [&](const std::string& path) { return testCase.present.count(path) > 0; })) {
            files.push_back(file.path);
        }
        // Compares order too, and shows that .profile is listed once when it is also bash's own
        // file.
        EXPECT_EQ(files, testCase.files);
    }
    // Without $ZDOTDIR and $XDG_CONFIG_HOME, their files are in the home.
    EXPECT_EQ(LoginFilesFor("zsh", "/h", "", "", "s", [](const std::string&) { return false; })
                  .front()
                  .path,
              "/h/.zprofile");
    EXPECT_EQ(LoginFilesFor("fish", "/h", "", "", "s", [](const std::string&) { return false; })
                  .front()
                  .path,
              "/h/.config/fish/conf.d/ravlo-s.fish");
}

}  // namespace

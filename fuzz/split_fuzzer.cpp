// Any word of non-NUL bytes, quoted by the Windows rules, splits back whole;
// and whatever a line splits into, quoting those words and splitting again
// gives the same words.
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "fuzz_support.h"

namespace {

// Quotes a word so that a Windows C runtime reads it back unchanged:
// backslashes double before a quote (which is escaped) and before the
// closing quote, and stay single elsewhere.
std::string Quoted(const std::string& word) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char character : word) {
        if (character == '\\') {
            ++backslashes;
            continue;
        }
        if (character == '"') {
            quoted.append(2 * backslashes + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        quoted += character;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + '"';
}

std::string QuotedLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + Quoted(word);
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> words = WordsOf(data, size);
    Check(SplitCommandLine(QuotedLine(words)) == words);

    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> split = SplitCommandLine(raw.substr(0, raw.find('\0')));
    Check(SplitCommandLine(QuotedLine(split)) == split);
    return 0;
}

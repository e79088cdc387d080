// Any parameter of non-NUL bytes, quoted by QuotedArgument (the Windows
// rules, written out in command_line.h), splits back whole; and whatever a line splits into,
// quoting those words and splitting again gives the same words.
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "fuzz_support.h"

namespace {

std::string QuotedParameters(const std::vector<std::string>& words, std::size_t first) {
    std::string line;
    for (std::size_t index = first; index < words.size(); ++index) {
        line += " " + QuotedArgument(words[index]);
    }
    return line;
}

// A program name is read without escapes and never holds a quote, so quotes
// around it are all it needs.
std::string QuotedLine(const std::vector<std::string>& words) {
    return words.empty() ? "" : "\"" + words[0] + "\"" + QuotedParameters(words, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words = WordsOf(data, size);
    words.insert(words.begin(), "prog");
    Check(SplitCommandLine("prog" + QuotedParameters(words, 1)) == words);

    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> split = SplitCommandLine(raw.substr(0, raw.find('\0')));
    Check(split.empty() || split[0].find('"') == std::string::npos);
    Check(SplitCommandLine(QuotedLine(split)) == split);
    return 0;
}

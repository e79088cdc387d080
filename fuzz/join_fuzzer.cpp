// The join keeps every byte of every argument, puts exactly one blank between
// them, and splits back into the same words when no word holds a blank, a
// tab or a quote.
#include <string>
#include <vector>

#include "command_line.h"
#include "fuzz_support.h"

namespace {

bool SplitsBackWhole(const std::string& word) {
    return !word.empty() && word.find_first_of(" \t\"") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> words = WordsOf(data, size);
    std::vector<const char*> vector{"ravlo"};
    std::size_t lengths = 0;
    for (const std::string& word : words) {
        vector.push_back(word.c_str());
        lengths += word.size();
    }
    std::string line = "untouched";
    Check(BuildCommandLine(static_cast<int>(vector.size()), vector.data(), line));
    Check(line.size() == lengths + words.size() - 1);

    std::string expected;
    bool allSplitBack = true;
    for (std::size_t index = 0; index < words.size(); ++index) {
        expected += (index == 0 ? "" : " ") + words[index];
        allSplitBack = allSplitBack && SplitsBackWhole(words[index]);
    }
    Check(line == expected);
    if (allSplitBack) {
        Check(SplitCommandLine(line) == words);
    }
    return 0;
}

// Join and split at growing sizes: the time per argument (or per byte) must
// stay flat, that is, both grow linearly.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

struct Arguments {
    std::vector<std::string> words;
    std::vector<const char*> vector{"ravlo"};
};

// count arguments of the given length, with a quoted one now and then so the
// split has quotes and backslashes to handle as well.
Arguments MakeArguments(std::size_t count, std::size_t length) {
    Arguments arguments;
    arguments.words.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        std::string word(length, static_cast<char>('a' + index % 26));
        if (index % 8 == 7) {
            word.insert(length / 2, " \\\"");
            word.insert(word.begin(), '"');
            word.push_back('"');
        }
        arguments.words.push_back(std::move(word));
    }
    for (const std::string& word : arguments.words) {
        arguments.vector.push_back(word.c_str());
    }
    return arguments;
}

std::string JoinedLine(const Arguments& arguments) {
    std::string line;
    BuildCommandLine(static_cast<int>(arguments.vector.size()), arguments.vector.data(), line);
    return line;
}

void BM_Join(benchmark::State& state) {
    const Arguments arguments = MakeArguments(static_cast<std::size_t>(state.range(0)), 8);
    for (auto _ : state) {
        std::string line;
        BuildCommandLine(static_cast<int>(arguments.vector.size()), arguments.vector.data(), line);
        benchmark::DoNotOptimize(line.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Split(benchmark::State& state) {
    const std::string line = JoinedLine(MakeArguments(static_cast<std::size_t>(state.range(0)), 8));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SplitCommandLine(line));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A 32 KB line, the most Windows takes: long words or many short ones.
void BM_Line32K(benchmark::State& state, bool split) {
    const std::size_t length = static_cast<std::size_t>(state.range(0));
    const Arguments arguments = MakeArguments(std::size_t{32} * 1024 / (length + 1), length);
    const std::string line = JoinedLine(arguments);
    for (auto _ : state) {
        if (split) {
            benchmark::DoNotOptimize(SplitCommandLine(line));
        } else {
            std::string joined;
            BuildCommandLine(static_cast<int>(arguments.vector.size()), arguments.vector.data(),
                             joined);
            benchmark::DoNotOptimize(joined.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

BENCHMARK(BM_Join)->Arg(10)->Arg(1000)->Arg(100000)->Complexity(benchmark::oN);
BENCHMARK(BM_Split)->Arg(10)->Arg(1000)->Arg(100000)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_Line32K, join, false)->Arg(7)->Arg(1023)->ArgName("word_length");
BENCHMARK_CAPTURE(BM_Line32K, split, true)->Arg(7)->Arg(1023)->ArgName("word_length");

}  // namespace

BENCHMARK_MAIN();

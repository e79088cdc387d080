// What the fuzz targets share: checking a property, and reading the input
// as a list of words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A property that does not hold is a finding: abort so libFuzzer keeps the input.
inline void Check(bool property) {
    if (!property) {
        std::abort();
    }
}

// The bytes between NULs, so every word is a valid C string and empty words
// occur naturally.
inline std::vector<std::string> WordsOf(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t index = 0; index < size; ++index) {
        if (data[index] == 0) {
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[index]);
        }
    }
    return words;
}

// Fuzz input as a list of words: the bytes between NULs, so every word is a
// valid C string and empty words occur naturally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

/*
 * Joins arguments into one line, puts quotes around a program name or a parameter, and splits a
 * line into words again. A split reads the program name first, by simpler rules, then one
 * parameter after another; both readers move the same position forward. The join adds no quotes,
 * so an argument with a blank inside can split into several words, while what QuotedArgument
 * returns reads back as one.
 */
#include "command_line.h"

#include <algorithm>
#include <cstring>

bool BuildCommandLine(int argumentCount, const char* const* argumentVector,
                      std::string& lineBuffer) {
    // Must come before the length is worked out: with a count of 1, the unsigned 1 - 2 would wrap.
    // A count of 4 means three arguments and 2 blanks.
    if (argumentCount < 2) {
        return false;
    }
    // Size the buffer once so the join stays linear however long the line.
    std::size_t length = static_cast<std::size_t>(argumentCount) - 2;
    for (int index = 1; index < argumentCount; ++index) {
        length += std::strlen(argumentVector[index]);
    }
    std::string line;
    line.reserve(length);
    for (int index = 1; index < argumentCount; ++index) {
        line += argumentVector[index];
        if (index != argumentCount - 1) {
            line += ' ';
        }
    }
    // Assigned only once the line is complete, so an allocation that throws leaves lineBuffer as
    // it was.
    lineBuffer = std::move(line);
    return true;
}

namespace {

bool IsBlank(char character) { return character == ' ' || character == '\t'; }

}  // namespace

std::optional<std::string> QuoteProgramName(std::string_view commandLine,
                                            std::string_view programName) {
    // An empty name holds no blank and is turned down here as well; a name longer than the line
    // fails the comparison, as substr stops at the line's end.
    if (std::none_of(programName.begin(), programName.end(), IsBlank) ||
        programName.find('"') != std::string_view::npos ||
        commandLine.substr(0, programName.size()) != programName) {
        return std::nullopt;
    }
    std::string quoted;
    quoted.reserve(commandLine.size() + 2);
    quoted += '"';
    quoted += programName;
    quoted += '"';
    quoted += commandLine.substr(programName.size());
    return quoted;
}

namespace {

// The program name, read as SplitCommandLine's comment in command_line.h says.
std::string ReadProgramName(std::string_view commandLine, std::size_t& position) {
    std::string name;
    bool quoted = false;
    // Quotes may open and close within the name: "a b"c d gives a bc and leaves position on the
    // blank before d. An unclosed quote takes the rest of the line.
    while (position < commandLine.size()) {
        // Everything up to the next quote, or blank outside quotes, in one piece.
        std::size_t end = position;
        while (end < commandLine.size() && commandLine[end] != '"' &&
               (quoted || !IsBlank(commandLine[end]))) {
            ++end;
        }
        name.append(commandLine, position, end - position);
        position = end;
        if (position == commandLine.size() || commandLine[position] != '"') {
            break;
        }
        quoted = !quoted;
        ++position;
    }
    return name;
}

// One parameter from position on, which is not a blank.
std::string ReadParameter(std::string_view commandLine, std::size_t& position) {
    const std::size_t end = commandLine.size();
    std::string word;
    bool quoted = false;
    while (position < end && (quoted || !IsBlank(commandLine[position]))) {
        const char character = commandLine[position];
        if (character == '\\') {
            std::size_t backslashes = 0;
            while (position < end && commandLine[position] == '\\') {
                ++backslashes;
                ++position;
            }
            if (position < end && commandLine[position] == '"') {
                // Three backslashes and a quote give one backslash and a literal quote, which is
                // passed here. After two, the quote is left for the next turn, which opens or
                // closes quoting.
                word.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    word += '"';
                    ++position;
                }
            } else {
                word.append(backslashes, '\\');
            }
        } else if (character == '"') {
            // Inside quotes, "" stands for one literal quote.
            if (quoted && position + 1 < end && commandLine[position + 1] == '"') {
                word += '"';
                ++position;
            } else {
                quoted = !quoted;
            }
            ++position;
        } else {
            word += character;
            ++position;
        }
    }
    return word;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> words;
    if (commandLine.empty()) {
        return words;
    }
    std::size_t position = 0;
    words.push_back(ReadProgramName(commandLine, position));
    // ReadParameter starts on a character that is not a blank and takes at least that one, so the
    // loop ends. Blanks at the end add no word.
    while (true) {
        while (position < commandLine.size() && IsBlank(commandLine[position])) {
            ++position;
        }
        if (position == commandLine.size()) {
            return words;
        }
        words.push_back(ReadParameter(commandLine, position));
    }
}

std::string QuotedArgument(std::string_view word) {
    // An empty word needs its quotes, or the split would see only blanks and drop it.
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(word);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char character : word) {
        if (character == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped;
        // before anything else they stand as they are.
        quoted.append(character == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += character;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

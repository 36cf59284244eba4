// The words of one statement and the reads of a word as a number, shared
// by every reader of the simulator's files, so that a number means the same
// in a scenario, a sweep and on the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// A whole token read as a finite number, a leading '+' allowed.
bool ReadFiniteDouble(const std::string& token, double& value);

// How a whole-number token reads as a 32-bit integer (a leading '+' allowed).
enum class IntRead { Ok, NotANumber, OutOfRange };
IntRead ReadInt(const std::string& token, int32_t& value);

// Whether a token is written as a whole number (a sign allowed), whatever its size.
bool LooksWhole(const std::string& token);

// A token of decimal digits alone (no sign) that fits `highest`.
bool ReadUnsigned(const std::string& token, uint64_t highest, uint64_t& value);

// What a unit word after a time or a position makes of the number: 1 for
// "s" (inSeconds) and "m", 1000 for "km"; any other unit fails, naming the
// ones taken ("min": write seconds).
double TimeOrPositionScale(const std::string& unit, const char* what, bool& inSeconds);

// The words of a line, split at white space.
std::vector<std::string> SplitWords(const std::string& line);

// The words of one statement and a cursor over them. Every read that finds
// the wrong thing fails the statement (Fail) with what it expected.
class Tokens {
public:
    explicit Tokens(std::vector<std::string> words) : words_(std::move(words)) {}

    bool AtEnd() const { return next_ >= words_.size(); }
    const std::string& Peek() const;       // the next word, or "" at the end
    const std::string& PeekAfter() const;  // the word after it, or ""
    std::string Take(const char* what);    // the next word; at the end a fault "missing <what>"
    bool TakeIf(const char* word);         // takes the next word when it is `word`
    void Expect(const char* word);         // takes `word`, or fails
    // A number, |value| at most 1e9, optionally followed by its unit word;
    // where the unit is "m", "km" is taken too and the value made metres.
    double Number(const char* what, const char* unit);
    // A number followed by "s" (seconds), "m" or "km" (a position, in
    // metres); any other unit fails, naming the ones it takes.
    double TimeOrPosition(const char* what, bool& inSeconds);
    // A 32-bit whole number, optionally followed by its unit word.
    int32_t Integer(const char* what, const char* unit);
    std::string Rest();                    // the remaining words joined by single spaces
    std::vector<std::string> RestWords();  // the remaining words
    void Done();                           // fails when a word is left

private:
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};

// A reader's table of statements: a keyword and what reads the rest of the
// statement. The entry for `word`, or null.
template <typename Entry, std::size_t N>
const Entry* FindEntry(const Entry (&table)[N], const std::string& word) {
    for (const Entry& entry : table) {
        if (word == entry.word) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace sim

/*
 * Turns the words of one statement line into checked values. SplitWords breaks a line into
 * whitespace-separated words, and Tokens walks them with a cursor, next_, that Take, TakeIf,
 * Expect, Number, Integer, Rest and RestWords advance. Take, Expect, Number, Integer and Done call
 * Fail on a missing or malformed word, throwing StatementFault for ReadStatements to report
 * against the current line. ReadFiniteDouble, ReadInt and ReadUnsigned parse a token with
 * std::from_chars and refuse trailing characters, while LooksWhole only checks its shape.
 */
#include "text/tokens.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "text/lines.h"

namespace sim {

namespace {

// Bounds every quantity a statement gives: speeds and distances stay finite floats.
constexpr double kLargestNumber = 1e9;
// Used by Number and TimeOrPositionScale to turn km into metres.
constexpr double kMetresPerKilometre = 1000.0;

}  // namespace

bool ReadFiniteDouble(const std::string& token, double& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    // from_chars accepts a leading '-' but not '+', so the plus is skipped here; "+" alone leaves
    // nothing and is refused.
    if (first != last && *first == '+') {
        ++first;
    }
    const std::from_chars_result result = std::from_chars(first, last, value);
    // The token must be used up and finite: "1.5x" stops early, "inf" and "nan" parse but fail
    // isfinite, and "1e400" reports out of range.
    return first != last && result.ec == std::errc() && result.ptr == last && std::isfinite(value);
}

IntRead ReadInt(const std::string& token, int32_t& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') {
        ++first;
    }
    const std::from_chars_result result = std::from_chars(first, last, value);
    // A token with trailing characters, or an empty one, is not a number whatever ec says; only a
    // token read to its end, such as "3000000000", is out of range.
    if (first == last || result.ptr != last) {
        return IntRead::NotANumber;
    }
    return result.ec == std::errc::result_out_of_range ? IntRead::OutOfRange
           : result.ec == std::errc()                  ? IntRead::Ok
                                                       : IntRead::NotANumber;
}

bool LooksWhole(const std::string& token) {
    // One sign is allowed only with something after it, so "-" alone is not whole; length is not
    // limited, so a whole-looking token may still be out of range for ReadInt.
    std::size_t at = token.size() > 1 && (token[0] == '+' || token[0] == '-') ? 1 : 0;
    if (at == token.size()) {
        return false;
    }
    for (; at < token.size(); ++at) {
        if (token[at] < '0' || token[at] > '9') {
            return false;
        }
    }
    return true;
}

bool ReadUnsigned(const std::string& token, uint64_t highest, uint64_t& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    const std::from_chars_result result = std::from_chars(first, last, value);
    // No sign is accepted, since from_chars for unsigned types refuses both '-' and '+'.
    return first != last && result.ec == std::errc() && result.ptr == last && value <= highest;
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    // Any run of whitespace, tabs included, separates words, so a blank line gives no words.
    while (stream >> word) {
        words.push_back(word);
    }
    return words;
}

const std::string& Tokens::Peek() const {
    // A static empty string keeps the returned reference valid at the end.
    static const std::string none;
    return AtEnd() ? none : words_[next_];
}

const std::string& Tokens::PeekAfter() const {
    static const std::string none;
    return next_ + 1 >= words_.size() ? none : words_[next_ + 1];
}

std::string Tokens::Take(const char* what) {
    if (AtEnd()) {
        Fail(std::string("missing ") + what);
    }
    return words_[next_++];
}

bool Tokens::TakeIf(const char* word) {
    if (!AtEnd() && words_[next_] == word) {
        ++next_;
        return true;
    }
    return false;
}

void Tokens::Expect(const char* word) {
    if (AtEnd()) {
        Fail(std::string("missing \"") + word + "\"");
    }
    if (words_[next_] != word) {
        Fail("expected \"" + std::string(word) + "\", found \"" + words_[next_] + "\"");
    }
    ++next_;
}

double Tokens::Number(const char* what, const char* unit) {
    const std::string token = Take(what);
    double value = 0.0;
    if (!ReadFiniteDouble(token, value)) {
        Fail(std::string(what) + " \"" + token + "\" is not a number");
    }
    // The bound applies to the number as written, before any km scaling below.
    if (value > kLargestNumber || value < -kLargestNumber) {
        Fail(std::string(what) + " \"" + token + "\" is out of range (at most 1e9)");
    }
    // With unit "m" a following "km" scales the value, so "2.5 km" gives 2500; otherwise the unit
    // word is optional and taken only when present.
    if (unit != nullptr && std::string(unit) == "m" && TakeIf("km")) {
        return value * kMetresPerKilometre;  // positions and distances may be given in km
    }
    if (unit != nullptr) {
        TakeIf(unit);
    }
    return value;
}

double TimeOrPositionScale(const std::string& unit, const char* what, bool& inSeconds) {
    inSeconds = unit == "s";
    if (unit == "s" || unit == "m") {
        return 1.0;
    }
    if (unit == "km") {
        return kMetresPerKilometre;
    }
    // Common time units get their own message pointing to seconds.
    if (unit == "min" || unit == "h" || unit == "ms") {
        Fail(std::string("the ") + what + " takes s (seconds) or m or km (a position): write seconds, not \"" +
             unit + "\"");
    }
    Fail("unit \"" + unit + "\" of the " + what + " must be s (seconds) or m or km (a position)");
}

double Tokens::TimeOrPosition(const char* what, bool& inSeconds) {
    const double value = Number(what, nullptr);
    // Unlike Number, the unit is required here: "90 s" gives 90 with inSeconds true, "3 km" gives
    // 3000 with it false.
    return value * TimeOrPositionScale(Take("unit (s, m or km)"), what, inSeconds);
}

int32_t Tokens::Integer(const char* what, const char* unit) {
    const std::string token = Take(what);
    int32_t value = 0;
    const IntRead read = ReadInt(token, value);
    // Out of range is tested first so "99999999999" is not called "not a whole number".
    if (read == IntRead::OutOfRange) {
        Fail(std::string(what) + " \"" + token + "\" is out of range (-2147483648 to 2147483647)");
    }
    if (read != IntRead::Ok) {
        Fail(std::string(what) + " \"" + token + "\" is not a whole number");
    }
    if (unit != nullptr) {
        TakeIf(unit);
    }
    return value;
}

std::string Tokens::Rest() {
    // Words are joined with single spaces, so the line's own spacing is lost.
    std::string rest;
    while (!AtEnd()) {
        if (!rest.empty()) {
            rest += ' ';
        }
        rest += words_[next_++];
    }
    return rest;
}

std::vector<std::string> Tokens::RestWords() {
    std::vector<std::string> rest(words_.begin() + static_cast<std::ptrdiff_t>(next_), words_.end());
    next_ = words_.size();
    return rest;
}

void Tokens::Done() {
    // Fails on the first word left over, so a statement that calls it accepts no trailing words.
    if (!AtEnd()) {
        Fail("unexpected \"" + words_[next_] + "\" at the end of the line");
    }
}

}  // namespace sim

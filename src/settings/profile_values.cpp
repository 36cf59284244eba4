// What the profile services make of a key's text once they have found it:
// the value as returned, and the value read as an integer. The native
// stand-in reads its files through these; a tool that must know what the
// plug-in will read from a text (the route simulator's checks) uses them
// too, so that a value means one thing everywhere.
#include <cstdint>
#include <string>

#include "settings/profile.h"

namespace {

constexpr std::size_t kIntTextLimit = 29;  // characters of an integer value that are looked at

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// A digit's value in any base up to 36; 36 or more for anything else.
uint32_t DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint32_t>(c - '0');
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<uint32_t>(c - 'a') + 10U;
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<uint32_t>(c - 'A') + 10U;
    }
    return 36U;
}

}  // namespace

std::string ProfileTrim(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) {
        ++first;
    }
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

std::string ProfileValueText(const std::string& rawValue) {
    std::string value = ProfileTrim(rawValue);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

int32_t ProfileIntegerValue(const std::string& value, int32_t defaultValue) {
    const std::string text = value.substr(0, kIntTextLimit);
    if (text.empty()) {
        return defaultValue;
    }
    std::size_t at = 0;
    while (at < text.size() && static_cast<unsigned char>(text[at]) <= ' ') {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Like Windows, a "0x", "0o" or "0b" prefix (lower case only) chooses
    // base 16, 8 or 2; anything else is decimal.
    uint32_t base = 10;
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'o' || text[at + 1] == 'b')) {
        base = text[at + 1] == 'x' ? 16U : text[at + 1] == 'o' ? 8U : 2U;
        at += 2;
    }
    uint32_t total = 0;
    for (; at < text.size(); ++at) {
        const uint32_t digit = DigitValue(text[at]);
        if (digit >= base) {
            break;
        }
        total = total * base + digit;
    }
    return static_cast<int32_t>(negative ? 0U - total : total);
}

/*
 * Writes numbers into strings through std::to_chars, which does not use the locale, so the same
 * value always gives the same bytes. Each Append function adds to the end of `out`, and each Text
 * function wraps one of them in a fresh string. AppendFixed and ShortestText write zero without
 * its sign, and AppendSeconds uses only integer arithmetic.
 */
#include "output/numbers.h"

#include <charconv>

namespace sim {

void AppendInt(std::string& out, int64_t value) {
    // 24 chars hold the longest int64_t text, "-9223372036854775808" (20 chars).
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void AppendFixed(std::string& out, double value, int decimals) {
    // half ends as 0.5 times ten to the minus `decimals`: with 2 decimals it is 0.005, so -0.004
    // is written "0.00", while -0.005 keeps its sign.
    double half = 0.5;
    for (int i = 0; i < decimals; ++i) {
        half /= 10.0;
    }
    if (value < half && value > -half) {
        value = 0.0;  // no "-0.000"
    }
    // Room for the largest double in fixed notation with its decimals.
    char buffer[400];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, r.ptr);
}

std::string FixedText(double value, int decimals) {
    std::string text;
    AppendFixed(text, value, decimals);
    return text;
}

void AppendShortest(std::string& out, float value) {
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

std::string ShortestText(double value) {
    // -0.0 compares equal to 0.0, so assigning 0.0 replaces a negative zero with a positive one.
    if (value == 0.0) {
        value = 0.0;  // no "-0"
    }
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

void AppendSeconds(std::string& out, int32_t ms) {
    if (ms < 0) {
        out += '-';
    }
    // The magnitude is widened to int64_t before negating, because negating INT32_MIN overflows
    // int32_t. For example, -1250 writes "-", then "1", ".", "250".
    const int64_t magnitude = ms < 0 ? -static_cast<int64_t>(ms) : ms;
    AppendInt(out, magnitude / 1000);
    out += '.';
    const int64_t fraction = magnitude % 1000;
    out += static_cast<char>('0' + fraction / 100);
    out += static_cast<char>('0' + fraction / 10 % 10);
    out += static_cast<char>('0' + fraction % 10);
}

std::string SecondsText(int32_t ms) {
    std::string text;
    AppendSeconds(text, ms);
    return text;
}

}  // namespace sim

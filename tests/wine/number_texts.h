// Texts for the number conversion of the settings file: hand-picked cases,
// a reproducible stream of random ones, and a digest of what
// ParseWholeDouble makes of them all. The native tests check every result
// against the C library's strtod in the "C" locale and pin the digest; a
// Windows test host computes the digest again with the DLL's compiler,
// flags and runtime, so both builds are shown to agree bit for bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace numbertexts {

// Hand-picked: the settings file's own cases, every branch of the syntax,
// rounding at the edges of the double range, overflow and underflow.
inline const std::vector<std::string>& Cases() {
    static const std::vector<std::string> cases = {
        "", " ", "\t", "3", "1e1", "2,5", "2.5km", "2.4", "-2.4", "+2.4", " \t\n\v\f\r2.4", "2.4 ",
        "140.000000", "0.1", ".5", "5.", ".", "-", "+", "+-1", "--1", "- 1", "1e", "1e+", "1e-", "1E5",
        "1e+5", "1e-5", "1.5e3x", "1..5", "1.5.", "0", "-0", "+0.0", "000123.4500", "0x", "0x1", "0X1P3",
        "0x1.8p1", "0x.8", "0x.", "0x1p", "0xg", "-0x10", "0x1p-1074", "0x1p-1075", "0x1.0000000000001p-1075",
        "0x1.fffffffffffffp1023", "0x1p1024", "-0x1p1024", "0x1p-99999", "0x0p99999", "0x00000000001p-1084", "inf",
        "INF", "-Infinity", "infinit", "infinityx", "infx", "nan", "-nan", "NaN", "nan()", "nan(abc_1)", "nan(",
        "nan(a b)", "1e308", "1.7976931348623157e308", "1.7976931348623158e308", "1.797693134862315807e308",
        "1.7976931348623159e308", "1e309", "-1e309", "1e-320", "4.9406564584124654e-324",
        "2.4703282292062328e-324", "2.4703282292062327e-324", "1e-400", "-1e-400", "0e999999", "0.0e-99999",
        "1e-99999999999999999999", "1e99999999999999999999", "0.00000000000000000000000000000001e99999999999",
        "9007199254740993", "9007199254740993.0000000000000000000001", "2.2250738585072011e-308",
        "2.2250738585072012e-308", "123456789012345678901234567890", "1_000", "1e1e1", "e5", "x", "\xff\xfe" "3",
        std::string("1") + std::string(300, '0'), std::string("0.") + std::string(330, '0') + "1",
        std::string(400, '9') + "e-400", "0." + std::string(300, '9') + "e-17",
        // Out of range although the digits and the exponent almost cancel:
        // whether such a number overflows or underflows is told from the
        // position of its leading digit and the exponent together.
        "1" + std::string(400, '0'), "1" + std::string(700, '0') + "e-300", "0." + std::string(700, '0') + "1e300",
        "0." + std::string(500, '0') + "1e10", "0." + std::string(3000, '0') + "1e3400",
        "0." + std::string(5400, '0') + "1e5000", "0x1" + std::string(1100, '0') + "p-3350",
        "0x1" + std::string(1100, '0') + "p-5500", "0x." + std::string(300, '0') + "1p-5",
        "0x." + std::string(10, '0') + "1p+1100", "-0x1" + std::string(300, '0') + ".8p+1",
        // Zeros that do not move the leading digit: before it, and after it
        // behind the point.
        std::string(400, '0') + "1e-330", "1." + std::string(400, '0') + "e-330",
        "9." + std::string(400, '0') + "e308",
        // What may follow a hexadecimal prefix.
        "0xinf", "0Xnan", "0x-1", "0x+1", "0x.p1", "0x.8", "0x.g", "0x-.8p1", "-0x.8", " 0x1p0", "0xp1",
    };
    return cases;
}

// Random texts, mostly number-shaped. Only raw draws of the 32-bit Mersenne
// Twister are used, whose sequence the language fixes, so every build sees
// the same texts.
inline std::vector<std::string> RandomTexts(std::size_t count) {
    std::mt19937 draw(20240229U);
    const auto pick = [&draw](uint32_t n) { return static_cast<uint32_t>(draw() % n); };
    const auto digits = [&](std::string& text, uint32_t most, const char* alphabet) {
        const std::size_t size = std::strlen(alphabet);
        for (uint32_t n = pick(most + 1); n > 0; --n) {
            text += alphabet[pick(static_cast<uint32_t>(size))];
        }
    };
    static const char* const kWords[] = {"inf", "infinity", "nan", "nan(7)", "nan(x_Y)", "in", "nanx"};
    static const char kJunk[] = " \t.,+-eEpPxX0123456789aAfFiInN()_;\"'\r\n";
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        digits(text, 2, " \t");
        for (uint32_t n = pick(4) == 0 ? 2 : pick(2); n > 0; --n) {
            text += pick(2) == 0 ? '+' : '-';
        }
        switch (pick(8)) {
            case 0:
            case 1:
            case 2:
            case 3:  // decimal
                digits(text, pick(8) == 0 ? 40 : 8, "0123456789");
                if (pick(2) == 0) {
                    text += '.';
                }
                digits(text, pick(8) == 0 ? 40 : 8, "0123456789");
                if (pick(2) == 0) {
                    text += pick(2) == 0 ? 'e' : 'E';
                    digits(text, 1, "+-");
                    digits(text, 4, "0123456789");
                }
                break;
            case 4:
            case 5:  // hexadecimal
                text += pick(2) == 0 ? "0x" : "0X";
                digits(text, 16, "0123456789abcdefABCDEF");
                if (pick(2) == 0) {
                    text += '.';
                }
                digits(text, 8, "0123456789abcdef");
                if (pick(2) == 0) {
                    text += pick(2) == 0 ? 'p' : 'P';
                    digits(text, 1, "+-");
                    digits(text, 5, "0123456789");
                }
                break;
            case 6: {  // words, in any letter case
                std::string word = kWords[pick(sizeof kWords / sizeof kWords[0])];
                for (char& c : word) {
                    if (pick(2) == 0 && c >= 'a' && c <= 'z') {
                        c = static_cast<char>(c - 'a' + 'A');
                    }
                }
                text += word;
                break;
            }
            default:  // anything
                digits(text, 12, kJunk);
                break;
        }
        if (pick(6) == 0) {
            text += kJunk[pick(sizeof kJunk - 1)];
        }
        texts.push_back(text);
    }
    return texts;
}

inline std::vector<std::string> AllTexts() {
    std::vector<std::string> texts = Cases();
    const std::vector<std::string> random = RandomTexts(200000);
    texts.insert(texts.end(), random.begin(), random.end());
    return texts;
}

// FNV-1a over each text's outcome: whether it converted and, if so, the
// value's bits.
inline uint64_t Digest(const std::vector<std::string>& texts) {
    uint64_t hash = 14695981039346656037ULL;
    const auto mix = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    };
    for (const std::string& text : texts) {
        double value = 0.0;
        const bool converted = ParseWholeDouble(text, value);
        mix(converted ? 1 : 0);
        if (converted) {
            uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            for (int shift = 0; shift < 64; shift += 8) {
                mix(static_cast<uint8_t>(bits >> shift));
            }
        }
    }
    return hash;
}

// The digest of AllTexts(), pinned by the native tests.
constexpr uint64_t kExpectedDigest = 0x364ce39ada9ff530ULL;

}  // namespace numbertexts

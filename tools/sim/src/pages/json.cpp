/*
 * Builds the report pages' JSON by appending tokens to one string. Separate decides the comma
 * before each token from a stack of "nothing written yet" flags, one per open object or array, and
 * from a flag set right after a key. Callers must pair each Begin with its End and give a Key
 * before every object member. NumberColumn and TextColumn build the compact column forms as plain
 * text, which callers splice in with Raw.
 */
#include "pages/json.h"

#include <cmath>

#include "output/numbers.h"

namespace sim {

namespace {

// Above this a scaled value no longer fits a whole number exactly; such a
// value is left empty rather than written wrong.
constexpr double kLargestScaled = 9.0e15;

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20U || byte == 0x7fU) {
            out += "\\u00";
            out += kHex[byte >> 4U];
            out += kHex[byte & 0xfU];
        } else {
            out += c;
        }
    }
    out += '"';
}

// A value right after its key needs no comma, so the key flag is only cleared. Elsewhere a comma
// goes before every item but the first of the innermost open container. At top level the stack is
// empty and nothing is written.
void JsonWriter::Separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) {
            out_ += ',';
        }
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::BeginObject() {
    Separate();
    out_ += '{';
    first_.push_back(true);
    return *this;
}

// Writes no separator and pops the innermost flag, so every End needs a matching Begin: popping an
// empty stack is undefined.
JsonWriter& JsonWriter::EndObject() {
    out_ += '}';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    Separate();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    out_ += ']';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    Separate();
    AppendJsonString(out_, name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
    Separate();
    AppendJsonString(out_, text);
    return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
    Separate();
    AppendInt(out_, value);
    return *this;
}

// JSON has no literal for NaN or infinity, so a non-finite value is written as null.
JsonWriter& JsonWriter::Fixed(double value, int decimals) {
    Separate();
    if (std::isfinite(value)) {
        AppendFixed(out_, value, decimals);
    } else {
        out_ += "null";
    }
    return *this;
}

JsonWriter& JsonWriter::Shortest(double value) {
    Separate();
    out_ += std::isfinite(value) ? ShortestText(value) : std::string("null");
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    Separate();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    Separate();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
    Separate();
    out_ += json;
    return *this;
}

// Builds both forms in one pass and returns the shorter. For {1.5, 1.5, NaN, 2.0} with 1 decimal
// the scale is 10, delta is [15,0,null,5] and changes lists rows 0 (1.5), 2 (null) and 3 (2.0). An
// empty row leaves `last` alone, so row 3's delta is taken against row 1's 15.
std::string NumberColumn(const std::vector<double>& values, int decimals) {
    const double scale = std::pow(10.0, decimals);
    std::string delta = "{\"delta\":[";
    std::string changes = "{\"changes\":[";
    int64_t last = 0;
    bool lastEmpty = true;
    int64_t lastChange = 0;
    bool anyChange = false;
    for (std::size_t row = 0; row < values.size(); ++row) {
        const double scaledValue = values[row] * scale;
        const bool empty = !std::isfinite(scaledValue) || std::fabs(scaledValue) > kLargestScaled;
        const int64_t scaled = empty ? 0 : std::llround(scaledValue);
        if (row > 0) {
            delta += ',';
        }
        if (empty) {
            delta += "null";
        } else {
            AppendInt(delta, scaled - last);
            last = scaled;
        }
        // The first row is always listed. After that a row is listed when it switches between
        // empty and filled, or when its rounded value differs from the last listed one.
        if (!anyChange || empty != lastEmpty || (!empty && scaled != lastChange)) {
            changes += anyChange ? ",[" : "[";
            AppendInt(changes, static_cast<int64_t>(row));
            changes += ',';
            if (empty) {
                changes += "null";
            } else {
                // The value comes from the rounded whole number, so both forms decode to the same
                // value.
                AppendFixed(changes, static_cast<double>(scaled) / scale, decimals);
            }
            changes += ']';
            anyChange = true;
            lastEmpty = empty;
            lastChange = scaled;
        }
    }
    delta += "],\"scale\":";
    AppendInt(delta, std::llround(scale));
    delta += '}';
    changes += "]}";
    // On equal length the delta form wins.
    return changes.size() < delta.size() ? changes : delta;
}

// Rows are written in the order given, with no sorting and no check for duplicates.
std::string TextColumn(const std::vector<std::pair<int64_t, std::string>>& texts) {
    std::string out = "{\"at\":[";
    bool first = true;
    for (const auto& [row, text] : texts) {
        out += first ? "[" : ",[";
        first = false;
        AppendInt(out, row);
        out += ',';
        AppendJsonString(out, text);
        out += ']';
    }
    out += "]}";
    return out;
}

}  // namespace sim

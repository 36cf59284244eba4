// Inside the pages room: the JSON text of the report pages' data documents.
// Every number goes through the output room's number writer; every text is
// a JSON string with its quotes, backslashes and control bytes escaped, so
// that a text from a shared scenario stays one string and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The name of the next member of an object.
    JsonWriter& Key(std::string_view name);
    JsonWriter& String(std::string_view text);
    JsonWriter& Int(int64_t value);
    // A number with the given decimals; null when it is not finite.
    JsonWriter& Fixed(double value, int decimals);
    // The shortest text that reads back as the number; null when not finite.
    JsonWriter& Shortest(double value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // A value already written as JSON (a column).
    JsonWriter& Raw(std::string_view json);

    const std::string& Text() const { return out_; }
    std::string Take() { return std::move(out_); }

private:
    void Separate();

    std::string out_;
    std::vector<bool> first_;  // per open object or array: nothing written in it yet
    bool afterKey_ = false;
};

// A text as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text);

// A column of numbers as the pages read it (NaN: an empty cell), stored
// in the smaller of two forms: running sums of whole steps of 1/10^decimals
// ({"delta": [...], "scale": 10^decimals}), or the rows where the value
// changes ({"changes": [[row, value], ...]}).
std::string NumberColumn(const std::vector<double>& values, int decimals);
// A column of texts, in the rows that hold one: {"at": [[row, text], ...]}.
std::string TextColumn(const std::vector<std::pair<int64_t, std::string>>& texts);

}  // namespace sim

#include "text/lines.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text/paths.h"
#include "text/tokens.h"

namespace sim {

namespace {

// Whether `file` names a plain file that may be read; false with what it
// is instead, naming it as `shown`.
bool PlainFile(const std::filesystem::path& file, const std::string& shown, const TextFileKind& kind,
               std::string& error) {
    namespace fs = std::filesystem;
    // Passing an error_code keeps status from throwing; a path that cannot be examined then has no
    // existing type, so it also reads as "no such".
    std::error_code fault;
    const fs::file_status status = fs::status(file, fault);
    if (!fs::exists(status)) {
        error = shown + ": no such " + kind.name;
        return false;
    }
    if (fs::is_directory(status)) {
        error = shown + ": is a folder, not a " + kind.name;
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = shown + ": is not a regular file";
        return false;
    }
    return true;
}

}  // namespace

bool ReadTextFile(const std::string& path, const TextFileKind& kind, std::string& text, std::string& error) {
    namespace fs = std::filesystem;
    const std::string shown = Printable(path);
    const fs::path file = SystemPath(path);
    if (!PlainFile(file, shown, kind, error)) {
        return false;
    }
    std::error_code fault;
    // If the size cannot be learned the limit is not applied, and opening the stream below
    // decides.
    const std::uintmax_t size = fs::file_size(file, fault);
    if (!fault && size > kind.maxBytes) {
        error = shown + ": " + std::to_string(size) + " bytes is too large for a " + kind.noun + " (at most " +
                std::to_string(kind.maxBytes) + ")";
        return false;
    }
    // Binary mode keeps CR bytes, so a CR LF line end is left for the caller to handle, as
    // ReadStatements does.
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        error = shown + ": cannot read the " + kind.name;
        return false;
    }
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    text = bytes.str();
    return true;
}

bool LineStream::Open(const std::string& path, const TextFileKind& kind, std::string& error) {
    // Set before the checks, so the path and line count are fresh even when Open fails.
    shown_ = Printable(path);
    maxLineBytes_ = kind.maxBytes;
    lineNumber_ = 0;
    const std::filesystem::path file = SystemPath(path);
    if (!PlainFile(file, shown_, kind, error)) {
        return false;
    }
    file_.open(file, std::ios::binary);
    if (!file_) {
        error = shown_ + ": cannot read the " + kind.name;
        return false;
    }
    return true;
}

bool LineStream::Next(std::string& line, std::string& error) {
    line.clear();
    // At the end of the file getline fails without badbit, so only a read fault sets error; a
    // plain end returns false with error untouched.
    if (!std::getline(file_, line)) {
        if (file_.bad()) {
            error = shown_ + ": cannot be read after line " + std::to_string(lineNumber_);
        }
        return false;
    }
    // Counted before the length check, so a too-long third line is reported as ":3:".
    ++lineNumber_;
    if (line.size() > maxLineBytes_) {
        error = shown_ + ":" + std::to_string(lineNumber_) + ": a line of " + std::to_string(line.size()) +
                " bytes is too long (at most " + std::to_string(maxLineBytes_) + ")";
        return false;
    }
    return true;
}

std::string Printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Only C0 controls and DEL are escaped, so a tab becomes "\x09"; bytes from 0x80 up pass
        // through so UTF-8 names stay readable.
        if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string TextFault(const std::string& line, const char* noun) {
    // Control bytes (tab aside) and bytes that are not UTF-8.
    for (std::size_t at = 0; at < line.size();) {
        const unsigned char byte = static_cast<unsigned char>(line[at]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        // The column is the byte offset plus 1, not a character count: in "éx" the x is column 3.
        const std::string where = std::string(" byte ") + hex + " in column " + std::to_string(at + 1);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            return "not text: control" + where + " (a " + noun + " is a text file)";
        }
        std::size_t length = 1;
        uint32_t code = byte;
        if (byte >= 0x80) {
            // The lead byte gives the sequence length; 0x80 to 0xBF is a stray continuation byte,
            // length 0, which is refused below before at += 0 could loop forever.
            length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
            code = length == 4 ? (byte & 0x07U) : length == 3 ? (byte & 0x0FU) : (byte & 0x1FU);
            // Leads of 0xF5 and above would start values past U+10FFFF, and a sequence cut off by
            // the line's end is incomplete.
            bool whole = length > 0 && byte < 0xF5 && at + length <= line.size();
            for (std::size_t i = 1; whole && i < length; ++i) {
                const unsigned char next = static_cast<unsigned char>(line[at + i]);
                whole = (next & 0xC0U) == 0x80U;
                code = (code << 6U) | (next & 0x3FU);
            }
            // Codes under each length's smallest are overlong forms: C0 80 decodes to 0, below
            // 0x80, and is refused. A good pair, C3 A9, gives (0x03 << 6) | 0x29 = 0xE9.
            const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (!whole || code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                return "not UTF-8 text:" + where + " (save the " + noun + " as UTF-8)";
            }
            // Valid UTF-8 can still encode the C1 controls, e.g. C2 85 decodes to U+0085; these
            // are refused as not text.
            if (code >= 0x80 && code <= 0x9F) {
                char codeText[16];
                std::snprintf(codeText, sizeof codeText, "U+%04X", static_cast<unsigned>(code));
                return std::string("not text: control character ") + codeText + " in column " +
                       std::to_string(at + 1);
            }
        }
        at += length;
    }
    return std::string();
}

void Fail(const std::string& what) { throw StatementFault{what}; }

void StatementReader::Once(const std::string& statement) {
    // emplace leaves an existing entry alone, so the map keeps the first line; once_ is never
    // cleared, so it spans the reader's whole file.
    const auto first = once_.emplace(statement, line);
    if (!first.second) {
        Fail("a second \"" + statement + "\" (the first is on line " + std::to_string(first.first->second) + ")");
    }
}

bool ReadStatements(const std::string& text, const std::string& fileName, const TextFileKind& kind,
                    StatementReader& reader, std::string& error) {
    // Editors on Windows often start a UTF-8 file with a byte-order mark.
    const char kByteOrderMark[] = "\xEF\xBB\xBF";
    // The mark is dropped only at the very start; compare clamps its range, so text shorter than
    // three bytes simply does not match.
    std::istringstream stream(text.compare(0, 3, kByteOrderMark) == 0 ? text.substr(3) : text);
    std::string line;
    int lineNumber = 0;
    try {
        while (std::getline(stream, line)) {
            ++lineNumber;
            // getline removes only the LF of a CR LF end; the CR goes here so TextFault does not
            // take it for a control byte.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            const std::string fault = TextFault(line, kind.noun);
            if (!fault.empty()) {
                error = fileName + ":" + std::to_string(lineNumber) + ": " + fault;
                return false;
            }
            // Set before Statement so a Fail inside it reports this line.
            reader.line = lineNumber;
            // Everything from the first '#' is dropped, even mid-word; with no '#', find gives
            // npos and the whole line is kept.
            Tokens words(SplitWords(line.substr(0, line.find('#'))));
            if (!words.AtEnd()) {
                reader.Statement(words);
            }
        }
        // Reset so a fault in Finish has no line unless Finish sets one.
        reader.line = 0;
        reader.Finish();
    } catch (const StatementFault& fault) {
        error = fileName + ":" + (reader.line > 0 ? std::to_string(reader.line) + ":" : "") + " " + fault.what;
        return false;
    }
    return true;
}

}  // namespace sim

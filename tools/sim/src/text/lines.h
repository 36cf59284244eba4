// The text room: reading the simulator's line-based files (scenarios,
// sweeps) and the settings files it is given. It owns the one file reader
// (what a missing, foreign or oversized file is told), the one line reader
// (a byte-order mark, CR LF line ends, bytes that are not text, "<file>:
// <line>:" faults, statements that may appear once), in tokens.h, the
// words of a line with their number reads, and in paths.h, paths as UTF-8
// text with their system form. It uses nothing of the simulator's other
// rooms: every other room may use it.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>

namespace sim {

// What a kind of file is called where the reader says what is wrong with it.
struct TextFileKind {
    const char* name;    // "scenario file": "no such scenario file", "is a folder, not a scenario file"
    const char* noun;    // "scenario": "too large for a scenario", "(a scenario is a text file)"
    uintmax_t maxBytes;  // larger files are refused unread: these files are shared between people
};

// Reads a whole file. False with `error` as "<path>: <what is wrong>" when
// it is missing, not a plain file, larger than the kind allows or unreadable.
bool ReadTextFile(const std::string& path, const TextFileKind& kind, std::string& text, std::string& error);

// A text file too large to hold whole (a sweep's runs.csv), read a line at
// a time. It is opened as ReadTextFile opens a file (the same faults for a
// missing or foreign one) but without a size limit; each line is handed
// without its line end, and a line longer than `kind.maxBytes` is a fault.
class LineStream {
public:
    bool Open(const std::string& path, const TextFileKind& kind, std::string& error);
    // The next line; false at the end or at a fault, which `error` then says.
    bool Next(std::string& line, std::string& error);
    // The number of the line Next handed last, from 1.
    int64_t lineNumber() const { return lineNumber_; }

private:
    std::ifstream file_;
    std::string shown_;  // the path as the faults show it
    uintmax_t maxLineBytes_ = 0;
    int64_t lineNumber_ = 0;
};

// `text` with every control byte written as \xNN, safe to show on a terminal.
std::string Printable(const std::string& text);

// Why a line of a text file is not text (a control byte, not UTF-8), with
// the column and the kind's noun; empty when it is text.
std::string TextFault(const std::string& line, const char* noun);

// Thrown by a statement's reader when its line is at fault; the line
// reader turns it into "<file>:<line>: <what>". Never leaves a reader.
struct StatementFault {
    std::string what;
};
[[noreturn]] void Fail(const std::string& what);

class Tokens;

// A reader of one kind of line-based file: it is handed each statement's
// words in turn and then asked to finish (check what must be there).
class StatementReader {
public:
    virtual ~StatementReader() = default;
    virtual void Statement(Tokens& words) = 0;
    virtual void Finish() = 0;

    // The line a fault is reported on: the statement's own while it is
    // read; Finish sets it to the line it finds at fault, or 0 for none.
    int line = 0;

    // A statement that may appear once: a second is a fault that names the
    // first one's line.
    void Once(const std::string& statement);

private:
    std::map<std::string, int> once_;  // each such statement and its first line
};

// Hands every line of `text` to the reader, with a byte-order mark dropped,
// CR LF taken as a line end, comments ('#' to the end of the line) and
// blank lines left out. False with `error` as "<file>:<line>: <what>" (or
// "<file>: <what>" for a fault of no line) at the first fault.
bool ReadStatements(const std::string& text, const std::string& fileName, const TextFileKind& kind,
                    StatementReader& reader, std::string& error);

}  // namespace sim

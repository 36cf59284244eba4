// The output room: what the simulator's writers share. numbers.h is the one
// number writer: every number in a table, a summary, a chart script or a
// sweep file is written here, exactly and without the locale, so that every
// build and every machine writes the same bytes. folders.h is the
// own-folder rule (where a tool may write) and every file write, chart.h
// what the gnuplot charts share, and drawing.h drawing them where the
// program is the whole workbench. It uses the text room, and the binding
// room for the plug-in's file names.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

void AppendInt(std::string& out, int64_t value);

// Fixed notation with the given decimals; a value that rounds to zero is
// written without its sign (never "-0.00").
void AppendFixed(std::string& out, double value, int decimals);
std::string FixedText(double value, int decimals);

// The shortest text that reads back as the same number (never "-0").
void AppendShortest(std::string& out, float value);
std::string ShortestText(double value);

// Milliseconds as seconds with three decimals ("-1.250"), by integer arithmetic.
void AppendSeconds(std::string& out, int32_t ms);
std::string SecondsText(int32_t ms);

}  // namespace sim

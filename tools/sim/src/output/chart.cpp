/*
 * Writes the text of gnuplot scripts for the charts. It quotes text so gnuplot prints it
 * literally, writes a preamble that sets the SVG terminal, output and CSV separator, and picks a
 * scale and tick step for the speed axis. PlaceLabels places each mark's label in a row by writing
 * row and labelX into the marks. The plot clauses from RouteMarkLines and RouteMarkLabels then
 * read those values from a marks file, using column 2 for the kind, 3 for the label, 4 for the row
 * and 6 for the label's x. RouteMarkLabels uses shown(), which ChartPreamble defines only when
 * emptyIsGap is set, so a script that uses those clauses needs a preamble written with it.
 */
#include "output/chart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "output/numbers.h"

namespace sim {

std::string GnuplotString(const std::string& text) {
    // gnuplot runs backquoted commands and expands macros in what it reads,
    // so every byte but plain letters, digits and harmless punctuation is
    // written as an octal escape (which also passes UTF-8 through
    // unchanged). With "noenhanced", ^ _ { } show as themselves.
    std::string quoted = "\"";
    // Escapes byte by byte, so each byte of a multibyte UTF-8 character becomes its own octal
    // escape, and gnuplot puts the bytes back together. A backquote, for instance, becomes \140.
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || std::strchr(" ,.:;_()+-=/!?%*<>[]{}~|^&#'", c) != nullptr;
        // strchr also finds the string's terminator, so without this test a NUL byte would count
        // as plain.
        if (plain && byte != 0) {
            quoted += c;
        } else {
            // A backslash, three octal digits and the terminator fit in the buffer.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            quoted += escaped;
        }
    }
    return quoted + "\"";
}

std::string ChartPreamble(const std::string& about, const std::string& name, int widthPx, int heightPx,
                          const std::string& title, bool emptyIsGap) {
    std::string gp = "# " + about + ": gnuplot " + name + ".gp (in this folder) writes " + name + ".svg.\n";
    gp += "set terminal svg size " + std::to_string(widthPx) + "," + std::to_string(heightPx) +
          " dynamic background rgb 'white' font 'Helvetica,12'\n";
    gp += "set output '" + name + ".svg'\n";
    gp += "set datafile separator ','\n";
    if (emptyIsGap) {
        // An empty field is a value that is not shown: a gap in the line,
        // not a straight line across it.
        gp += "shown(c) = strcol(c) eq '' ? NaN : real(strcol(c))\n";
    }
    gp += "set title " + GnuplotString(title) + " noenhanced\n";
    return gp;
}

double SpeedAxisTopKmh(double fastestKmh) {
    constexpr double kStepKmh = 10.0;
    constexpr double kHighestKmh = 1000.0;
    double top = kStepKmh;
    // Returns the smallest multiple of 10 at least 5% above the fastest speed, up to 1000. For
    // example, 95 km/h needs 99.75, which gives 100, and a fastest speed of 0 gives 10.
    while (top < fastestKmh * 1.05 && top < kHighestKmh) {
        top += kStepKmh;
    }
    return top;
}

// A top of 60 gives ticks every 10 km/h, 120 every 20 and 200 every 50.
int SpeedTicStepKmh(double topKmh) { return topKmh <= 60.0 ? 10 : topKmh <= 150.0 ? 20 : 50; }

void PlaceLabels(std::vector<ChartMark>& marks, const std::function<bool(const ChartMark&)>& inGroup, bool byTime,
                 double fromX, double toX, int rows, double charPx, double plotWidthPx) {
    constexpr double kGapPx = 8.0;  // between two labels in a row
    const auto xOf = [&](const ChartMark& m) {
        return byTime ? static_cast<double>(m.reachedMs) / 1000.0 : m.positionM;
    };
    // Converts pixel widths into axis units. For example, 0 to 2000 m over 1000 px is 2 m per
    // pixel, so a 10-character label at 7 px a character spans 140 m.
    const double unitsPerPx = (toX - fromX) / plotWidthPx;
    const auto textHalf = [&](const ChartMark& m) {
        return static_cast<double>(m.label.size()) * charPx * unitsPerPx / 2.0;
    };
    std::vector<ChartMark*> group;
    for (ChartMark& m : marks) {
        if (inGroup(m)) {
            // Every mark in the group starts with no row. Marks outside the range, and marks never
            // reached in time mode, keep -1 and get no label.
            m.row = -1;
            const double x = xOf(m);
            m.labelX = x;
            if ((!byTime || m.reachedMs >= 0) && x >= fromX && x <= toX) {
                // Moved in where it would stick out of the plot; centred on a
                // plot too narrow for it.
                const double half = textHalf(m);
                m.labelX = 2.0 * half >= toX - fromX ? (fromX + toX) / 2.0
                                                     : std::min(std::max(x, fromX + half), toX - half);
                group.push_back(&m);
            }
        }
    }
    // The stable sort keeps the marks' order among equal positions, so the result is the same on
    // every run.
    std::stable_sort(group.begin(), group.end(),
                     [&](const ChartMark* a, const ChartMark* b) { return a->labelX < b->labelX; });
    // A negative row count is treated as zero rows, which leaves every label unplaced.
    std::vector<double> rowEnds(static_cast<std::size_t>(std::max(rows, 0)), -std::numeric_limits<double>::infinity());
    for (ChartMark* m : group) {
        // Half of the 8 px gap is added on each side, so neighbouring labels in a row stay kGapPx
        // apart.
        const double half = textHalf(*m) + kGapPx * unitsPerPx / 2.0;
        const double x = m->labelX;
        for (std::size_t r = 0; r < rowEnds.size(); ++r) {
            // Puts the label in the first row whose last label ends at or before this label's left
            // edge. A label that fits no row keeps -1.
            if (rowEnds[r] <= x - half) {
                rowEnds[r] = x + half;
                m->row = static_cast<int>(r);
                break;
            }
        }
    }
}

// Places the names and the beacon types in two separate sets of rows, so neither crowds the other.
void PlaceRouteLabels(std::vector<ChartMark>& marks, bool byTime, double fromX, double toX) {
    PlaceLabels(
        marks, [](const ChartMark& m) { return m.kind != "beacon"; }, byTime, fromX, toX, kTopLabelRows,
        kTopLabelCharPx, kRouteChartPlotPx);
    PlaceLabels(
        marks, [](const ChartMark& m) { return m.kind == "beacon"; }, byTime, fromX, toX, kBeaconLabelRows,
        kBeaconLabelCharPx, kRouteChartPlotPx);
}

std::string RouteMarkLines(const std::string& file, const std::string& x, const ChartHeight& y) {
    const auto lines = [&](const char* kind, const char* style) {
        // Marks of other kinds get NaN for x, which gnuplot skips, so each call draws a dashed
        // line of its own colour for one kind only.
        return ", '" + file + "' skip 1 using (strcol(2) eq '" + std::string(kind) + "' ? " + x + " : NaN):(" +
               y(-0.16) + "):(0):(" + y(1.18) + ") with vectors nohead " + style + " notitle";
    };
    return lines("signal", "dt 2 lw 1.2 lc rgb '#d62728'") + lines("clear-signal", "dt 2 lw 1.2 lc rgb '#2ca02c'") +
           lines("target", "dt 3 lw 1.2 lc rgb '#ff7f0e'") +
           lines("mark", "dt 4 lw 1 lc rgb '#7f7f7f'");
}

std::string RouteMarkLabels(const std::string& file, const std::string& x, const ChartHeight& y,
                            const std::string& topKinds) {
    // Beacons: a tick and their type beneath the speeds.
    std::string plots = ", '" + file + "' skip 1 using (strcol(2) eq 'beacon' ? " + x + " : NaN):(" + y(-0.21) +
                        "):(0):(" + y(0.04) + ") with vectors nohead lc rgb '#999999' notitle";
    // `''` reuses the previous file. Only marks given a row of 0 or more get a label, set at the x
    // from column 6, with each row moving the label by y(0.05).
    plots += ", '' skip 1 using (strcol(2) eq 'beacon' && $4 >= 0 ? shown(6) : NaN):(" + y(-0.135) + " + $4 * " +
             y(0.05) + "):3 with labels noenhanced font ',8' tc rgb '#666666' notitle";
    // Signals, targets and marks: their names above the speeds.
    plots += ", '' skip 1 using (" + topKinds + " && $4 >= 0 ? shown(6) : NaN):(" + y(1.065) + " + $4 * " +
             y(0.065) +
             "):3:(strcol(2) eq 'signal' ? 0xd62728 : strcol(2) eq 'clear-signal' ? 0x2ca02c : strcol(2) eq 'target' ? "
             "0xff7f0e : 0x555555) with labels "
             "noenhanced font ',10' tc rgb variable notitle";
    return plots;
}

}  // namespace sim

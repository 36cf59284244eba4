// The pages room: the route's report, a folder of self-contained HTML pages
// (tools/sim/web holds the pages' template, scripts and chart library, and
// its README the data documents each page reads). For every scenario it
// checks the layout, runs it and draws its curve view; for every sweep it
// runs the sweep and runs again, with a thinned table, the worst runs; then
// writes index.html, a run page and a curves page per scenario, a page per
// sweep and per kept run. It uses the sweep, report, curves, check, run,
// layout, scenario, output and text rooms.
#pragma once

namespace sim {

// route_sim report [options] <scenario, sweep or folder>... <out folder>;
// argv[1] is the command.
int ReportCommand(int argc, char** argv);

}  // namespace sim

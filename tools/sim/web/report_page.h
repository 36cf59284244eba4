// The report page: a self-contained HTML file that shows one data document
// (a JSON text, described in tools/sim/web/README.md). The page's styles,
// scripts and chart library are built into the program, so a page needs
// nothing but itself, on any machine, from file:// and with no network.
#pragma once

#include <ostream>
#include <string_view>

namespace report_page {

// The page before and after its data document.
std::string_view pageHead();
std::string_view pageTail();

// Writes the page around the JSON document. The document sits in a
// <script type="application/json"> element; every '<' in it is written as
// the JSON escape \u003c (a '<' can only stand inside a JSON string, where
// the escape means the same), so no text in it - a title holding
// "</script>" or "<!--" - can end that element or open a comment.
void writeReportPage(std::ostream& out, std::string_view dataJson);

}  // namespace report_page

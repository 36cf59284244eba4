#include "report_page.h"

#include <cstddef>

namespace report_page {

void writeReportPage(std::ostream& out, std::string_view dataJson) {
  out << pageHead();
  std::size_t plainFrom = 0;
  for (std::size_t at = 0; at < dataJson.size(); ++at) {
    if (dataJson[at] == '<') {
      out << dataJson.substr(plainFrom, at - plainFrom) << "\\u003c";
      plainFrom = at + 1;
    }
  }
  // Writes the text after the last '<', or the whole document if it has none.
  out << dataJson.substr(plainFrom) << pageTail();
}

}  // namespace report_page

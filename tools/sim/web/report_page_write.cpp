// report_page_write <data.json> <page.html>: writes the report page that
// shows the data document. The browser tests make their pages with it, so
// they see exactly the bytes the simulator writes.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "report_page.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: report_page_write <data.json> <page.html>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "report_page_write: cannot read " << argv[1] << "\n";
    return 2;
  }
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  report_page::writeReportPage(out, data);
  out.close();
  if (!out) {
    std::cerr << "report_page_write: cannot write " << argv[2] << "\n";
    return 3;
  }
  return 0;
}

# Puts the report page together from its parts and writes it as a C++
# source, so that the simulator can write self-contained pages on any
# machine without npm or the web folder at run time.
#
#   cmake -DWEB_DIR=<tools/sim/web> -DOUT_DIR=<folder> -P embed.cmake
#
# Writes into OUT_DIR:
#   report-page-head.html, report-page-tail.html: the page before and after
#     its data document (a page is head + escaped JSON + tail);
#   report_page_assets.cpp: both as byte arrays, for report_page.cpp.
#
# The page's two scripts are allowed by their SHA-256 hashes in the page's
# content security policy, so nothing else can run in it: no inline event
# handler, no script from elsewhere, even if a text ever reached the page as
# markup.
cmake_minimum_required(VERSION 3.22)

foreach(required WEB_DIR OUT_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed.cmake: ${required} is not set")
  endif()
endforeach()

# The page's own script, in the order the parts depend on each other.
set(page_script_parts common.js chart.js overview.js run.js curves.js sweep.js main.js)

function(read_file path out)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "embed.cmake: ${path} is missing")
  endif()
  file(READ "${path}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A part inlined into the page's style or script elements.
function(read_part path out)
  read_file("${path}" text)
  # Any of these would end the element the part is inlined into, or open a
  # comment that hides the rest of the page.
  string(TOLOWER "${text}" lower)
  foreach(breaker "</script" "</style" "<!--")
    string(FIND "${lower}" "${breaker}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "embed.cmake: ${path} holds '${breaker}', which would break the inlined page")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The base64 text of a digest written in hex (CMake has no base64 of its own).
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(result "")
  set(at 0)
  while(at LESS length)
    math(EXPR left "${length} - ${at}")
    if(left GREATER_EQUAL 6)
      set(take 6)
    else()
      set(take ${left})
    endif()
    string(SUBSTRING "${hex}" ${at} ${take} group)
    while(take LESS 6)
      string(APPEND group "00")
      math(EXPR take "${take} + 2")
    endwhile()
    math(EXPR value "0x${group}")
    # 3 bytes give 4 characters, 2 bytes 3 and a pad, 1 byte 2 and two pads.
    if(left GREATER_EQUAL 6)
      set(characters 4)
    elseif(left EQUAL 4)
      set(characters 3)
    else()
      set(characters 2)
    endif()
    foreach(shift 18 12 6 0)
      if(characters GREATER 0)
        math(EXPR index "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 character)
        string(APPEND result "${character}")
        math(EXPR characters "${characters} - 1")
      else()
        string(APPEND result "=")
      endif()
    endforeach()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(csp_hash text out)
  string(SHA256 digest "${text}")
  hex_to_base64("${digest}" encoded)
  set(${out} "'sha256-${encoded}'" PARENT_SCOPE)
endfunction()

read_file("${WEB_DIR}/page/page.html" template)
read_part("${WEB_DIR}/page/report.css" report_css)
read_part("${WEB_DIR}/vendor/uPlot.min.css" chart_css)
read_part("${WEB_DIR}/vendor/uPlot.iife.min.js" chart_library)
read_part("${WEB_DIR}/vendor/uPlot.LICENSE" chart_licence)
string(FIND "${chart_licence}" "*/" licence_end)
if(NOT licence_end EQUAL -1)
  message(FATAL_ERROR "embed.cmake: the chart library's licence would end the comment it is kept in")
endif()

# The chart library keeps its licence text beside it in every page.
set(chart_script "/* The chart library below (uPlot) is distributed under this licence:\n\n${chart_licence}\n*/\n${chart_library}")

set(page_script "(function () {\n\"use strict\";\n")
foreach(part ${page_script_parts})
  read_part("${WEB_DIR}/page/${part}" text)
  string(APPEND page_script "// ${part}\n${text}\n")
endforeach()
string(APPEND page_script "})();\n")

csp_hash("${chart_script}" chart_hash)
csp_hash("${page_script}" page_hash)

# Every marker once, each replaced by text that holds no marker.
set(page "${template}")
foreach(marker SCRIPT_HASHES uPlot.min.css report.css CHART_SCRIPT PAGE_SCRIPT DATA)
  string(FIND "${page}" "@@${marker}@@" first)
  string(FIND "${page}" "@@${marker}@@" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "embed.cmake: page.html must hold @@${marker}@@ exactly once")
  endif()
endforeach()
string(REPLACE "@@SCRIPT_HASHES@@" "${chart_hash} ${page_hash}" page "${page}")
string(REPLACE "@@uPlot.min.css@@" "${chart_css}" page "${page}")
string(REPLACE "@@report.css@@" "${report_css}" page "${page}")
string(REPLACE "@@CHART_SCRIPT@@" "${chart_script}" page "${page}")
string(REPLACE "@@PAGE_SCRIPT@@" "${page_script}" page "${page}")

string(FIND "${page}" "@@DATA@@" data_at)
string(SUBSTRING "${page}" 0 ${data_at} head)
math(EXPR tail_at "${data_at} + 8")
string(SUBSTRING "${page}" ${tail_at} -1 tail)

file(MAKE_DIRECTORY "${OUT_DIR}")
file(WRITE "${OUT_DIR}/report-page-head.html" "${head}")
file(WRITE "${OUT_DIR}/report-page-tail.html" "${tail}")

# A C array of the file's bytes, 32 to a line.
function(byte_array path out)
  file(READ "${path}" hex HEX)
  string(REPEAT "[0-9a-f]" 64 line_of_hex)
  string(REGEX REPLACE "(${line_of_hex})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()
byte_array("${OUT_DIR}/report-page-head.html" head_bytes)
byte_array("${OUT_DIR}/report-page-tail.html" tail_bytes)

set(source "// Made by tools/sim/web/embed.cmake from the files in tools/sim/web; do not edit.
#include \"report_page.h\"

namespace report_page {
namespace {
const unsigned char kHeadBytes[] = {
${head_bytes}
};
const unsigned char kTailBytes[] = {
${tail_bytes}
};
}  // namespace

std::string_view pageHead() { return {reinterpret_cast<const char*>(kHeadBytes), sizeof kHeadBytes}; }
std::string_view pageTail() { return {reinterpret_cast<const char*>(kTailBytes), sizeof kTailBytes}; }
}  // namespace report_page
")
# Only a changed source is rewritten, so an unchanged page costs no rebuild.
set(source_path "${OUT_DIR}/report_page_assets.cpp")
set(written "")
if(EXISTS "${source_path}")
  file(READ "${source_path}" written)
endif()
if(NOT written STREQUAL source)
  file(WRITE "${source_path}" "${source}")
endif()

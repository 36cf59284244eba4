# The static analysers as CTest tests, one clang-tidy run per source file so
# that they run in parallel, and one cppcheck run over all of src/. The
# check sets live in .clang-tidy and .cppcheck-suppressions, with why.
find_program(ATS_CLANG_TIDY NAMES clang-tidy REQUIRED)
find_program(ATS_CPPCHECK NAMES cppcheck REQUIRED)

# The native sources, through this build's compile database.
foreach(source IN LISTS ATS_LOGIC_SOURCES ITEMS src/settings/profile_portable.cpp)
  string(REGEX REPLACE "[/.]" "_" name "${source}")
  add_test(NAME tidy_${name}
           COMMAND ${ATS_CLANG_TIDY} --quiet -p ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/${source})
endforeach()

# The Windows-only sources, against the 32-bit mingw-w64 C++ library and
# Windows headers (clang keeps its own compiler headers).
find_program(ATS_MINGW_CXX NAMES i686-w64-mingw32-g++-posix i686-w64-mingw32-g++ REQUIRED)
execute_process(COMMAND ${ATS_MINGW_CXX} -E -x c++ -v -
                INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE mingw_search)
string(REGEX MATCH "search starts here:\n(.*)End of search list" mingw_search "${mingw_search}")
string(REGEX MATCHALL " (/[^\n]+)" mingw_dirs "${CMAKE_MATCH_1}")
set(mingw_includes)
foreach(dir IN LISTS mingw_dirs)
  string(STRIP "${dir}" dir)
  if(NOT dir MATCHES "/gcc/[^/]+/[^/]+/include(-fixed)?$")  # gcc's own compiler headers
    list(APPEND mingw_includes -isystem ${dir})
  endif()
endforeach()
foreach(source src/plugin/dllmain.cpp src/settings/profile_win32.cpp)
  string(REGEX REPLACE "[/.]" "_" name "${source}")
  add_test(NAME tidy_${name}
           COMMAND ${ATS_CLANG_TIDY} --quiet ${PROJECT_SOURCE_DIR}/${source} --
                   --target=i686-w64-mingw32 -std=c++17 -nostdinc++ ${mingw_includes}
                   -I${PROJECT_SOURCE_DIR}/src)
endforeach()

add_test(NAME cppcheck
         COMMAND ${ATS_CPPCHECK} --enable=warning,style,performance,portability --std=c++17 --language=c++
                 --library=windows --inline-suppr --error-exitcode=1 --quiet
                 --suppressions-list=${PROJECT_SOURCE_DIR}/.cppcheck-suppressions
                 "--template={file}:{line}: {severity}: {message} [{id}]"
                 -I ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src)

# Checks a plug-in DLL's tables with objdump -p: the machine it is built for,
# exactly the sixteen entry points under their plain names (a decorated or
# missing name would not be found by the host), and imports from system
# DLLs only (the C++ runtime is linked in, so nothing else has to be shipped
# beside the DLL). With -DPROGRAM=ON the file is a program (the route
# simulator): no entry points at all, and the same rule for its imports, so
# that it runs from the release package on a bare Windows.
#   cmake -DOBJDUMP=<objdump> -DDLL=<dll> -DFORMAT=<pei-i386|pei-x86-64> [-DPROGRAM=ON] -P CheckExports.cmake
set(expected_exports
  Dispose DoorClose DoorOpen Elapse GetPluginVersion HornBlow Initialize KeyDown KeyUp Load
  SetBeaconData SetBrake SetPower SetReverser SetSignal SetVehicleSpec)
# DLLs every Windows installation has.
set(system_dll_pattern "^(kernel32|msvcrt|ntdll|advapi32|user32|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${errors}")
endif()

if(NOT dump MATCHES "file format ${FORMAT}\n")
  message(FATAL_ERROR "${DLL} is not of the format ${FORMAT}")
endif()

string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(exports)
set(imports)
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
  if(line MATCHES "DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()

if(PROGRAM)
  set(expected_exports)
endif()
list(SORT exports)
list(SORT expected_exports)
if(NOT "${exports}" STREQUAL "${expected_exports}")
  message(FATAL_ERROR "${DLL} exports [${exports}], expected exactly [${expected_exports}]")
endif()
if(NOT imports)
  message(FATAL_ERROR "${DLL}: no import table found")
endif()
foreach(import IN LISTS imports)
  string(TOLOWER "${import}" lower)
  if(NOT lower MATCHES "${system_dll_pattern}")
    message(FATAL_ERROR "${DLL} imports ${import}, which is not a system DLL")
  endif()
endforeach()
list(LENGTH exports export_count)
message(STATUS "${DLL}: ${FORMAT}, ${export_count} exports, imports ${imports}")

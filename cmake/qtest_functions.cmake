# Run after a Qt Test program is built, or when CTest starts in a cross build (see qtest.cmake):
# writes the names of its test functions to OUTPUT, one a line; a program that cannot list them fails.
#   cmake -D PROGRAM=<path> -D OUTPUT=<file> [-D EMULATOR=<program>] -P qtest_functions.cmake
set(ENV{QT_QPA_PLATFORM} offscreen)
# Listing runs no test: in a sanitizer build, what the toolkit keeps until exit is no finding.
if(DEFINED ENV{ASAN_OPTIONS} AND NOT "$ENV{ASAN_OPTIONS}" STREQUAL "")
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
  set(ENV{ASAN_OPTIONS} detect_leaks=0)
endif()
# EMULATOR, in a cross build: what runs the program (Wine for Windows programs).
execute_process(COMMAND ${EMULATOR} ${PROGRAM} -functions
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${result}):\n${listing}${errors}")
endif()
set(functions "")
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    string(APPEND functions "${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(functions STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function:\n${listing}${errors}")
endif()
file(WRITE ${OUTPUT} "${functions}")

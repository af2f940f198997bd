# Registers each test function of a Qt Test program as a CTest entry of its own,
# "<program>.<function>", the way gtest_discover_tests does for GoogleTest: once the program is
# built, it lists its own functions (-functions) into a file that CTest reads when it starts.
#   vc_discover_qtest_functions(TARGET [VARIANT word] [LIST_ENVIRONMENT NAME=VALUE...]
#                               [COMMAND_PREFIX args...] [PROPERTIES name value...])
# COMMAND_PREFIX: what runs the program, when it is not run directly (a script that takes the
# program's path first and passes the function's name after it). A program that holds several
# sets of tests, chosen by its environment, is registered once per set: LIST_ENVIRONMENT chooses
# the set when the functions are listed, VARIANT names that set's files.
# In a cross build (Windows programs run under Wine) the program cannot run at build time: its
# functions are listed when CTest starts, through the emulator, and it writes its results to
# standard output as TAP (-o -,tap): Qt Test's plain text goes to the Windows debugger there.
set(VC_QTEST_LIST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/qtest_functions.cmake)

function(vc_discover_qtest_functions target)
  cmake_parse_arguments(ARG "" "VARIANT" "LIST_ENVIRONMENT;COMMAND_PREFIX;PROPERTIES" ${ARGN})
  set(files ${CMAKE_CURRENT_BINARY_DIR}/${target})
  if(ARG_VARIANT)
    string(APPEND files "_${ARG_VARIANT}")
  endif()
  set(functions_file ${files}_functions.txt)
  set(include_file ${files}_tests.cmake)
  set(list_command ${CMAKE_COMMAND} -E env ${ARG_LIST_ENVIRONMENT}
      ${CMAKE_COMMAND} -D "PROGRAM=$<TARGET_FILE:${target}>" -D "OUTPUT=${functions_file}")
  set(listing_at_start "")
  set(output_options "")
  if(CMAKE_CROSSCOMPILING)
    list(APPEND list_command -D "EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
    set(output_options -o -,tap)
    set(listing_at_start "execute_process(COMMAND")
    foreach(word IN LISTS list_command)
      string(APPEND listing_at_start " [==[${word}]==]")
    endforeach()
    string(APPEND listing_at_start " -P [==[${VC_QTEST_LIST_SCRIPT}]==])\n")
  else()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${list_command} -P ${VC_QTEST_LIST_SCRIPT}
      BYPRODUCTS ${functions_file}
      VERBATIM)
  endif()

  # Written now, read by CTest: one entry per listed function, or one that fails and says why
  # while the program has not been built.
  set(command "")
  foreach(word IN LISTS ARG_COMMAND_PREFIX)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  string(APPEND command " [==[$<TARGET_FILE:${target}>]==]")
  foreach(word IN LISTS output_options)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(properties "")
  foreach(word IN LISTS ARG_PROPERTIES)
    string(APPEND properties " [==[${word}]==]")
  endforeach()
  file(GENERATE OUTPUT ${include_file} CONTENT
"${listing_at_start}if(EXISTS [==[${functions_file}]==])
  file(STRINGS [==[${functions_file}]==] functions)
  foreach(function IN LISTS functions)
    add_test(${target}.\${function}${command} \${function})
    set_tests_properties(${target}.\${function} PROPERTIES${properties})
  endforeach()
else()
  add_test(${target}_NOT_BUILT [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

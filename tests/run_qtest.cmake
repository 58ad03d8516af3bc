cmake_minimum_required(VERSION 3.18)
# Runs a QtTest program for CTest where some of its cases may be skipped (tests/README.md,
# "Skipped tests"); called by vespra_register_qtest in tests/CMakeLists.txt.
#   PROGRAM   the test program
#   EMULATOR  what runs it, comma-separated (Wine for the Windows build); none: itself
#   CASES     the cases to run, comma-separated; none: every case
#   EXCEPT    the cases not to run, comma-separated (CTest runs them one by one)
#   MAY_SKIP  ON where a skip is allowed: the run that skipped and failed nothing then says
#             VESPRA-TEST-SKIPPED, which CTest's SKIP_REGULAR_EXPRESSION shows as skipped
# A failed case fails the run whatever else it says; a skip where none is allowed fails it too.
string(REPLACE "," ";" emulator "${EMULATOR}")
string(REPLACE "," ";" cases "${CASES}")
string(REPLACE "," ";" except "${EXCEPT}")
if(except)
  execute_process(COMMAND ${emulator} "${PROGRAM}" -functions OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} -functions ended with ${rc}")
  endif()
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" listed "${listing}")
  string(REPLACE "()" "" listed "${listed}")
  foreach(c IN LISTS except)
    if(NOT c IN_LIST listed)
      message(FATAL_ERROR "${PROGRAM} has no case ${c} (named in tests/CMakeLists.txt)")
    endif()
  endforeach()
  foreach(c IN LISTS listed)
    if(NOT c IN_LIST except)
      list(APPEND cases ${c})
    endif()
  endforeach()
  if(NOT cases)
    message(STATUS "every case of ${PROGRAM} runs as a test of its own")
    return()
  endif()
endif()
execute_process(COMMAND ${emulator} "${PROGRAM}" ${cases} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ECHO_OUTPUT_VARIABLE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${rc}")
endif()
if(out MATCHES "(^|\n)SKIP   : ")
  if(NOT MAY_SKIP)
    message(FATAL_ERROR "a case of ${PROGRAM} was skipped that tests/CMakeLists.txt does not name as one that may be")
  endif()
  message("VESPRA-TEST-SKIPPED")
endif()

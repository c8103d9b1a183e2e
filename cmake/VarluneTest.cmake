# The one place tests are registered: one QtTest executable per tested unit, each with a
# settings folder of its own, so binaries running side by side do not share settings.
#   varlune_add_test(tst_DataFile SOURCES eventlog/tst_DataFile.cpp LIBS varlune_eventlog)
# Each binary has the modal watchdog and the private settings folder of tests/support
# (whole, as nothing calls them).
function(varlune_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test varlune_testsupport "$<LINK_LIBRARY:WHOLE_ARCHIVE,varlune_testwatchdog>"
    ${T_LIBS})
  target_compile_definitions(${name} PRIVATE VARLUNE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VARLUNE_CLI=$<TARGET_FILE:varlune-cli>;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name}")
endfunction()

# Every test binary ends within 120 s, or as `ctest --timeout N` says: the limit is
# ctest's default timeout (read from DartConfiguration.tcl), not a TIMEOUT property,
# which would win over the command line.
set(VARLUNE_TEST_TIMEOUT 120)
file(WRITE ${CMAKE_BINARY_DIR}/DartConfiguration.tcl "TimeOut: ${VARLUNE_TEST_TIMEOUT}\n")

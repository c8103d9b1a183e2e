# The one place tests are registered: one QtTest executable per tested unit, each with a
# settings folder of its own, so binaries running side by side do not share settings.
#   varlune_add_test(tst_DataFile SOURCES eventlog/tst_DataFile.cpp LIBS varlune_eventlog)
function(varlune_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test varlune_testsupport ${T_LIBS})
  target_compile_definitions(${name} PRIVATE VARLUNE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VARLUNE_CLI=$<TARGET_FILE:varlune-cli>;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name}"
    TIMEOUT 300)
endfunction()

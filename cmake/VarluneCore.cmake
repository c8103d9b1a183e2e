# The core: the libraries shared by the programs, built as one shared library,
# libvarlune-core.so, which varlune-cli, the viewer and the modules of varlune-cli all
# load. A module loaded into varlune-cli therefore sees the program's own globals (the
# message responder, the display format...): there is one copy of each. The core is Qt
# Core only, so the verbs that load nothing else start without Qt's windowing libraries.
#
# What the core holds: one part per folder of headless code (platform, config, eventlog,
# review, pictures, logger's stream and writer). The verbs of varlune-cli and its output
# helpers are not in it: they are linked into varlune-cli alone (src/cli), which exports
# them to its modules (the state of standard output is the program's). Windows, Qt Gui,
# Qt SQL, serial ports and cameras are static libraries linked by the programs and
# modules that need them.
#
# A part of the core keeps its own name as an alias of the core, for linking:
#   varlune_core_part(varlune_eventlog SOURCES DataFile.cpp Event.cpp)
#   target_link_libraries(varlune_viewer PUBLIC varlune_eventlog)
# target_* commands other than linking take the real target, varlune_core.
add_library(varlune_core SHARED)
set_target_properties(varlune_core PROPERTIES OUTPUT_NAME varlune-core)
target_include_directories(varlune_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(varlune_core PUBLIC Qt6::Core)
# Calls inside the core bind inside it at link time, so start-up resolves no more
# symbols than when the core was linked into each binary.
target_compile_options(varlune_core PRIVATE -fno-semantic-interposition)
target_link_options(varlune_core PRIVATE -Wl,-Bsymbolic-functions)

function(varlune_core_part name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  target_sources(varlune_core PRIVATE ${P_SOURCES})
  if(P_LIBS)
    target_link_libraries(varlune_core PUBLIC ${P_LIBS})
  endif()
  add_library(${name} ALIAS varlune_core)
endfunction()

# Where the installed programs and modules find the core: the modules' folder, named
# relative to the binary itself, so the package can be installed under any prefix.
include(GNUInstallDirs)
file(RELATIVE_PATH VARLUNE_BIN_TO_MODULES /${CMAKE_INSTALL_BINDIR} /${VARLUNE_MODULE_DIR})
function(varlune_program_rpath)
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "$ORIGIN/${VARLUNE_BIN_TO_MODULES}")
endfunction()

# A module of varlune-cli: a shared object in the modules' folder that links the core
# and, statically, whatever only it needs; it calls the program's own helpers (Out, Err,
# LoadList...), which varlune-cli exports. A static library may go into modules and the
# viewer, never into varlune-cli itself (that is what the core is for).
function(varlune_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  target_link_libraries(${name} PRIVATE varlune_core ${M_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" INSTALL_RPATH "$ORIGIN")
  add_dependencies(varlune-cli ${name})
  set_property(GLOBAL APPEND PROPERTY VARLUNE_MODULES ${name})
endfunction()

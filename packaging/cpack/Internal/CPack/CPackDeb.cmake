# CPack's own Debian script, then one change: the package's shared objects (the core
# library and the modules) live in its private folder, outside the loader's search path,
# so installing or removing the package has no reason to run ldconfig.
include(${CMAKE_ROOT}/Modules/Internal/CPack/CPackDeb.cmake)
set(GEN_CPACK_DEBIAN_GENERATE_POSTINST 0)
set(GEN_CPACK_DEBIAN_GENERATE_POSTRM 0)

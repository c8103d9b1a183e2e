# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the Debian script of packaging/cpack first.
list(PREPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/cpack")

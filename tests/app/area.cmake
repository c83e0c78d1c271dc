# The standalone program as a user runs it: a separate process on the virtual display, playing
# into a private JACK server (dummy driver) that the tests start, recorded by a JACK client of the
# tests' own. One program at a time: it allows a single instance per machine.
pkg_check_modules(TAMBORO_JACK REQUIRED IMPORTED_TARGET jack)
pkg_check_modules(TAMBORO_X11 REQUIRED IMPORTED_TARGET x11 xtst)

file(GLOB standalone_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/standalone/*.cpp)
add_executable(standalone_tests ${standalone_test_sources})
add_dependencies(standalone_tests Tamboro_Standalone)
target_compile_definitions(standalone_tests PRIVATE
  TAMBORO_STANDALONE_PROGRAM="$<TARGET_FILE:Tamboro_Standalone>")
target_link_libraries(standalone_tests PRIVATE
  tamboro_core GTest::gtest_main PkgConfig::TAMBORO_JACK PkgConfig::TAMBORO_X11)
gtest_discover_tests(standalone_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
  PROPERTIES RUN_SERIAL TRUE TIMEOUT 240)

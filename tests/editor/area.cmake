# The editor's tests open real web views (WebKitGTK child processes) on the one virtual display:
# one test at a time, with time for the first WebKit start.
file(GLOB editor_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/editor/*.cpp)
add_executable(editor_tests ${editor_test_sources})
target_compile_definitions(editor_tests PRIVATE
  TAMBORO_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
  TAMBORO_BUILT_PAGE="${CMAKE_BINARY_DIR}/page/index.html")
target_link_libraries(editor_tests PRIVATE tamboro_core tamboro_web_view_test_main)
gtest_discover_tests(editor_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
  PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)


# Browser tests of the page: node's own test runner drives Debian's Chromium (playwright-core from
# resources/page/node_modules) against the built document, with a fake of the native side.
find_program(TAMBORO_NODE NAMES node nodejs)
if(NOT TAMBORO_NODE)
  message(WARNING "node not found: the page tests are not registered")
  return()
endif()
file(GLOB page_test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/page/*.test.mjs)
set(page_test_env "SCREENSHOTS=${CMAKE_BINARY_DIR}/page-screenshots")
# With the build's page pipeline the tests check the document it made; without it they build one.
if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/page.cmake)
  list(APPEND page_test_env "PAGE_HTML=${CMAKE_BINARY_DIR}/page/index.html")
endif()
add_test(NAME page_tests COMMAND ${TAMBORO_NODE} --test ${page_test_files}
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/page)
# Several headless browsers at once and a few pointer-timing checks: alone, to stay steady.
set_tests_properties(page_tests PROPERTIES ENVIRONMENT "${page_test_env}" TIMEOUT 300 RUN_SERIAL TRUE)

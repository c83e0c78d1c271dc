# The file exchange: one test program. The dialog tests open real dialog windows on the one
# virtual display ctest shares, so they run one at a time; the rest run in parallel.
file(GLOB exchange_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(exchange_tests ${exchange_test_sources})
target_compile_definitions(exchange_tests PRIVATE
  TAMBORO_TEST_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/../fixtures"
  TAMBORO_MIDO_TOOL="${CMAKE_CURRENT_LIST_DIR}/mido_tool.py")
target_link_libraries(exchange_tests PRIVATE tamboro_core tamboro_test_support GTest::gtest_main)
gtest_discover_tests(exchange_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
  TEST_FILTER "ExchangeDialog*" PROPERTIES RUN_SERIAL TRUE)
gtest_discover_tests(exchange_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
  TEST_FILTER "-ExchangeDialog*")

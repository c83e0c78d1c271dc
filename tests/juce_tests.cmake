# What the test programs share (tests/support): the temporary HOME, the window-manager atoms of a
# bare X server. A program that opens web views links the main of its own instead of gtest_main.
file(GLOB tamboro_test_support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
list(FILTER tamboro_test_support_sources EXCLUDE REGEX "_main\\.cpp$")
add_library(tamboro_test_support STATIC ${tamboro_test_support_sources})
target_link_libraries(tamboro_test_support PUBLIC GTest::gtest PRIVATE ${CMAKE_DL_LIBS})
add_library(tamboro_web_view_test_main STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/web_view_test_main.cpp)
target_link_libraries(tamboro_web_view_test_main PUBLIC tamboro_test_support tamboro_juce)

# Test programs of the JUCE side, one a concept, each linking the instrument's code.
function(tamboro_juce_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  add_executable(${name}_tests ${sources})
  target_compile_definitions(${name}_tests PRIVATE TAMBORO_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
  target_link_libraries(${name}_tests PRIVATE tamboro_core tamboro_test_support GTest::gtest_main)
  if(name STREQUAL "dialogs")
    # Real dialog windows on one virtual display: one at a time.
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST PROPERTIES RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

# An area with its own rules keeps them in <area>/area.cmake; any other area with sources is one
# test program.
foreach(area processor state kits export update realtime dialogs
             editor editor_state preview exchange home standalone page setup)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/area.cmake)
    include(${CMAKE_CURRENT_SOURCE_DIR}/${area}/area.cmake)
  else()
    file(GLOB area_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
    if(area_sources)
      tamboro_juce_test(${area})
    endif()
  endif()
endforeach()

# Test programs that load the built Tamboro.vst3 through JUCE's VST3 hosting code, as a host would;
# further arguments go to gtest_discover_tests.
function(tamboro_vst3_test name source)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/vst3/${source} ${CMAKE_CURRENT_SOURCE_DIR}/vst3/temporary_home.cpp)
  add_dependencies(${name} Tamboro_VST3)
  target_compile_definitions(${name} PRIVATE
    TAMBORO_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Tamboro_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
  target_link_libraries(${name} PRIVATE tamboro_juce tamboro_test_support GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST ${ARGN})
endfunction()

# Identity, parameters, buses, sound, host play head and state.
tamboro_vst3_test(vst3_host_tests vst3_host_test.cpp)
# The editor on the virtual display (a real web view).
tamboro_vst3_test(vst3_editor_tests vst3_editor_test.cpp PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
# A long host session: three playing instances, their editors opened and closed again and again,
# the instances reloaded, then a census of what the process holds.
tamboro_vst3_test(vst3_endurance_tests vst3_endurance_test.cpp PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)

# JUCE 8 from Debian's source package (third_party/juce, fetched by scripts/setup.sh).
set(TAMBORO_JUCE_DIR "${PROJECT_SOURCE_DIR}/third_party/juce" CACHE PATH "JUCE 8 source folder")
if(NOT EXISTS "${TAMBORO_JUCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "JUCE not found in ${TAMBORO_JUCE_DIR}: run scripts/setup.sh")
endif()
# JUCE must carry exactly the project's patches (applied by scripts/setup.sh).
include("${PROJECT_SOURCE_DIR}/cmake/juce-patches.cmake")
tamboro_check_juce_patches("${TAMBORO_JUCE_DIR}" "${PROJECT_SOURCE_DIR}/scripts/juce-patches")
file(GLOB tamboro_juce_patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/scripts/juce-patches/*.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tamboro_juce_patches} "${TAMBORO_JUCE_DIR}/.tamboro-patches")
add_subdirectory("${TAMBORO_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

find_package(PkgConfig REQUIRED)
# Debian's JUCE source strips the bundled zlib: link the system one.
pkg_check_modules(TAMBORO_ZLIB REQUIRED IMPORTED_TARGET zlib)

# Build settings of the update check (see exchange/UpdateCheck.h for their roles): their one
# definition; the header takes them from the compile definitions below and has no defaults.
set(TAMBORO_UPDATE_URL "https://updates.quorvane.com/tamboro/latest.json" CACHE STRING "Update endpoint URL")
set(TAMBORO_UPDATE_HEADER "X-Quorvane-Product: Tamboro" CACHE STRING "Extra request header text of the update check")
set(TAMBORO_UPDATE_VERSION_KEY "version" CACHE STRING "Reply member holding the version")
set(TAMBORO_UPDATE_LINK_KEY "url" CACHE STRING "Reply member holding the download link")
set(TAMBORO_UPDATE_TIME_SETTING "lastCheck" CACHE STRING "Update.settings key of the last attempt")
set(TAMBORO_UPDATE_VERSION_SETTING "latestVersion" CACHE STRING "Update.settings key of the last version")
set(TAMBORO_UPDATE_LINK_SETTING "latestLink" CACHE STRING "Update.settings key of the last link")
set(TAMBORO_UPDATE_LINK_PREFIX "https://quorvane.com/" CACHE STRING "Prefix every download link must start with")

set(TAMBORO_JUCE_DEFINITIONS
  JUCE_WEB_BROWSER=1
  JUCE_USE_CURL=1
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_MODAL_LOOPS_PERMITTED=0
  JUCE_JACK=1
  JUCE_ALSA=1
  # The product version (project() in CMakeLists.txt): stated in preset and sound files and
  # compared by the update check.
  "TAMBORO_VERSION=\"${PROJECT_VERSION}\""
  "TAMBORO_UPDATE_URL=\"${TAMBORO_UPDATE_URL}\""
  "TAMBORO_UPDATE_HEADER=\"${TAMBORO_UPDATE_HEADER}\""
  "TAMBORO_UPDATE_VERSION_KEY=\"${TAMBORO_UPDATE_VERSION_KEY}\""
  "TAMBORO_UPDATE_LINK_KEY=\"${TAMBORO_UPDATE_LINK_KEY}\""
  "TAMBORO_UPDATE_TIME_SETTING=\"${TAMBORO_UPDATE_TIME_SETTING}\""
  "TAMBORO_UPDATE_VERSION_SETTING=\"${TAMBORO_UPDATE_VERSION_SETTING}\""
  "TAMBORO_UPDATE_LINK_SETTING=\"${TAMBORO_UPDATE_LINK_SETTING}\""
  "TAMBORO_UPDATE_LINK_PREFIX=\"${TAMBORO_UPDATE_LINK_PREFIX}\"")

set(TAMBORO_JUCE_MODULES
  juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
  juce::juce_gui_basics juce::juce_gui_extra juce::juce_audio_basics juce::juce_audio_devices
  juce::juce_audio_formats juce::juce_audio_processors juce::juce_audio_utils)

# The parameter table and, later, the embedded page.
file(GLOB tamboro_resource_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/*.json")
juce_add_binary_data(tamboro_resources HEADER_NAME TamboroResources.h NAMESPACE TamboroResources
  SOURCES ${tamboro_resource_files})

# The embedded page (target tamboro_webui, built from resources/page).
include("${PROJECT_SOURCE_DIR}/cmake/page.cmake" OPTIONAL)

# ICU finds where a user-perceived character ends, so that a kit name is never cut inside one.
find_package(ICU 72 REQUIRED COMPONENTS uc)

# The sources shared by the plug-in, the standalone program and the tests.
file(GLOB tamboro_core_sources CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/processor/*.cpp"
  "${PROJECT_SOURCE_DIR}/exchange/*.cpp"
  "${PROJECT_SOURCE_DIR}/editor/*.cpp")

# ---- The deliverables: Tamboro.vst3 and the standalone program ------------------------------
juce_add_plugin(Tamboro
  PRODUCT_NAME "Tamboro"
  COMPANY_NAME "Quorvane"
  VERSION ${PROJECT_VERSION}
  FORMATS VST3 Standalone
  IS_SYNTH TRUE
  NEEDS_MIDI_INPUT TRUE
  NEEDS_MIDI_OUTPUT TRUE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS TRUE
  PLUGIN_MANUFACTURER_CODE Vmrk
  PLUGIN_CODE Tmbr
  VST3_CATEGORIES Instrument Drum
  NEEDS_WEB_BROWSER TRUE
  NEEDS_CURL TRUE
  COPY_PLUGIN_AFTER_BUILD FALSE)
target_sources(Tamboro PRIVATE ${tamboro_core_sources} "${PROJECT_SOURCE_DIR}/plugin/PluginEntry.cpp")
target_include_directories(Tamboro PRIVATE "${PROJECT_SOURCE_DIR}")
target_compile_definitions(Tamboro PUBLIC ${TAMBORO_JUCE_DEFINITIONS}
  # The SDK version text the factory announces for both classes.
  "kVstVersionString=\"VST 3.8.0\"")
target_link_libraries(Tamboro
  PRIVATE tamboro_engine tamboro_resources ${TAMBORO_JUCE_MODULES} PkgConfig::TAMBORO_ZLIB ICU::uc
  PUBLIC juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)

if(TARGET tamboro_webui)
  target_link_libraries(Tamboro PRIVATE tamboro_webui)
endif()
# The standalone program's own application and windows.
include("${PROJECT_SOURCE_DIR}/cmake/standalone.cmake" OPTIONAL)

# ---- JUCE compiled once for every test program ---------------------------------------------
add_library(tamboro_juce STATIC)
target_link_libraries(tamboro_juce
  PRIVATE ${TAMBORO_JUCE_MODULES}
    juce::pkgconfig_JUCE_CURL_LINUX_DEPS juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS juce::pkgconfig_JUCE_IMG_LINUX_DEPS
  PUBLIC juce::juce_recommended_config_flags PkgConfig::TAMBORO_ZLIB)
target_compile_definitions(tamboro_juce PUBLIC ${TAMBORO_JUCE_DEFINITIONS} JUCE_PLUGINHOST_VST3=1 JUCE_STANDALONE_APPLICATION=1)
target_include_directories(tamboro_juce INTERFACE $<TARGET_PROPERTY:tamboro_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(tamboro_juce INTERFACE $<TARGET_PROPERTY:tamboro_juce,COMPILE_DEFINITIONS>)

# The instrument's own code, for the tests.
add_library(tamboro_core STATIC ${tamboro_core_sources})
target_include_directories(tamboro_core PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(tamboro_core PUBLIC tamboro_engine tamboro_resources tamboro_juce ICU::uc)
if(TARGET tamboro_webui)
  target_link_libraries(tamboro_core PUBLIC tamboro_webui)
endif()

# The page: resources/page/src is bundled by resources/page/build.mjs into one HTML document
# (${CMAKE_BINARY_DIR}/page/index.html, target tamboro_page), which is gzip-compressed, XORed
# with TAMBORO_PAGE_KEY and embedded as the resource "webui_bin" (target tamboro_webui, header
# TamboroPage.h, namespace TamboroPage). The editor restores it with the same key.
set(TAMBORO_PAGE_DIR "${PROJECT_SOURCE_DIR}/resources/page")

find_program(TAMBORO_NODE node)
if(NOT TAMBORO_NODE)
  message(FATAL_ERROR "node (Node.js) not found: the page is built with it; run scripts/setup.sh")
endif()
if(NOT EXISTS "${TAMBORO_PAGE_DIR}/node_modules/esbuild")
  message(FATAL_ERROR "${TAMBORO_PAGE_DIR}/node_modules is missing: run scripts/setup.sh "
                      "(it runs npm ci in resources/page)")
endif()

# Obscures the embedded page only; it is not a secret.
set(TAMBORO_PAGE_KEY "5a3c9e71d2084fb6a1e7c53f0b9d2468" CACHE STRING "XOR key of the embedded page (hex)")

set(TAMBORO_JUCE_FRONTEND "${TAMBORO_JUCE_DIR}/modules/juce_gui_extra/native/javascript/index.js")
file(GLOB_RECURSE tamboro_page_sources CONFIGURE_DEPENDS "${TAMBORO_PAGE_DIR}/src/*")
set(tamboro_page_html "${CMAKE_BINARY_DIR}/page/index.html")
set(tamboro_page_packed "${CMAKE_BINARY_DIR}/page/webui.bin")

add_custom_command(OUTPUT "${tamboro_page_html}"
  COMMAND "${TAMBORO_NODE}" "${TAMBORO_PAGE_DIR}/build.mjs" "${tamboro_page_html}"
          --juce "${TAMBORO_JUCE_FRONTEND}"
  DEPENDS ${tamboro_page_sources} "${TAMBORO_PAGE_DIR}/build.mjs" "${TAMBORO_PAGE_DIR}/package-lock.json"
          "${TAMBORO_JUCE_FRONTEND}"
  WORKING_DIRECTORY "${TAMBORO_PAGE_DIR}"
  COMMENT "Building the page"
  VERBATIM)
add_custom_target(tamboro_page DEPENDS "${tamboro_page_html}")

add_custom_command(OUTPUT "${tamboro_page_packed}"
  COMMAND "${TAMBORO_NODE}" "${PROJECT_SOURCE_DIR}/cmake/pack-page.mjs" "${tamboro_page_html}"
          "${tamboro_page_packed}" "${TAMBORO_PAGE_KEY}"
  DEPENDS "${tamboro_page_html}" "${PROJECT_SOURCE_DIR}/cmake/pack-page.mjs"
  COMMENT "Packing the page"
  VERBATIM)

juce_add_binary_data(tamboro_webui HEADER_NAME TamboroPage.h NAMESPACE TamboroPage
  SOURCES "${tamboro_page_packed}")
add_dependencies(tamboro_webui tamboro_page)
target_compile_definitions(tamboro_webui INTERFACE "TAMBORO_PAGE_KEY=\"${TAMBORO_PAGE_KEY}\"")

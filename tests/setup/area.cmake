# The set-up's archive lookup against a table of apt configurations (needs only bash and apt).
add_test(NAME setup_debian_archive
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/debian_archive_test.sh ${PROJECT_SOURCE_DIR}/scripts/debian-archive.sh)
# The set-up's patching of the fetched JUCE and the configure-time check of it.
add_test(NAME setup_juce_patches
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/juce_patches_test.sh
                 ${PROJECT_SOURCE_DIR}/scripts/juce-patches.sh ${PROJECT_SOURCE_DIR}/cmake/juce-patches.cmake)

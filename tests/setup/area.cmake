# The set-up's archive lookup against a table of apt configurations (needs only bash and apt).
add_test(NAME setup_debian_archive
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/debian_archive_test.sh ${PROJECT_SOURCE_DIR}/scripts/debian-archive.sh)

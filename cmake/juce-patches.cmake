# The check that a JUCE folder carries exactly the project's patches: scripts/juce-patches.sh
# records them in its .tamboro-patches, one "sha256  file name" line a patch in name order.
# Included by juce.cmake; also runs as a script (cmake -DJUCE_DIR=... -DPATCH_DIR=... -P).
function(tamboro_check_juce_patches juce_dir patch_dir)
  file(GLOB patch_files "${patch_dir}/*.patch")
  list(SORT patch_files)
  set(wanted "")
  foreach(patch_file IN LISTS patch_files)
    file(SHA256 "${patch_file}" patch_hash)
    get_filename_component(patch_name "${patch_file}" NAME)
    string(APPEND wanted "${patch_hash}  ${patch_name}\n")
  endforeach()
  set(applied "")
  if(EXISTS "${juce_dir}/.tamboro-patches")
    file(READ "${juce_dir}/.tamboro-patches" applied)
  endif()
  if(NOT applied STREQUAL wanted)
    message(FATAL_ERROR "The JUCE in ${juce_dir} does not carry exactly the patches of ${patch_dir} "
      "(its .tamboro-patches differs): run scripts/setup.sh")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tamboro_check_juce_patches("${JUCE_DIR}" "${PATCH_DIR}")
endif()

# The standalone program brings its own application object and main window (app/TamboroApp.cpp)
# through JUCE's custom standalone route, and its audio settings window, which it hands to the
# editor; the VST3 and the shared code do without app/.
target_compile_definitions(Tamboro_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
target_sources(Tamboro_Standalone PRIVATE "${PROJECT_SOURCE_DIR}/app/TamboroApp.cpp"
  "${PROJECT_SOURCE_DIR}/app/AudioSettingsWindow.cpp")
target_include_directories(Tamboro_Standalone PRIVATE "${PROJECT_SOURCE_DIR}")

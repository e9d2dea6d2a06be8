# Black-box tests of the desktop window: they run the real selvane binary under Xvfb (xvfb-run -a,
# each run on a display number of its own: tests/support/xvfb_run_own_display.sh)
# with their own APPDATA/TEMP folders and look at its output lines, the files it writes and a
# screenshot of its last frame.
file(GLOB gui_blackbox_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gui/blackbox/*.cpp)
add_executable(test_gui_blackbox ${gui_blackbox_srcs})
target_link_libraries(test_gui_blackbox PRIVATE GTest::gtest_main nlohmann_json::nlohmann_json selvane_testkit
  PkgConfig::IMGUI PkgConfig::HTTPLIB)
target_compile_definitions(test_gui_blackbox PRIVATE
  SELVANE_EXE="$<TARGET_FILE:selvane>" SELVANE_BINARY_DIR="${CMAKE_BINARY_DIR}"
  SELVANE_XVFB_RUN="${CMAKE_SOURCE_DIR}/tests/support/xvfb_run_own_display.sh")
add_dependencies(test_gui_blackbox selvane)
selvane_discover_tests(test_gui_blackbox LABELS blackbox TIMEOUT 120)

# CPU time per frame of the whole window at 1280x720 with the receiver running (not a test:
# run `cmake --build build --target bench_window`).
add_custom_target(bench_window
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui/bench_window.sh $<TARGET_FILE:selvane> 600
  DEPENDS selvane USES_TERMINAL)

# Tune requests from other threads once more under their own label, for the ThreadSanitizer build.
add_test(NAME gui.retune_threads COMMAND test_gui --gtest_filter=AppWindowRetune.*)
set_tests_properties(gui.retune_threads PROPERTIES LABELS "threads" TIMEOUT 600)

# Source control in-process and through the real binary: both reach SoapySDR only through the
# test driver module (SOAPY_SDR_ROOT at an empty folder, SOAPY_SDR_PLUGIN_PATH at the driver).
if(TARGET selvanetest_soapy_module)
  target_sources(test_gui PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/soapy_test_env.cpp)
  add_dependencies(test_gui selvanetest_soapy_module)
  target_compile_definitions(test_gui PRIVATE
    SELVANE_TEST_SOAPY_MODULE="$<TARGET_FILE:selvanetest_soapy_module>"
    SELVANE_TEST_SOAPY_BRIDGE="$<TARGET_FILE:selvane_soapy_bridge>")
  add_dependencies(test_gui_blackbox selvanetest_soapy_module)
  target_compile_definitions(test_gui_blackbox PRIVATE
    SELVANE_TEST_SOAPY_MODULE_DIR="$<TARGET_FILE_DIR:selvanetest_soapy_module>")
  # The device jobs run on their own threads beside the GUI thread.
  add_test(NAME gui.source_jobs_threads
    COMMAND test_gui --gtest_filter=AppWindowSource.*:SourceJobs.*)
  set_tests_properties(gui.source_jobs_threads PROPERTIES LABELS "threads" TIMEOUT 600)
endif()

# The plugin windows drawn with the example plugins in a real window under Xvfb; each run saves
# a screenshot beside the build for people to look at.
add_executable(map_preview ${CMAKE_CURRENT_SOURCE_DIR}/gui/preview/map_preview.cpp)
target_link_libraries(map_preview PRIVATE selvane_gui PkgConfig::IMGUI PkgConfig::GLFW GL)
add_dependencies(map_preview selvane_test_plugins)
foreach(mode basemap coastline dateline tileworld zoomcycles)
  add_test(NAME gui.map_preview_${mode}
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/support/xvfb_run_own_display.sh "-screen 0 1280x800x24" $<TARGET_FILE:map_preview>
      ${SELVANE_TEST_PLUGINS_DIR} ${CMAKE_BINARY_DIR}/map_preview_${mode}.png ${mode})
endforeach()

add_dependencies(test_gui_blackbox selvane_test_plugins)
add_dependencies(test_gui selvane_test_plugins)

# The plugin store's jobs run on their own threads beside the GUI thread.
add_test(NAME gui.plugin_store_threads COMMAND test_gui --gtest_filter=PluginStoreJobs.*)
set_tests_properties(gui.plugin_store_threads PROPERTIES LABELS "threads" TIMEOUT 600)

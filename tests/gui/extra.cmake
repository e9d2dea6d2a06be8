# Black-box tests of the desktop window: they run the real selvane binary under Xvfb (xvfb-run -a)
# with their own APPDATA/TEMP folders and look at its output lines, the files it writes and a
# screenshot of its last frame.
file(GLOB gui_blackbox_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gui/blackbox/*.cpp)
add_executable(test_gui_blackbox ${gui_blackbox_srcs})
target_link_libraries(test_gui_blackbox PRIVATE GTest::gtest_main nlohmann_json::nlohmann_json
  PkgConfig::IMGUI)
target_compile_definitions(test_gui_blackbox PRIVATE
  SELVANE_EXE="$<TARGET_FILE:selvane>" SELVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(test_gui_blackbox selvane)
gtest_discover_tests(test_gui_blackbox DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS blackbox TIMEOUT 120)

# CPU time per frame of the whole window at 1280x720 with the receiver running (not a test:
# run `cmake --build build --target bench_window`).
add_custom_target(bench_window
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui/bench_window.sh $<TARGET_FILE:selvane> 600
  DEPENDS selvane USES_TERMINAL)

# Tune requests from other threads once more under their own label, for the ThreadSanitizer build.
add_test(NAME gui.retune_threads COMMAND test_gui --gtest_filter=AppWindowRetune.*)
set_tests_properties(gui.retune_threads PROPERTIES LABELS "threads" TIMEOUT 600)

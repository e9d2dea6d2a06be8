# Black-box tests of the program entry and the self-tests: they run the real selvane binary with
# a controlled environment (own TEMP/APPDATA folders, SoapySDR limited to the test driver, JACK's
# dummy driver as the only paced audio output) and check its exit codes, lines and files.
file(GLOB app_blackbox_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/blackbox/*.cpp)
add_executable(test_app_blackbox ${app_blackbox_srcs})
target_link_libraries(test_app_blackbox PRIVATE selvane_testkit GTest::gtest_main)
target_compile_definitions(test_app_blackbox PRIVATE
  SELVANE_EXE="$<TARGET_FILE:selvane>"
  SELVANE_TEST_SOAPY_MODULE_DIR="$<TARGET_FILE_DIR:selvanetest_soapy_module>")
add_dependencies(test_app_blackbox selvane selvanetest_soapy_module)
selvane_discover_tests(test_app_blackbox LABELS "blackbox;app" TIMEOUT 300)

# The device check once more under the threads label for the ThreadSanitizer build (a report
# there makes the program exit non-zero): the SoapySDR source read by the receiver's source
# thread while the DSP thread publishes rows. The self-test and the record check are left out:
# they demand real-time throughput, which an instrumented engine does not reach.
add_test(NAME app.device_check_threads COMMAND test_app_blackbox
  --gtest_filter=SoapyCheckRun.StreamsTheFirstRadioAndPasses)
set_tests_properties(app.device_check_threads PROPERTIES LABELS "threads;app" TIMEOUT 300)

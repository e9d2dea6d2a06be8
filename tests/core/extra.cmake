# The plugin tests load the example plugins.
add_dependencies(test_core selvane_test_plugins)

# The installer download end to end. The host rule accepts installer addresses on the update
# service's domain only, without a port, and a default build has no domain at all; so these
# test programs link a test domain ("updates.orbalt.test") in place of the build setting's, and
# the tests serve it on 127.0.0.1:443 inside a private network namespace with its own
# /etc/hosts (tests/support/private_network.h). Neither program is installed or shipped.
set(update_domain_dir ${CMAKE_CURRENT_SOURCE_DIR}/core/update_domain)

# The real program with the test domain, for black-box runs of --update-check.
add_executable(selvane_test_domain ${CMAKE_SOURCE_DIR}/app/main/main.cpp ${update_domain_dir}/test_domain.cpp)
target_link_libraries(selvane_test_domain PRIVATE selvane_gui)
set_target_properties(selvane_test_domain PROPERTIES ENABLE_EXPORTS ON)

file(GLOB update_domain_tests CONFIGURE_DEPENDS ${update_domain_dir}/*_test.cpp)
add_executable(test_update_domain ${update_domain_tests} ${update_domain_dir}/test_domain.cpp)
target_link_libraries(test_update_domain PRIVATE selvane_core selvane_testkit GTest::gtest_main)
target_compile_definitions(test_update_domain PRIVATE SELVANE_TEST_DOMAIN_EXE="$<TARGET_FILE:selvane_test_domain>")
add_dependencies(test_update_domain selvane_test_domain)
selvane_discover_tests(test_update_domain LABELS "unit;core" TIMEOUT 300)

# The update jobs and the usage sender once more under the threads label, for the
# ThreadSanitizer build: jobs and the sender run beside the GUI thread.
add_test(NAME core.online_jobs_threads COMMAND test_core --gtest_filter=UpdateJobs.*:UsageReportingSender.*)
set_tests_properties(core.online_jobs_threads PROPERTIES LABELS "threads" TIMEOUT 600)

# Plugins and the host API across threads, once more under its own label for the
# ThreadSanitizer build (`make tsan` runs -L threads).
add_test(NAME core.plugin_threads COMMAND test_core --gtest_filter=PluginThreads.*)
set_tests_properties(core.plugin_threads PROPERTIES LABELS "threads;core" TIMEOUT 300)

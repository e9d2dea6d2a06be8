# The plugin tests load the example plugins.
add_dependencies(test_core selvane_test_plugins)

# Plugins and the host API across threads, once more under its own label for the
# ThreadSanitizer build (`make tsan` runs -L threads).
add_test(NAME core.plugin_threads COMMAND test_core --gtest_filter=PluginThreads.*)
set_tests_properties(core.plugin_threads PROPERTIES LABELS "threads;core" TIMEOUT 300)

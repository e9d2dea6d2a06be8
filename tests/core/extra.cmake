# The plugin tests load the example plugins.
add_dependencies(test_core selvane_test_plugins)

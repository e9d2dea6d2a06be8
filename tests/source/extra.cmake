# SoapySDR test driver module and the environment the SoapySDR tests run in.
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/soapy_driver ${CMAKE_BINARY_DIR}/tests/soapy_driver)
if(TARGET test_source)
  target_sources(test_source PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/soapy_test_env.cpp)
  add_dependencies(test_source selvanetest_soapy_module)
  target_compile_definitions(test_source PRIVATE
    SELVANE_TEST_SOAPY_MODULE="$<TARGET_FILE:selvanetest_soapy_module>"
    SELVANE_TEST_SOAPY_BRIDGE="$<TARGET_FILE:selvane_soapy_bridge>")
  # Start, stop and retune from two threads (test device and IQ file); also worth running under
  # ThreadSanitizer.
  add_test(NAME source.soapy_threads
    COMMAND test_source --gtest_filter=SoapyThreads.*:IqFile.Threads*)
  set_tests_properties(source.soapy_threads PROPERTIES LABELS "threads;source" TIMEOUT 300)
endif()

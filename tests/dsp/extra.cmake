# The engine's threading tests once more under their own label, for the ThreadSanitizer build.
add_test(NAME dsp.receiver_threads COMMAND test_dsp --gtest_filter=ReceiverThreads.*)
set_tests_properties(dsp.receiver_threads PROPERTIES LABELS "threads" TIMEOUT 600)

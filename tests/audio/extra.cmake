# Sound output reopened under a running chain, once more for the ThreadSanitizer build.
add_test(NAME audio.receiver_threads COMMAND test_audio --gtest_filter=ReceiverAudioThreads.*)
set_tests_properties(audio.receiver_threads PROPERTIES LABELS "threads" TIMEOUT 600)

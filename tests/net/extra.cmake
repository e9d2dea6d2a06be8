# The CAT server's socket and threading tests once more as one run, labelled for the
# ThreadSanitizer build (`make tsan` runs -L threads).
add_test(NAME net_cat_server_threads
  COMMAND test_net --gtest_filter=CatServer*:CatServerTest*:CatInterop*)
set_tests_properties(net_cat_server_threads PROPERTIES LABELS "threads;net" TIMEOUT 300)
# The web server (engine, routes, streams) likewise; the resident-memory bound is left out there,
# since the sanitizer's shadow memory grows with every byte the test moves.
add_test(NAME net_web_server_threads
  COMMAND test_net --gtest_filter=WebServer*:WebDataRoutes*:WebEngine*:WebHostileClients*:RequestHeadScan*:FieldListRules*:-*HugeBody*:*CostNoMemory*)
set_tests_properties(net_web_server_threads PROPERTIES LABELS "threads;net" TIMEOUT 300)

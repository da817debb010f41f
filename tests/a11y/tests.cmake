# The application driven through the platform accessibility bus (AT-SPI), as a
# screen reader drives it: controls found by name and activated with their
# actions. Skips (exit 77) when Xvfb, the bus or the Python client is missing.
add_test(NAME a11y.sign_in
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/screen_reader.sh $<TARGET_FILE:kepto>)
set_tests_properties(a11y.sign_in PROPERTIES
  LABELS a11y SKIP_RETURN_CODE 77 TIMEOUT 120)

add_test(NAME a11y.collection
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/screen_reader.sh $<TARGET_FILE:kepto> collection)
set_tests_properties(a11y.collection PROPERTIES
  LABELS a11y SKIP_RETURN_CODE 77 TIMEOUT 120 FIXTURES_REQUIRED localbase
  ENVIRONMENT "LOCALBASE_DIR=${CMAKE_BINARY_DIR}/localbase-test")

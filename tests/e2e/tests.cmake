# End-to-end tests of the real executable on a private X display (Xvfb) with a
# window manager, a system tray, a notification daemon and a session bus,
# signed in through the localbase fixture. They skip (exit 77) when one of
# those programs is missing.
add_test(NAME e2e.desktop_shell
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop_shell.sh $<TARGET_FILE:kepto>)
set_tests_properties(e2e.desktop_shell PROPERTIES
  LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL TRUE
  FIXTURES_REQUIRED localbase
  ENVIRONMENT "LOCALBASE_DIR=${CMAKE_BINARY_DIR}/localbase-test")

add_test(NAME e2e.save_screen
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/save_screen.sh $<TARGET_FILE:kepto>)
set_tests_properties(e2e.save_screen PROPERTIES
  LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL TRUE
  FIXTURES_REQUIRED localbase
  ENVIRONMENT "LOCALBASE_DIR=${CMAKE_BINARY_DIR}/localbase-test")

# The whole journey of a user through every screen (see journey.py); a failure
# leaves a screenshot in test-artifacts/ of the build folder.
add_test(NAME e2e.journey
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/journey.sh $<TARGET_FILE:kepto>)
set_tests_properties(e2e.journey PROPERTIES
  LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 400 RUN_SERIAL TRUE
  FIXTURES_REQUIRED localbase
  ENVIRONMENT "LOCALBASE_DIR=${CMAKE_BINARY_DIR}/localbase-test;JOURNEY_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")

add_test(NAME e2e.import_cli
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/import_cli.sh $<TARGET_FILE:kepto>)
set_tests_properties(e2e.import_cli PROPERTIES
  LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE
  FIXTURES_REQUIRED localbase
  ENVIRONMENT "LOCALBASE_DIR=${CMAKE_BINARY_DIR}/localbase-test")

# Command-line actions to one instance per user, on a desktop without a tray.
add_test(NAME e2e.command_line_actions
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/command_line_actions.sh $<TARGET_FILE:kepto>)
set_tests_properties(e2e.command_line_actions PROPERTIES
  LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 240 RUN_SERIAL TRUE
  FIXTURES_REQUIRED localbase
  ENVIRONMENT "LOCALBASE_DIR=${CMAKE_BINARY_DIR}/localbase-test")

# Global shortcuts through the desktop portal under a headless Wayland compositor.
add_test(NAME e2e.portal_shortcuts
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/portal_shortcuts.sh $<TARGET_FILE:kepto> $<TARGET_FILE:kepto_fake_portal>)
set_tests_properties(e2e.portal_shortcuts PROPERTIES
  LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL TRUE
  FIXTURES_REQUIRED localbase
  ENVIRONMENT "LOCALBASE_DIR=${CMAKE_BINARY_DIR}/localbase-test")

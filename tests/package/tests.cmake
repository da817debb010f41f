# The files the package gives the desktop, installed from this build into a
# scratch folder and read by Debian's validators; a few seconds, so part of
# every run. Skips (exit 77) without desktop-file-validate or appstreamcli.
add_test(NAME package.desktop_files
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop_files.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(package.desktop_files PROPERTIES
  LABELS package SKIP_RETURN_CODE 77 TIMEOUT 60)

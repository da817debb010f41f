#pragma once
// Import and export from a terminal, with the session the app keeps:
//   kepto import FILE
//   kepto export --format html|json|csv FILE
// and the questions answered without starting the application (--version, --help).

#include <optional>

namespace kepto {

// The exit code of the command `argv` names; none when it names no command (the app starts).
std::optional<int> runCommandLine(int argc, char** argv);

}  // namespace kepto

// The port's command line: everything main does.
#pragma once

namespace cli {

// Parses the options, fills the machine from this computer or a profile,
// and runs the menu or one of the script modes. Returns the exit status.
int run_command_line(int argc, char** argv);

}  // namespace cli

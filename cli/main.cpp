// The entry point. On Linux the command line chooses the machine the program
// runs on and the front end it shows on; the program itself takes no options.
#include "cli/command_line.h"

int main(int argc, char** argv) { return cli::run_command_line(argc, argv); }

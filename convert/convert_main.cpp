#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "convert/cli.h"
#include "convert/io.h"

int main(int argc, char** argv)
{
    // A reader that goes away is a write error (7) of that file, not the end of the run.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C, a kill or a closed terminal leave no temporary output behind.
    cnvt::remove_temporaries_on_signal();
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    return cnvt::run(args, std::cout, std::cerr);
}

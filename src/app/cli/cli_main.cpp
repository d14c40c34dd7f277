// korvel-qmt-cli: the command-line front end on the same core as the window.

#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/cli_commands.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    korvel::app::cli::CliIo io{std::cout, std::cerr};
    return korvel::app::cli::RunCli(args, io);
}

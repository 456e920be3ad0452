// trelm_cli_docs MAN_FILE COMPLETION_FILE: writes the tool's manual page and its bash
// completion (tool/cli_docs.h), as the build does before they are installed.
#include <fstream>
#include <iostream>

#include "tool/cli_docs.h"
#include "tool/tool_main.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: trelm_cli_docs MAN_FILE COMPLETION_FILE\n";
        return 2;
    }
    CLI::App app;
    trelm::tool::define_commands(app);
    std::ofstream man(argv[1], std::ios::binary | std::ios::trunc);
    man << trelm::tool::man_page(app, TRELM_VERSION);
    std::ofstream completion(argv[2], std::ios::binary | std::ios::trunc);
    completion << trelm::tool::bash_completion(app);
    man.close();
    completion.close();
    if (!man || !completion) {
        std::cerr << "trelm_cli_docs: cannot write " << argv[1] << " or " << argv[2] << "\n";
        return 1;
    }
    return 0;
}

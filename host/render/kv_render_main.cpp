// kv-render: run one of our OpenFX plug-ins on image files from the shell.
#include <iostream>

#include "render_command.h"

int main(int argc, char** argv)
{
    try {
        return kv::render::run_render_command(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                              std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "kv-render: " << e.what() << "\n";
        return 2;
    }
}

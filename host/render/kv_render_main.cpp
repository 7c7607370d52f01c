// kv-render: run one of our OpenFX plug-ins on image files from the shell.
#include <iostream>

#include "render_command.h"
#include "replacing_file.h"

int main(int argc, char** argv)
{
    try {
        kv::render::remove_temporary_file_on_signals();
        return kv::render::run_render_command(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                              std::cerr, kv::render::standard_error_is_terminal());
    } catch (const std::exception& e) {
        std::cerr << "kv-render: " << e.what() << "\n";
        return 2;
    }
}

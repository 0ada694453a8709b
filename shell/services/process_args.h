// The process's command-line arguments as UTF-8 strings, program name first. On Windows they are
// read from the wide command line (the narrow argv of main is in the ANSI code page and loses
// characters outside it); elsewhere argv is already the right bytes.
#pragma once

#include <string>
#include <vector>

namespace kv::shell {

std::vector<std::string> process_arguments(int argc, char** argv);

}  // namespace kv::shell

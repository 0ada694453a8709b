// Prints the document script WebView2 gets (print refusal and single-world bridge) for the
// Chromium test of it:
//   bridge_script_print <key> <dispatch name> <origin>
#include <cstdio>
#include <string>

#include "shell/bridge_script.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <key> <dispatch name> <origin>\n", argv[0]);
    return 2;
  }
  const std::string dispatch = argv[2];
  const kv::shell::BridgeNames names{"", dispatch, dispatch + "-call", dispatch + "-reply"};
  const std::string script = kv::shell::print_refusal_script() +
                             kv::shell::top_document_script(names, argv[1], "main", argv[3]);
  std::fwrite(script.data(), 1, script.size(), stdout);
  return 0;
}

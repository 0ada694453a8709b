// The Windows facility tests. Besides the tests, two helper modes for run.py, which checks the
// X side of the clipboard:
//   --write-clipboard-text <file>               the file's UTF-8 text as plain text
//   --write-clipboard-html <file> [<alt file>]  the file as HTML, the other as its plain form
// After writing they print "written <X display>" and stay until their standard input closes,
// so the data is still offered while the X side reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "shell/win/facilities.h"
#include "tests/win/facilities/test_env.h"

int main(int argc, char** argv) {
  if (argc >= 3 &&
      (std::strcmp(argv[1], "--write-clipboard-text") == 0 || std::strcmp(argv[1], "--write-clipboard-html") == 0)) {
    const auto text = kv::test::read_file(argv[2]);
    std::optional<std::string> alt;
    if (argc >= 4) alt = kv::test::read_file(argv[3]);
    if (!text || (argc >= 4 && !alt)) {
      std::cerr << "cannot read the input files\n";
      return 2;
    }
    const auto error = std::strcmp(argv[1], "--write-clipboard-text") == 0
                           ? kv::shell::win::clipboard_write_text(nullptr, *text)
                           : kv::shell::win::clipboard_write_html(nullptr, *text, alt);
    if (error) {
      std::cerr << *error << "\n";
      return 1;
    }
    const char* display = std::getenv("DISPLAY");
    std::cout << "written " << (display ? display : "") << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

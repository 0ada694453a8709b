// A small host of the shell for its integration tests: serves the fixture pages from a table
// read at start-up (index.html for any other path), and offers the commands "report" (prints a line), "done" (ends the run) and
// "probe" (must never be reached by foreign frames). Every command that reaches the host is
// logged, so the tests can tell what got through.
//
//   shell_fixture_host <fixtures dir> <entry> [<allowed http origin>]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/permission_table.h"
#include "shell/shell.h"

namespace fs = std::filesystem;
using namespace kv::shell;

namespace {

std::map<std::string, std::string, std::less<>> load_table(const fs::path& dir) {
  std::map<std::string, std::string, std::less<>> table;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    table["/" + entry.path().filename().string()] = bytes.str();
  }
  return table;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <fixtures dir> <entry> [origin]\n", argv[0]);
    return 2;
  }
  auto table = load_table(argv[1]);

  Context context;
  context.identity = {"Shell fixture", "1.0.0", "io.kestrova.shelltest"};
  context.window.label = "main";
  context.window.title = "Shell fixture";
  context.window.entry = argv[2];
  context.window.width = 400;
  context.window.height = 300;
  context.resources = [table](std::string_view path) -> std::optional<Resource> {
    // Like the program's bundle: a path the table does not hold answers the entry document.
    auto it = table.find(path);
    if (it == table.end()) it = table.find("/index.html");
    if (it == table.end()) return std::nullopt;
    const std::string& name = it->first;
    const bool html = name.size() > 5 && name.substr(name.size() - 5) == ".html";
    return Resource{html ? "text/html; charset=utf-8" : "application/javascript", it->second};
  };
  // The program's own grants, so the pages here check the set the real page gets.
  context.permissions = kv::host::page_permissions({});
  if (argc > 3) context.permissions.http_origins.push_back(argv[3]);

  AppDescription description;
  description.facilities = {Facility::single_instance, Facility::autostart, Facility::notification,
                            Facility::clipboard,       Facility::http,      Facility::opener};
  description.autostart_args = {"--autostart"};
  description.commands = [](App& app, const std::string& name,
                            const std::string& args) -> std::optional<CommandOutcome> {
    say("COMMAND " + name);
    if (name == "report") {
      say("REPORT " + args);
      return CommandOutcome{true, "null"};
    }
    if (name == "done") {
      app.exit(0);
      return CommandOutcome{true, "null"};
    }
    if (name == "probe") return CommandOutcome{true, "\"reached\""};
    return std::nullopt;
  };
  description.on_setup = [](App& app, std::string*) {
    if (Window* w = app.window("main")) w->show();
    return true;
  };
  const RunResult result = run(description, context, std::vector<std::string>(argv, argv + argc));
  if (result.error) {
    std::fprintf(stderr, "failed: %s\n", result.error->c_str());
    return 1;
  }
  return result.exit_code;
}

#include "store.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "model_json.h"

bool Store::load(std::string& error) {
  if (statePath_.empty()) return true;
  std::ifstream in(statePath_, std::ios::binary);
  if (!in) return true;
  std::stringstream text;
  text << in.rdbuf();
  try {
    std::lock_guard lock(mutex_);
    loadData(nlohmann::json::parse(text.str()), data_);
  } catch (const std::exception& e) {
    error = "cannot read state file " + statePath_ + ": " + e.what();
    return false;
  }
  return true;
}

void Store::persist() {
  if (statePath_.empty()) return;
  // Write a sibling file and rename it over the old one, so a crash never leaves half a file.
  std::string temp = statePath_ + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << saveData(data_).dump(2) << '\n';
    if (!out.flush()) {
      std::cerr << "kestrova-devservice: cannot write " << temp << '\n';
      return;
    }
  }
  if (std::rename(temp.c_str(), statePath_.c_str()) != 0)
    std::cerr << "kestrova-devservice: cannot replace " << statePath_ << '\n';
}

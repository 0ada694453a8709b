// Wiping buffers that carried a secret (a session token, a sign-in code) once we are done with
// them, so the secret does not linger in our heap after sign-out. Only what our own code holds:
// copies made inside libraries (the JSON reader's scratch buffer, the HTTP client's, the web
// engine's) are out of reach here.
#pragma once

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/services/secret_store.h"

namespace kv::shell {

// Zeroes the string's whole buffer (also bytes past its end left from longer contents) and
// empties it. The buffer itself stays allocated to the string.
inline void wipe_string(std::string& s) {
  s.resize(s.capacity());
  secure_wipe(s.data(), s.size());
  s.clear();
}

// Zeroes every string value in a JSON tree (member names stay).
template <class Json>
void wipe_json(Json& value) {
  if (value.is_string()) {
    wipe_string(value.template get_ref<typename Json::string_t&>());
  } else if (value.is_structured()) {
    for (auto& item : value) wipe_json(item);
  }
}

// Appends to a buffer that holds a secret without leaving a copy behind when it grows: the old
// buffer is wiped before it is given back.
inline void append_wiping(std::string& buffer, const char* data, std::size_t size) {
  if (buffer.size() + size > buffer.capacity()) {
    std::string grown;
    grown.reserve(std::max(buffer.size() + size, 2 * buffer.capacity()));
    grown.append(buffer);
    wipe_string(buffer);
    buffer.swap(grown);
  }
  buffer.append(data, size);
}

}  // namespace kv::shell

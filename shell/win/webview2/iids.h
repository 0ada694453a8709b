// The interface identifiers of the WebView2 interfaces declared in webview2.h. Their values live in
// one table (iids.cpp), name and text side by side, so they can be checked against the reference.
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string_view>

namespace kv::shell::win::wv2 {

struct IidRow {
  const char* name;  // the interface's name as published
  const char* text;  // its IID, lower-case "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
};

// Every row of the table, in the order of the declarations.
std::span<const IidRow> iid_table();

// The IID written as "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (hex digits of either case); nullopt for
// anything else.
std::optional<IID> parse_iid(std::string_view text);

// The IID of the row with this name; nullopt when there is none.
std::optional<IID> iid_named(std::string_view name);

}  // namespace kv::shell::win::wv2

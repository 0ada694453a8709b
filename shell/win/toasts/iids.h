// The interface identifiers of the interfaces declared in winrt.h, and of the two system ones the
// toasts ask for, in one table (iids.cpp) so they can be checked against the reference.
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string_view>

#include "shell/win/webview2/iids.h"

namespace kv::shell::win::rt {

using wv2::IidRow;

// Every row of the table, in the order of the declarations.
std::span<const IidRow> iid_table();

// The IID of the row with this name; the table is fixed, so a missing name is a programming fault.
const IID& iid_of(std::string_view name);

}  // namespace kv::shell::win::rt

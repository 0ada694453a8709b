// The XML of one booking toast: the title and the body as the two lines of the generic template.
// Both come from the service and from what a booker typed, so they are escaped, and characters XML
// cannot carry are left out.
#pragma once

#include <string>
#include <string_view>

namespace kv::shell::win {

// `text` as XML character data or attribute value.
std::wstring xml_escaped(std::wstring_view text);

// <toast launch="open"><visual><binding template="ToastGeneric"><text>title</text><text>body</text>...
std::wstring toast_xml(std::wstring_view title, std::wstring_view body);

}  // namespace kv::shell::win

#pragma once

#include <string>
#include <string_view>

// Escapes text for element content and double- or single-quoted attribute values.
std::string escapeHtml(std::string_view text);

// A small standalone page around already escaped body markup.
std::string htmlPage(std::string_view title, std::string_view bodyHtml);

// The same page with one centred message, both texts escaped here.
std::string messagePage(std::string_view title, std::string_view message);

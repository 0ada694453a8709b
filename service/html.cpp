/*
 * Builds small HTML pages as strings, with the style inline so that a page needs no other request.
 * Plain text must pass through the escaper before it becomes markup.
 */
#include "html.h"

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Each input character is handled once, so the "&" of an added entity is not escaped again:
    // "a<b" becomes "a&lt;b".
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string htmlPage(std::string_view title, std::string_view bodyHtml) {
  std::string out =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  out += escapeHtml(title);
  out +=
      "</title><style>"
      "body{font:15px system-ui,sans-serif;color:#0f172a;max-width:440px;margin:48px auto;padding:0 16px}"
      "h1{font-size:22px}label{display:block;margin:12px 0 4px}"
      "input,select{width:100%;box-sizing:border-box;padding:8px;font:inherit}"
      "button{margin-top:16px;padding:8px 16px;font:inherit;background:#11657E;color:#fff;border:0;"
      "border-radius:6px;cursor:pointer}.error{color:#b91c1c}.muted{color:#64748b}"
      "</style></head><body>";
  // Goes in as it stands, so callers must have escaped any text inside it.
  out += bodyHtml;
  out += "</body></html>";
  return out;
}

std::string messagePage(std::string_view title, std::string_view message) {
  // The title is passed on unescaped because htmlPage escapes it itself; escaping it here too
  // would show entities in the title.
  return htmlPage(title, "<h1>" + escapeHtml(title) + "</h1><p>" + escapeHtml(message) + "</p>");
}

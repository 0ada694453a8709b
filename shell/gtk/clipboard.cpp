/*
 * Puts text or HTML on the clipboard by promising the content and handing it over on request. Each
 * write builds a target list and a heap HtmlOffer; offer registers both with GTK, offer_get
 * answers a paste, and offer_clear frees the content once something else takes the clipboard.
 */
#include <gtk/gtk.h>

#include "shell/gtk/facilities.h"

namespace kv::shell::gtk {

namespace {

enum : guint { kHtml = 1, kText = 2 };

// What the clipboard offers: HTML, plain text, or both.
struct HtmlOffer {
  std::optional<std::string> html;
  std::optional<std::string> text;
};

void offer_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  auto* offer = static_cast<HtmlOffer*>(data);
  // info is the number the target was listed with. HTML goes out as raw bytes in 8-bit units; text
  // is converted by GTK to the encoding asked for.
  if (info == kHtml && offer->html) {
    gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<const guchar*>(offer->html->data()),
                           static_cast<gint>(offer->html->size()));
  } else if (offer->text) {
    gtk_selection_data_set_text(selection, offer->text->c_str(), static_cast<gint>(offer->text->size()));
  }
}

void offer_clear(GtkClipboard*, gpointer data) { delete static_cast<HtmlOffer*>(data); }

// Both offers go through set_with_data, which says whether the clipboard was taken.
std::optional<std::string> offer(GtkTargetList* list, HtmlOffer* content) {
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  const bool taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), offer_get, offer_clear,
                                                 content);
  // GTK calls offer_clear only for an offer it took, so a refused one is deleted here.
  if (!taken) delete content;
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  if (!taken) return std::string("The clipboard could not be taken");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> clipboard_write_text(const std::string& text) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, kText);
  return offer(list, new HtmlOffer{std::nullopt, text});
}

std::optional<std::string> clipboard_write_html(const std::string& html, const std::optional<std::string>& alt_text) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtml);
  // Without alt_text no text target is listed, so a plain-text field finds nothing to paste.
  if (alt_text) gtk_target_list_add_text_targets(list, kText);
  return offer(list, new HtmlOffer{html, alt_text});
}

}  // namespace kv::shell::gtk

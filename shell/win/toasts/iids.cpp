// Every toast-related interface identifier this program uses, by interface name. This is the one
// place they are written; a reviewer checks each row against Microsoft's published reference.
#include "shell/win/toasts/iids.h"

#include <array>
#include <cstdlib>
#include <vector>

namespace kv::shell::win::rt {
namespace {

constexpr std::array<IidRow, 11> kRows{{
    {"IXmlDocument", "f7f3a506-1e87-42d6-bcfb-b8c809fa5494"},
    {"IXmlDocumentIO", "6cd0e74e-ee65-4489-9ebf-ca43e87ba637"},
    {"IToastActivatedHandler", "ab54de2d-97d9-5528-b6ad-105afe156530"},
    {"IToastNotification", "997e2675-059e-4e60-8b06-1760917c8b80"},
    {"IToastNotificationFactory", "04124b20-82c6-4229-b109-fd9ed4662b53"},
    {"IToastNotifier", "75927b93-03f3-41ec-91d3-6e5bac1b38e7"},
    {"IToastNotificationManagerStatics", "50ac103f-d235-4598-bbef-98fe4d1a3ad4"},
    {"INotificationActivationCallback", "53e31837-6600-4a81-9395-75cffe746f94"},
    {"IActivationFactory", "00000035-0000-0000-c000-000000000046"},
    {"IAgileObject", "94ea2b94-e9cc-49e0-c0ff-ee64ca8f5b90"},
    {"IInspectable", "af86e2e0-b12d-4c6a-9c5a-d7aa65101e90"},
}};

}  // namespace

std::span<const IidRow> iid_table() { return kRows; }

const IID& iid_of(std::string_view name) {
  static const std::vector<IID> parsed = [] {
    std::vector<IID> out;
    for (const IidRow& row : kRows) out.push_back(*wv2::parse_iid(row.text));
    return out;
  }();
  for (size_t i = 0; i < kRows.size(); ++i)
    if (name == kRows[i].name) return parsed[i];
  std::abort();
}

}  // namespace kv::shell::win::rt

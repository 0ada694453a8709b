// The page's calls, routed the same way on every platform: application commands go to the
// host's handler, "facility|op" calls are checked against the permission set and the scopes,
// their arguments read, the backend called, and the answer written as JSON or a refusal text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "shell/bridge_message.h"
#include "shell/facility_backend.h"
#include "shell/shell.h"

namespace kv::shell {

class FacilityRouter {
 public:
  // `app` is handed to the host's command handler; all references must outlive the router.
  FacilityRouter(App& app, const Context& context, const AppDescription& description, FacilityBackend& backend);

  // One call that passed the backend's origin and key checks, from the page in `caller`.
  // `answer` is called exactly once, now or later on the main thread. Main thread only.
  void route(PageWindow& caller, BridgeCall call, Answer answer);

 private:
  bool switched_on(Facility facility) const;
  void route_facility(PageWindow& caller, const std::string& op, const nlohmann::json& args, const Answer& answer);

  App& app_;
  const Context& context_;
  const AppDescription& description_;
  FacilityBackend& backend_;
};

}  // namespace kv::shell

// The page's permission set: the facility operations it may call and the service origins its
// HTTP requests may reach.
#pragma once

#include <string>
#include <vector>

#include "shell/permissions.h"

namespace kv::host {

shell::PermissionSet page_permissions(std::vector<std::string> service_origins);

}  // namespace kv::host

// Deployment values supplied with the build (CMake cache variables of the same names).
// Each is empty by default, so a default build sends nothing and waits for nothing: an
// empty origin means that request is never made.
#pragma once

#include <string_view>

namespace quillmesh::remote {

// The program's version, sent in usage events and compared by the update check.
inline constexpr std::string_view kVersion = "0.27.0";

// Origin of the usage-event service ("https://host"), without a trailing '/'.
std::string_view analytics_origin();
// Credentials of the usage-event service. Never log them.
std::string_view analytics_client_id();
std::string_view analytics_client_secret();
// Origin of the maker's release storage, which holds "latest/VERSION".
std::string_view release_origin();
// Origin of the package manager's public cask metadata.
std::string_view cask_origin();
// Address of the install script shown in the update notice.
std::string_view install_script_url();
// Default address of the product server's API.
std::string_view default_server();
// Origin of the product's web application, for the browse link after an upload.
std::string_view web_app_origin();

}  // namespace quillmesh::remote

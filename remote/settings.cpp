#include "remote/settings.hpp"

// The values arrive as compile definitions of this library only, so every other module
// reads them through these functions and a changed setting rebuilds one file.
#ifndef QUILLMESH_ANALYTICS_ORIGIN
#define QUILLMESH_ANALYTICS_ORIGIN ""
#endif
#ifndef QUILLMESH_ANALYTICS_CLIENT_ID
#define QUILLMESH_ANALYTICS_CLIENT_ID ""
#endif
#ifndef QUILLMESH_ANALYTICS_CLIENT_SECRET
#define QUILLMESH_ANALYTICS_CLIENT_SECRET ""
#endif
#ifndef QUILLMESH_RELEASE_ORIGIN
#define QUILLMESH_RELEASE_ORIGIN ""
#endif
#ifndef QUILLMESH_CASK_ORIGIN
#define QUILLMESH_CASK_ORIGIN ""
#endif
#ifndef QUILLMESH_INSTALL_SCRIPT_URL
#define QUILLMESH_INSTALL_SCRIPT_URL ""
#endif
#ifndef QUILLMESH_DEFAULT_SERVER
#define QUILLMESH_DEFAULT_SERVER ""
#endif
#ifndef QUILLMESH_WEB_APP_ORIGIN
#define QUILLMESH_WEB_APP_ORIGIN ""
#endif

namespace quillmesh::remote {

std::string_view analytics_origin() { return QUILLMESH_ANALYTICS_ORIGIN; }
std::string_view analytics_client_id() { return QUILLMESH_ANALYTICS_CLIENT_ID; }
std::string_view analytics_client_secret() { return QUILLMESH_ANALYTICS_CLIENT_SECRET; }
std::string_view release_origin() { return QUILLMESH_RELEASE_ORIGIN; }
std::string_view cask_origin() { return QUILLMESH_CASK_ORIGIN; }
std::string_view install_script_url() { return QUILLMESH_INSTALL_SCRIPT_URL; }
std::string_view default_server() { return QUILLMESH_DEFAULT_SERVER; }
std::string_view web_app_origin() { return QUILLMESH_WEB_APP_ORIGIN; }

}  // namespace quillmesh::remote

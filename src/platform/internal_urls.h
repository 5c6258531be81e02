// The platform's own addresses for the content it serves itself.
#pragma once

namespace zanvo::platform {

// Built-in content (the embedded asset table): "zanvo-app://localhost/index.html".
inline constexpr const char* kAppScheme = "zanvo-app";
// Local files served by the platform.
inline constexpr const char* kFileScheme = "zanvo-file";
// The local host name under which built-in content is served over http and https.
inline constexpr const char* kLocalHost = "zanvo.localhost";

}  // namespace zanvo::platform

// The platform's own addresses for the content it serves itself.
#pragma once

namespace zanvo::base {
class Url;
}

namespace zanvo::platform {

// Built-in content (the embedded asset table): "zanvo-app://localhost/index.html".
inline constexpr const char* kAppScheme = "zanvo-app";
// Local files served by the platform.
inline constexpr const char* kFileScheme = "zanvo-file";
// The local host name under which built-in content is served over http and https.
inline constexpr const char* kLocalHost = "zanvo.localhost";

// Which of the platform's own addresses a URL is: its built-in content, which it serves itself;
// one under its names that it serves nothing at (its file scheme, and http or https on its
// local host name, any port), where a load would reach whatever listens on the loopback; or
// none of them. Nothing that comes over the network is built-in content.
enum class OwnAddress { kNone, kBuiltIn, kUnserved };
OwnAddress own_address(const base::Url& url);

}  // namespace zanvo::platform

// The shape of the build's host table: the generated zanvo/build_settings.h fills it from the
// one list in cmake/Settings.cmake. Kept apart from the generated values, so that code which
// only reads a table handed to it does not depend on what a build chose.
#pragma once

namespace zanvo::settings {

// What the program does with a host setting (cmake/Settings.cmake explains each kind).
enum class HostKind {
  kApplication,  // a first-party web application: its https pages are the program's own
  kBackend,      // the backend: sign-in and the update manifest
  kAddress,      // a whole web address that the program only shows
};

struct HostSetting {
  const char* name;  // "AppHost": the setting ZANVO_APP_HOST, the constant kAppHost
  const char* value;
  HostKind kind;
};

}  // namespace zanvo::settings

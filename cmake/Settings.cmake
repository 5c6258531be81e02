# Build settings. The defaults form the local profile: reserved test host names, a demo
# anonymous key and a demo update key, so the demo and the tests need no outside service.
# A release passes real values with -D.

# The hosts and web addresses a build names, in one list: this is the only place they are
# written. Each entry becomes the cache setting ZANVO_<NAME>, the constant k<Name> of the
# generated header and one line of its table kHostSettings, from which the program takes its
# first-party pages and the addresses its capability admits, and from which
# scripts/release.sh takes the hosts it checks before a release. The kind says what the
# program does with the entry:
#   application  a first-party web application: its https pages are the program's own and
#                may call the notification commands
#   backend      the backend: sign-in, the anonymous key's service and the update manifest
#   address      a whole web address (not a bare host) that the program only shows
set(ZANVO_HOST_SETTINGS "")
macro(zanvo_host_setting name kind default description)
  if(NOT "${kind}" MATCHES "^(application|backend|address)$")
    message(FATAL_ERROR
            "host setting ${name}: the kind \"${kind}\" is none of application, backend, address")
  endif()
  set(ZANVO_${name} "${default}" CACHE STRING "${description}")
  list(APPEND ZANVO_HOST_SETTINGS "${name}:${kind}")
endmacro()
zanvo_host_setting(APP_HOST application "app.zanvo.test"
                   "Host of the main web application (the start page)")
zanvo_host_setting(CRM_HOST application "crm.zanvo.test" "Host of the CRM web application")
zanvo_host_setting(AGENCY_HOST application "agency.zanvo.test"
                   "Host of the agency web application")
zanvo_host_setting(BACKEND_HOST backend "backend.zanvo.test" "Host of the backend")
zanvo_host_setting(MAKER_URL address "https://zanvo.test/"
                   "The maker's web address, shown in the About panel")

set(ZANVO_BACKEND_ANON_KEY
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJ6YW52by1sb2NhbCIsInJlZiI6ImJhY2tlbmQiLCJyb2xlIjoiYW5vbiIsImlhdCI6MTc2NzIyNTYwMCwiZXhwIjoyMDgyNzU4NDAwLCJuIjoiMDAwIn0.KpdRbDVLaISM29j1SiJqClWyHtE44getbFy7nACqWuo"
    CACHE STRING "The backend's anonymous API key (never printed)")
# Demo key: its secret half lives only in tests/fixtures and never signs a release.
set(ZANVO_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjZFM0QzNUEyQjdDOEJDNApSV1RFaTN3cld0UGp0anVNejROQUU0dDUvdmljK0UrNmoydkNDU3ptZVl1OHp4aFFvUzNXV1EvNwo="
    CACHE STRING "Base64 text of the minisign public-key file that signs updates")

# The list as C++: one constant per entry (APP_HOST becomes kAppHost) and the table that
# names them all, as build_settings.h.in places them.
set(ZANVO_HOST_CONSTANTS "")
set(ZANVO_HOST_TABLE "")
foreach(entry IN LISTS ZANVO_HOST_SETTINGS)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 setting)
  list(GET entry 1 kind)
  string(TOLOWER "${setting}" words)
  string(REPLACE "_" ";" words "${words}")
  set(name "")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND name "${first}${rest}")
  endforeach()
  string(SUBSTRING "${kind}" 0 1 first)
  string(SUBSTRING "${kind}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  string(APPEND ZANVO_HOST_CONSTANTS
         "inline constexpr const char* k${name} = \"${ZANVO_${setting}}\";\n")
  string(APPEND ZANVO_HOST_TABLE "    {\"${name}\", k${name}, HostKind::k${first}${rest}},\n")
endforeach()

set(ZANVO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${ZANVO_GENERATED_DIR}/zanvo/build_settings.h @ONLY)

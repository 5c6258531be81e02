# Build settings. The defaults form the local profile: reserved test host names, a demo
# anonymous key and a demo update key, so the demo and the tests need no outside service.
# A release passes real values with -D.
set(ZANVO_APP_HOST "app.zanvo.test" CACHE STRING "Host of the main web application (the start page)")
set(ZANVO_CRM_HOST "crm.zanvo.test" CACHE STRING "Host of the CRM web application")
set(ZANVO_AGENCY_HOST "agency.zanvo.test" CACHE STRING "Host of the agency web application")
set(ZANVO_BACKEND_HOST "backend.zanvo.test" CACHE STRING "Host of the backend")
set(ZANVO_BACKEND_ANON_KEY
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJ6YW52by1sb2NhbCIsInJlZiI6ImJhY2tlbmQiLCJyb2xlIjoiYW5vbiIsImlhdCI6MTc2NzIyNTYwMCwiZXhwIjoyMDgyNzU4NDAwLCJuIjoiMDAwIn0.KpdRbDVLaISM29j1SiJqClWyHtE44getbFy7nACqWuo"
    CACHE STRING "The backend's anonymous API key (never printed)")
# Demo key: its secret half lives only in tests/fixtures and never signs a release.
set(ZANVO_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjZFM0QzNUEyQjdDOEJDNApSV1RFaTN3cld0UGp0anVNejROQUU0dDUvdmljK0UrNmoydkNDU3ptZVl1OHp4aFFvUzNXV1EvNwo="
    CACHE STRING "Base64 text of the minisign public-key file that signs updates")
set(ZANVO_MAKER_URL "https://zanvo.test/" CACHE STRING "The maker's web address, shown in the About panel")

set(ZANVO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${ZANVO_GENERATED_DIR}/zanvo/build_settings.h @ONLY)

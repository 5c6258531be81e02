// The builder on the backend this build runs on. A file of its own, so that a static link
// that never asks for the default backend (the tests, the benchmarks) does not need one.
#include "platform/app.h"
#include "platform/backend/backend.h"

namespace zanvo::platform {

Builder::Builder() : Builder(&default_backend, nullptr) {}

}  // namespace zanvo::platform

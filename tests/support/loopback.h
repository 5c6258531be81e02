// A listening TCP socket on 127.0.0.1 at a port the system picks, for the tests' small
// servers that stand in for an update server or the backend.
#pragma once

#include "base/unique_fd.h"

namespace zanvo::test_support {

struct LoopbackListener {
  base::UniqueFd fd;  // invalid when the socket could not be set up
  int port = 0;
};

LoopbackListener listen_on_loopback(int backlog);

}  // namespace zanvo::test_support

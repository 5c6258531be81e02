#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zanvo::test_support {

LoopbackListener listen_on_loopback(int backlog) {
  LoopbackListener listener;
  listener.fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The zeroed address leaves the port 0, so bind picks a free port; getsockname then reads it
  // back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!listener.fd.valid() ||
      ::bind(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd.get(), backlog) != 0 ||
      ::getsockname(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Any failed step closes the socket and leaves `port` at 0.
    listener.fd.reset();
    return listener;
  }
  listener.port = ntohs(address.sin_port);
  return listener;
}

}  // namespace zanvo::test_support

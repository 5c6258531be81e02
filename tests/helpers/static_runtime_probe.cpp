// An executable that carries its own C++ runtime (linked with -static-libstdc++): the
// module-boundary check must refuse it beside the desktop module, which loads the system's.
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  const std::string name = argc > 0 ? argv[0] : "probe";
  std::cout << name.size() << '\n';
  return 0;
}

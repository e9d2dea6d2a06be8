// Placeholder entry until the engine lands.
#include <cstdio>
int main() {
  std::puts("selvane: engine not built yet");
  return 0;
}

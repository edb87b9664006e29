#include "resources/init.h"

// Made by rcc --name vx_resources.
int qInitResources_vx_resources();

namespace vx {

void InitResources() {
  // Qt skips a collection that is already registered, so repeating this is safe.
  ::qInitResources_vx_resources();
}

}  // namespace vx

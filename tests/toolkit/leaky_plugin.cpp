// A plugin built without the toolkit: unmetered, allocating with malloc, exporting more than
// the ABI. The audit must name each fault.
#include <cstdlib>

extern "C" {
__attribute__((visibility("default"))) void* entry_point(const void*, void*, const void*, const void*) {
  void* volatile block = std::malloc(16);
  std::free(block);
  return nullptr;
}
__attribute__((visibility("default"))) void help() {}
__attribute__((visibility("default"))) int extra_export = 1;
}

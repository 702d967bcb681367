extern "C" void* entry_point(const void* /*challenge*/, void* /*data*/, const void* /*ops*/, const void* /*text*/) {
  return nullptr;
}
extern "C" void help() {}

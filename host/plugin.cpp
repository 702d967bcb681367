#include "host/plugin.h"
#include "host/failure.h"
#include "host/host_allocator.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <stdexcept>

namespace kelp_host {

namespace {
template <class T>
T lookup(void* handle, const std::string& path, const char* name) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) throw BadInput("plugin " + path + " does not export " + name);
  return reinterpret_cast<T>(symbol);
}
}  // namespace

std::unique_ptr<Plugin> Plugin::load(const std::string& path) {
  // dlopen searches the library path for a bare name; a plugin is always named by its file.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // dlopen would wait on a FIFO for a writer, and read a device for ever.
  struct stat info {};
  if (stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    throw BadInput("cannot load plugin " + path + ": not a regular file");
  }
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw BadInput("cannot load plugin " + path + ": " + (why != nullptr ? why : "unknown error"));
  }
  std::unique_ptr<Plugin> plugin(new Plugin());
  plugin->handle_ = handle;
  plugin->entry_point_ = lookup<kelp_entry_point_fn>(handle, path, "entry_point");
  plugin->help_ = lookup<kelp_help_fn>(handle, path, "help");
  plugin->fuel_remaining_ = lookup<int64_t*>(handle, path, "__fuel_remaining");
  plugin->runtime_signature_ = lookup<uint64_t*>(handle, path, "__runtime_signature");
  plugin->current_memory_ = lookup<int64_t*>(handle, path, "__curr_memory_usage");
  plugin->total_memory_ = lookup<uint64_t*>(handle, path, "__total_memory_usage");
  plugin->peak_memory_ = lookup<int64_t*>(handle, path, "__max_memory_usage");
  // A profiling build says where each allocation comes from, for the host's leak report.
  if (void* sites = dlsym(handle, "__kelp_profile_allocation_site")) {
    plugin->allocation_sites_ = reinterpret_cast<AllocationSiteSource>(sites);
    set_allocation_site_source(plugin->allocation_sites_);
  }
  return plugin;
}

Plugin::~Plugin() {
  if (allocation_sites_ != nullptr) set_allocation_site_source(nullptr);
  if (handle_ != nullptr) dlclose(handle_);
}

Globals Plugin::globals() const {
  return Globals{__atomic_load_n(fuel_remaining_, __ATOMIC_RELAXED),
                 __atomic_load_n(runtime_signature_, __ATOMIC_RELAXED),
                 __atomic_load_n(current_memory_, __ATOMIC_RELAXED), __atomic_load_n(total_memory_, __ATOMIC_RELAXED),
                 __atomic_load_n(peak_memory_, __ATOMIC_RELAXED)};
}

void Plugin::set_fuel(int64_t budget) const { __atomic_store_n(fuel_remaining_, budget, __ATOMIC_RELAXED); }

void Plugin::set_signature(uint64_t signature) const {
  __atomic_store_n(runtime_signature_, signature, __ATOMIC_RELAXED);
}

void Plugin::set_globals(const Globals& globals) const {
  __atomic_store_n(fuel_remaining_, globals.fuel_remaining, __ATOMIC_RELAXED);
  __atomic_store_n(runtime_signature_, globals.runtime_signature, __ATOMIC_RELAXED);
  __atomic_store_n(current_memory_, globals.current_memory, __ATOMIC_RELAXED);
  __atomic_store_n(total_memory_, globals.total_memory, __ATOMIC_RELAXED);
  __atomic_store_n(peak_memory_, globals.peak_memory, __ATOMIC_RELAXED);
}

}  // namespace kelp_host

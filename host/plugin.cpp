#include "host/plugin.h"
#include "host/failure.h"
#include "host/host_allocator.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kelp_host {

namespace {
// The loaded segments of the plugin file itself (not of the libraries it needs).
struct Segment {
  uintptr_t start;
  uintptr_t end;
  bool writable;
  bool executable;
};

struct SegmentSearch {
  uintptr_t base;
  const char* name;
  std::vector<Segment> segments;
};

int collect_segments(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<SegmentSearch*>(data);
  if (info->dlpi_addr != search->base || info->dlpi_name == nullptr || std::string(info->dlpi_name) != search->name) {
    return 0;
  }
  for (int k = 0; k < info->dlpi_phnum; ++k) {
    const ElfW(Phdr)& header = info->dlpi_phdr[k];
    if (header.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + header.p_vaddr;
    search->segments.push_back(
        {start, start + header.p_memsz, (header.p_flags & PF_W) != 0, (header.p_flags & PF_X) != 0});
  }
  return 1;
}

// An export is what its name promises only where the plugin's own segments say so: code in an
// executable segment, a counter 8 aligned bytes of a writable one. An absolute symbol, one of
// another kind, or one found in another library would have the runner jump to or write
// wherever the file says, outside any run.
class Exports {
 public:
  Exports(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
      SegmentSearch search{map->l_addr, map->l_name, {}};
      dl_iterate_phdr(collect_segments, &search);
      segments_ = std::move(search.segments);
    }
  }

  template <class T>
  T code(const char* name) const {
    void* symbol = find(name);
    if (!inside(reinterpret_cast<uintptr_t>(symbol), 1, false, true)) refuse(name, "is not code of the plugin");
    return reinterpret_cast<T>(symbol);
  }

  // An export a plugin may have: null when it has none.
  template <class T>
  T optional_code(const char* name) const {
    dlerror();
    if (dlsym(handle_, name) == nullptr) return nullptr;
    return code<T>(name);
  }

  template <class T>
  T* counter(const char* name) const {
    void* symbol = find(name);
    auto address = reinterpret_cast<uintptr_t>(symbol);
    if (address % alignof(T) != 0 || !inside(address, sizeof(T), true, false)) {
      refuse(name, "is not an 8-byte variable of the plugin");
    }
    return static_cast<T*>(symbol);
  }

 private:
  void* find(const char* name) const {
    dlerror();
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) throw BadInput("plugin " + path_ + " does not export " + name);
    return symbol;
  }

  bool inside(uintptr_t address, uintptr_t size, bool writable, bool executable) const {
    for (const Segment& s : segments_) {
      if (address >= s.start && address < s.end && s.end - address >= size && (!writable || s.writable) &&
          (!executable || s.executable) && (executable || !s.executable)) {
        return true;
      }
    }
    return false;
  }

  [[noreturn]] void refuse(const char* name, const char* why) const {
    throw BadInput("cannot load plugin " + path_ + ": its export " + name + " " + why +
                   " (an absolute symbol, one of another kind, or one of another library)");
  }

  void* handle_;
  std::string path_;
  std::vector<Segment> segments_;
};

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
  Exports exports(handle, path);
  plugin->entry_point_ = exports.code<kelp_entry_point_fn>("entry_point");
  plugin->help_ = exports.code<kelp_help_fn>("help");
  plugin->fuel_remaining_ = exports.counter<int64_t>("__fuel_remaining");
  plugin->runtime_signature_ = exports.counter<uint64_t>("__runtime_signature");
  plugin->current_memory_ = exports.counter<int64_t>("__curr_memory_usage");
  plugin->total_memory_ = exports.counter<uint64_t>("__total_memory_usage");
  plugin->peak_memory_ = exports.counter<int64_t>("__max_memory_usage");
  // A profiling build says where each allocation comes from, for the host's leak report.
  if (auto sites = exports.optional_code<AllocationSiteSource>("__kelp_profile_allocation_site")) {
    plugin->allocation_sites_ = sites;
    set_allocation_site_source(plugin->allocation_sites_);
  }
  return plugin;
}

Plugin::~Plugin() {
  if (allocation_sites_ != nullptr) set_allocation_site_source(nullptr);
  if (handle_ != nullptr) dlclose(handle_);
}

// Each value is read whole, but relaxed loads give no order among the five: they form one snapshot
// only while no plugin code is changing them.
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

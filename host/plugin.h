// Loading a solver plugin and reaching its exports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kelp/plugin_abi.h"

struct kelp_allocation_site;

namespace kelp_host {

// The five exported globals, as read after a call.
struct Globals {
  int64_t fuel_remaining;
  uint64_t runtime_signature;
  int64_t current_memory;
  uint64_t total_memory;
  int64_t peak_memory;
};

class Plugin {
 public:
  // Loads the shared object at `path` (RTLD_NOW); throws std::runtime_error naming what is
  // missing when it does not load or lacks an export.
  static std::unique_ptr<Plugin> load(const std::string& path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  kelp_error* call(const kelp_challenge& challenge, void* callback_data, const kelp_callback_ops& ops,
                   const kelp_text& hyperparameters) const {
    return entry_point_(&challenge, callback_data, &ops, &hyperparameters);
  }
  void help() const { help_(); }

  [[nodiscard]] Globals globals() const;
  void set_fuel(int64_t budget) const;
  void set_signature(uint64_t signature) const;
  // Stores all five globals, e.g. to put them back as they were right after loading.
  void set_globals(const Globals& globals) const;

 private:
  Plugin() = default;
  void* handle_ = nullptr;
  const kelp_allocation_site* (*allocation_sites_)() noexcept = nullptr;  // a profiling build's
  kelp_entry_point_fn entry_point_ = nullptr;
  kelp_help_fn help_ = nullptr;
  int64_t* fuel_remaining_ = nullptr;
  uint64_t* runtime_signature_ = nullptr;
  int64_t* current_memory_ = nullptr;
  uint64_t* total_memory_ = nullptr;
  int64_t* peak_memory_ = nullptr;
};

}  // namespace kelp_host

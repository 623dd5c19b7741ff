#pragma once
// The options store is process-wide and its paths are fixed once: every test of this folder
// shares one temporary home, loaded the first time it is asked for.
#include <filesystem>

#include "options/options.hpp"
#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::testing {

struct OptionsHome {
  TempHome home;
  std::filesystem::path config, logs;
  OptionsHome() {
    config = *platform::app_config_dir();
    logs = *platform::app_logs_dir();
    options::load_options(config, logs);
  }
};

inline OptionsHome& options_home() {
  static OptionsHome h;
  return h;
}

// Back to the defaults, with no options file and no log, between tests.
inline void reset_options() {
  auto& h = options_home();
  std::error_code ec;
  std::filesystem::remove_all(h.config, ec);
  std::filesystem::remove_all(h.logs, ec);
  (void)options::save_options(options::app_options_default(), std::string());
  std::filesystem::remove_all(h.config, ec);
}

}  // namespace ruvarivedo::testing

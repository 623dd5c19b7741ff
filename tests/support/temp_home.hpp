#pragma once
// A fresh temporary folder standing in for the user's home: the XDG variables point into it for
// the life of the object, so no test touches the real user's files.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ruvarivedo::testing {

struct TempHome {
  std::filesystem::path root;
  TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ruvarivedo-test-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    for (auto [var, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                            {"XDG_RUNTIME_DIR", "run"}, {"HOME", "home"}}) {
      std::filesystem::create_directories(root / sub);
      ::setenv(var, (root / sub).c_str(), 1);
    }
    ::setenv("RUVARIVEDO_CREDENTIALS", "memory", 1);
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
};

}  // namespace ruvarivedo::testing

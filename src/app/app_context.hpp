#pragma once
// The fixed configuration compiled into the program: identity, main window, content security
// policy and which window may call which app command.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options/service_addresses.hpp"

namespace ruvarivedo::app {

struct MainWindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Ruvarivedo";
  int width = 1280, height = 800;
  int min_width = 960, min_height = 600;
  bool maximized = true;
  bool drag_drop = true;
};

struct AppContext {
  std::string product_name = "Ruvarivedo";
  std::string version = "11.0.1";
  std::string identifier = "com.rovure.ruvarivedo";
  std::string authors = "Rovure";
  std::string description = "Ruvarivedo";
  std::string package_name = "ruvarivedo-desktop";
  MainWindowConfig main_window;
  std::string csp;
  // Set only when the start-up was given the service's addresses (tests): the page then uses them
  // in place of those it was built with.
  std::optional<options::ServiceAddresses> services;
};

inline constexpr std::string_view content_security_policy =
    "default-src 'self'; img-src 'self' data: https: http:; style-src 'self' 'unsafe-inline' https:; "
    "font-src 'self' data: https:; connect-src ipc: http://ipc.localhost; frame-src https: http://127.0.0.1:*";

// Every app command's name (app_commands.hpp).
extern const std::vector<std::string_view> app_command_names;

AppContext build_app_context();

// The script that hands the page the service's addresses before its own scripts run
// (window.__RUVARIVEDO_SERVICES__, read-only).
std::string page_services_script(const options::ServiceAddresses& services);

// The window named in the command's entry, and only that one ("main" or "editor").
bool window_may_call(std::string_view window, std::string_view command);

// URLs the page may hand to the system's opener.
bool opener_allows(std::string_view url);

}  // namespace ruvarivedo::app

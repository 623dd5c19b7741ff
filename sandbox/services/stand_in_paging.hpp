#pragma once
// Paging as the e-mailing services answer it: a window of a collection given by an offset and a
// page size read from the query, and JSON sent uncompressed (a charset in the type keeps the
// server from compressing every page, which a long paging test cannot afford).
#include <cstddef>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace sandbox::services {

// A decimal parameter of the query; none when absent or not a number.
inline std::optional<std::size_t> query_size(const httplib::Request& req, const std::string& name) {
  if (!req.has_param(name)) return std::nullopt;
  const std::string text = req.get_param_value(name);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12) return std::nullopt;
  return std::stoull(text);
}

inline nlohmann::json page_of(const nlohmann::json& items, std::size_t offset, std::size_t limit) {
  nlohmann::json out = nlohmann::json::array();
  if (!items.is_array()) return out;
  for (std::size_t i = offset; i < items.size() && i - offset < limit; ++i) out.push_back(items[i]);
  return out;
}

inline void send_page(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

}  // namespace sandbox::services

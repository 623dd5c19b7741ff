// The download host's side of updates: the release manifest (204 while none is published) and
// the release archives, both set by tests through a control route.
#include <zlib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "service.hpp"
#include "services/stand_in.hpp"

namespace sandbox {
namespace {

struct Archive {
  std::string bytes;
  int pause_ms = 0;  // between pieces of 1 KiB: a slow but live download
  // Sent gzip-compressed whatever the client asked, Content-Length the compressed size: a
  // hostile host whose archive grows past the length it announces.
  bool gzip = false;
};

std::string gzipped(const std::string& bytes) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Releases {
  std::mutex mutex;
  std::optional<std::string> manifest;
  // A hostile answer in place of the manifest (a fault of the stand-ins: "bytes", "endless", "gzipBomb").
  std::optional<nlohmann::json> manifest_fault;
  std::map<std::string, Archive, std::less<>> archives;
  long manifest_reads = 0;  // for tests that wait for a check to have asked
};

Releases& releases() {
  static Releases r;
  return r;
}

void add_update_routes(httplib::Server& http, Service&) {
  http.Get("/desktop/ruvarivedo/latest.json", [](const httplib::Request&, httplib::Response& res) {
    auto& r = releases();
    std::lock_guard lock(r.mutex);
    ++r.manifest_reads;
    if (r.manifest_fault) {
      res.status = 200;
      services::stream_hostile_body(*r.manifest_fault, res);
      return;
    }
    if (!r.manifest) {
      res.status = 204;
      return;
    }
    res.set_content(*r.manifest, "application/json");
  });
  http.Get(R"(/desktop/ruvarivedo/archives/([A-Za-z0-9._-]+))", [](const httplib::Request& req, httplib::Response& res) {
    auto& r = releases();
    Archive archive;
    {
      std::lock_guard lock(r.mutex);
      auto it = r.archives.find(req.matches[1].str());
      if (it == r.archives.end()) return send_json(res, 404, {{"error", "no such archive"}});
      archive = it->second;
    }
    if (archive.gzip) {
      res.set_header("Content-Encoding", "gzip");
      return res.set_content(gzipped(archive.bytes), "application/zip");
    }
    if (archive.pause_ms == 0) return res.set_content(archive.bytes, "application/zip");
    auto shared = std::make_shared<Archive>(std::move(archive));
    res.set_content_provider(shared->bytes.size(), "application/zip",
                             [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(shared->pause_ms));
                               auto n = std::min<size_t>(length, 1024);
                               return sink.write(shared->bytes.data() + offset, n);
                             });
  });
  // The manifest to publish: a JSON body, or an empty one to publish none.
  http.Get("/sandbox/update/manifest-reads", [](const httplib::Request&, httplib::Response& res) {
    auto& r = releases();
    std::lock_guard lock(r.mutex);
    res.set_content(std::to_string(r.manifest_reads), "text/plain");
  });

  http.Post("/sandbox/update/manifest", [](const httplib::Request& req, httplib::Response& res) {
    auto& r = releases();
    std::lock_guard lock(r.mutex);
    if (req.body.empty()) r.manifest.reset();
    else r.manifest = req.body;
    res.status = 204;
  });
  // A hostile body to answer in place of the manifest; an empty body takes it away.
  http.Post("/sandbox/update/manifest-fault", [](const httplib::Request& req, httplib::Response& res) {
    auto& r = releases();
    std::lock_guard lock(r.mutex);
    if (req.body.empty()) r.manifest_fault.reset();
    else r.manifest_fault = nlohmann::json::parse(req.body, nullptr, false);
    res.status = 204;
  });
  // An archive served at /desktop/ruvarivedo/archives/<name>: the body as it is, `pause_ms` to
  // serve it slowly, `gzip=1` to send it compressed under the compressed length.
  http.Post(R"(/sandbox/update/archives/([A-Za-z0-9._-]+))", [](const httplib::Request& req, httplib::Response& res) {
    Archive archive{req.body, req.has_param("pause_ms") ? std::stoi(req.get_param_value("pause_ms")) : 0,
                    req.has_param("gzip") && req.get_param_value("gzip") == "1"};
    auto& r = releases();
    std::lock_guard lock(r.mutex);
    r.archives[req.matches[1].str()] = std::move(archive);
    res.status = 204;
  });
}

const RouteFamily update_routes{"update", add_update_routes};

}  // namespace
}  // namespace sandbox

/*
 * Answers HTTP requests in place of an outside service and lets a test steer the answers. A
 * control POST replaces the service's data and queued faults and restarts its record; a request to
 * a service route is then recorded and, if a fault is queued, answered by it, otherwise by the
 * service's own handler. A fault's body is a stream, a generated page or a fixed text, tried in
 * that order. The state's mutex guards the data, queue, record and counter, while streamed bodies
 * are produced after the handler returns and so carry what they need themselves.
 */
#include "stand_in.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace sandbox::services {

// The handlers keep a reference to `state`, which must outlive the server.
void add_stand_in_control(httplib::Server& http, StandIn& state, const std::string& name) {
  http.Post("/sandbox/services/" + name, [&state](const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, malformed JSON yields a discarded value, which is no object: it gets
    // the 400 and leaves the state untouched.
    json j = json::parse(req.body, nullptr, false);
    if (!j.is_object()) {
      res.status = 400;
      return;
    }
    // One lock covers the whole replacement, so no request sees new data with old faults. Members
    // left out are reset as well: posting {} empties everything.
    std::lock_guard lock(state.mutex);
    state.data = j.value("data", json::object());
    state.faults.clear();
    for (auto& f : j.value("faults", json::array())) state.faults.push_back(f);
    state.requests = json::array();
    state.generated = 0;
    res.status = 204;
  });
  http.Get("/sandbox/services/" + name + "/requests", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(state.mutex);
    res.set_content(state.requests.dump(), "application/json; charset=utf-8");
  });
}

namespace {

constexpr const char* streamed_type = "application/json; charset=utf-8";  // never compressed again by the server
constexpr std::size_t piece = 64 * 1024;

// The bytes of a JSON string of `size` bytes in all ("\"xxx…\""), from `offset` on, at most `n`.
std::string string_piece(std::uint64_t size, std::uint64_t offset, std::size_t n) {
  std::string out;
  // `i` is the position in the whole string, so pieces join up: for size 5, offset 0 and n 3 give
  // a quote and two x, offset 3 gives an x and the closing quote.
  for (std::uint64_t i = offset; i < size && out.size() < n; ++i) out += (i == 0 || i + 1 == size) ? '"' : 'x';
  return out;
}

// The gzip stream of that JSON string, deflated piece by piece as the client reads it.
struct GzipBomb {
  z_stream z{};
  std::uint64_t size = 0, fed = 0;
  bool finished = false;
  // Adding 16 to the 15 window bits makes zlib write a gzip wrapper, to match the Content-Encoding
  // header.
  explicit GzipBomb(std::uint64_t n) : size(n) { deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY); }
  ~GzipBomb() { deflateEnd(&z); }
  // The next compressed bytes; empty once the stream is complete.
  std::string next() {
    std::string out;
    // deflate may take in a whole piece and put out nothing yet. Since an empty result means the
    // end to the caller, feeding goes on until some bytes come out.
    while (out.empty() && !finished) {
      std::string in = string_piece(size, fed, piece);
      fed += in.size();
      // For a size of 100000 the pieces are 65536 and 34464 bytes, and the second one already
      // carries Z_FINISH.
      const int flush = fed >= size ? Z_FINISH : Z_NO_FLUSH;
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(in.size());
      // A full buffer means more output may be waiting. The loop must use up `in` before it goes
      // out of scope, as next_in points into it.
      do {
        char buffer[16384];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int rc = deflate(&z, flush);
        out.append(buffer, sizeof buffer - z.avail_out);
        if (rc == Z_STREAM_END) finished = true;
      } while (z.avail_out == 0 || (flush == Z_FINISH && !finished));
    }
    return out;
  }
};

}  // namespace

bool stream_hostile_body(const json& f, httplib::Response& res) {
  if (f.value("endless", false)) {
    // Offset 0 marks the first chunk, the only one with a quote. sink.done() is never called, so
    // the body lasts until the client leaves.
    res.set_chunked_content_provider(streamed_type, [](std::size_t offset, httplib::DataSink& sink) {
      const std::string text = offset == 0 ? "\"" + std::string(piece - 1, 'x') : std::string(piece, 'x');
      return sink.write(text.data(), text.size());
    });
    return true;
  }
  if (auto n = f.find("bytes"); n != f.end() && n->is_number_unsigned()) {
    // Two bytes is the least that holds both quotes.
    const std::uint64_t size = std::max<std::uint64_t>(2, n->get<std::uint64_t>());
    res.set_content_provider(size, streamed_type, [size](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
      // Writing less than `length` is fine: httplib calls again with the offset moved on.
      const std::string text = string_piece(size, offset, std::min(length, piece));
      return sink.write(text.data(), text.size());
    });
    return true;
  }
  if (auto n = f.find("gzipBomb"); n != f.end() && n->is_number_unsigned()) {
    // Shared because a std::function must be copyable, while a z_stream in use must not be copied;
    // the last copy of the provider frees it.
    auto bomb = std::make_shared<GzipBomb>(std::max<std::uint64_t>(2, n->get<std::uint64_t>()));
    res.set_header("Content-Encoding", "gzip");
    res.set_chunked_content_provider(streamed_type, [bomb](std::size_t, httplib::DataSink& sink) {
      const std::string out = bomb->next();
      if (out.empty()) {
        sink.done();
        return true;
      }
      return sink.write(out.data(), out.size());
    });
    return true;
  }
  return false;
}

namespace {

// The item with "{n}" in its texts replaced by n, and the texts "{#}" by the number n.
json numbered(const json& item, const std::string& n) {
  if (item.is_string()) {
    std::string text = item.get<std::string>();
    if (text == "{#}") return std::stoull(n);  // the number itself, as an id the service numbers
    // The search resumes after the inserted digits: "a{n}b{n}" with 12 gives "a12b12".
    for (std::size_t at = text.find("{n}"); at != std::string::npos; at = text.find("{n}", at + n.size())) text.replace(at, 3, n);
    return text;
  }
  json out = item;
  if (item.is_object() || item.is_array())
    for (auto it = out.begin(); it != out.end(); ++it) *it = numbered(*it, n);
  return out;
}

// A page of new items for a "pageOf" fault; false when the fault names none.
bool generated_page(StandIn& state, const json& f, httplib::Response& res) {
  auto spec = f.find("pageOf");
  if (spec == f.end() || !spec->is_object()) return false;
  json page = json::array();
  const std::uint64_t count = spec->value("items", std::uint64_t(1));
  const json item = spec->value("item", json::object());
  // The counter runs on across requests until the next control POST: with 2 items a page, the
  // first holds 1 and 2, the next 3 and 4.
  for (std::uint64_t i = 0; i < count; ++i) page.push_back(numbered(item, std::to_string(++state.generated)));
  const std::string key = spec->value("key", std::string());
  if (key.empty()) return res.set_content(page.dump(), "application/json; charset=utf-8"), true;
  // "{n}" in the members beside the array is the page's last item: a next page's address.
  json body = numbered(spec->value("extra", json::object()), std::to_string(state.generated));
  // A JSON pointer creates the objects on its way: "/data/query_results" puts the array under
  // "data", beside what "extra" has there.
  if (key.starts_with('/')) body[json::json_pointer(key)] = std::move(page);
  else body[key] = std::move(page);
  res.set_content(body.dump(), "application/json; charset=utf-8");
  return true;
}

// True when a queued fault answered the request.
bool take_request(StandIn& state, const httplib::Request& req, httplib::Response& res,
                  const std::vector<std::string>& headers) {
  std::lock_guard lock(state.mutex);
  json seen = {{"path", req.path}, {"query", json::object()}, {"headers", json::object()}};
  for (const auto& [k, v] : req.params) seen["query"][k] = v;
  for (const auto& h : headers)
    if (req.has_header(h)) seen["headers"][h] = req.get_header_value(h);
  // Recorded before the faults are looked at, so a request answered by a fault is listed too.
  state.requests.push_back(std::move(seen));
  if (state.faults.empty()) return false;
  json f = state.faults.front();
  // `f` is a copy, as the pop destroys the queued one. A repeating fault stays in front, and those
  // behind it are not reached.
  if (!f.value("repeat", false)) state.faults.pop_front();
  res.status = f.value("status", 500);
  if (!stream_hostile_body(f, res) && !generated_page(state, f, res))
    if (auto it = f.find("body"); it != f.end())  // uncompressed, as the pages are: see stand_in_paging.hpp
      res.set_content(it->is_string() ? it->get<std::string>() : it->dump(), "application/json; charset=utf-8");
  // Header values must be JSON strings: get<std::string> throws on a number.
  if (auto it = f.find("headers"); it != f.end() && it->is_object())
    for (auto h = it->begin(); h != it->end(); ++h) res.set_header(h.key(), h->get<std::string>());
  return true;
}

httplib::Server::Handler guarded(StandIn& state, std::vector<std::string> headers, Answer answer) {
  return [&state, headers = std::move(headers), answer = std::move(answer)](const httplib::Request& req, httplib::Response& res) {
    // take_request locks the mutex itself and has released it on return; std::mutex is not
    // recursive, so the lock below must come after.
    if (take_request(state, req, res, headers)) return;
    std::lock_guard lock(state.mutex);
    answer(req, res);
  };
}

}  // namespace

// `pattern` is an httplib route expression, whose captures reach `answer` through req.matches.
void stand_in_get(httplib::Server& http, StandIn& state, const std::string& pattern, std::vector<std::string> headers,
                  Answer answer) {
  http.Get(pattern, guarded(state, std::move(headers), std::move(answer)));
}

void stand_in_post(httplib::Server& http, StandIn& state, const std::string& pattern, std::vector<std::string> headers,
                   Answer answer) {
  http.Post(pattern, guarded(state, std::move(headers), std::move(answer)));
}

}  // namespace sandbox::services

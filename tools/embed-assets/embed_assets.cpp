// Build tool: turns data files into C++ sources.
//   embed-assets file <input> <output.cpp> <symbol>   one file as a byte string
//   embed-assets assets <folder> <output.cpp>         every file of a folder, Brotli-compressed
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Binary mode keeps every byte as it is on disk, which both the embedded data and the comparison
// in write_if_changed depend on.
static std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A byte string as a C++ literal with an explicit length (so NUL bytes survive).
static void write_literal(std::ostream& out, const std::string& bytes) {
  out << "std::string_view(\n\"";
  int col = 0;
  // The bytes are taken as unsigned char because a negative char would widen to int and print as
  // ffffffff instead of ff.
  for (unsigned char c : bytes) {
    char buf[8];
    // Every byte is escaped, so quotes and backslashes need no special case. A hex escape takes in
    // all the hex digits after it, but here a backslash or the closing quote always follows.
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out << buf;
    if (++col == 40) {
      out << "\"\n\"";
      col = 0;
    }
  }
  out << "\", " << bytes.size() << "u)";
}

static void write_if_changed(const fs::path& out, const std::string& text) {
  // An unchanged output keeps its modification time, so a build that goes by timestamps does not
  // recompile it.
  if (fs::exists(out) && read_all(out) == text) return;
  fs::create_directories(out.parent_path());
  std::ofstream(out, std::ios::binary) << text;
}

static std::string brotli(const std::string& in) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  std::string out(size ? size : 16, '\0');
  // size goes in as the buffer's capacity and comes back as the compressed length, to which the
  // resize below cuts the string.
  size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::cerr << "brotli compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

static std::string mime_of(const fs::path& p) {
  auto ext = p.extension().string();
  // Lowercasing first lets LOGO.PNG match ".png".
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".json") return "application/json";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".ico") return "image/x-icon";
  return "application/octet-stream";
}

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "file") {
    std::ostringstream out;
    // A namespace-scope const has internal linkage by default; the extern declaration before the
    // definition lets other sources link to the symbol.
    out << "#include <string_view>\nnamespace ruvarivedo::embedded {\nextern const std::string_view " << argv[4]
        << ";\nconst std::string_view " << argv[4] << " = ";
    write_literal(out, read_all(argv[2]));
    out << ";\n}\n";
    write_if_changed(argv[3], out.str());
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "assets") {
    fs::path folder = argv[2];
    std::vector<fs::path> files;
    // A folder that does not exist gives an empty table, not an error.
    if (fs::is_directory(folder))
      for (auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
    std::vector<std::pair<std::string, fs::path>> entries;
    for (auto& f : files) entries.emplace_back("/" + fs::relative(f, folder).generic_string(), f);
    std::sort(entries.begin(), entries.end());  // sorted by path: looked up by binary search
    std::ostringstream out;
    out << "#include \"platform/asset_table.hpp\"\nnamespace ruvarivedo::platform {\nnamespace {\n"
           "const EmbeddedAsset table[] = {\n";
    for (auto& [path, file] : entries) {
      out << "{\"" << path << "\", \"" << mime_of(file) << "\", ";
      write_literal(out, brotli(read_all(file)));
      out << "},\n";
    }
    // C++ allows no zero-length array, so an empty table gets one blank row, which the count of 0
    // written below keeps out of the span.
    if (entries.empty()) out << "{\"\", \"\", {}},\n";
    out << "};\n}\nstd::span<const EmbeddedAsset> embedded_assets() { return {table, "
        << (entries.empty() ? 0 : entries.size()) << "}; }\n}\n";
    write_if_changed(argv[3], out.str());
    return 0;
  }
  std::cerr << "usage: embed-assets file <in> <out> <symbol> | assets <folder> <out>\n";
  return 2;
}

#include "campaign/connectors/item_page.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bounded_json.hpp"
#include "base/outside_json.hpp"

namespace ruvarivedo::connectors {
namespace {

using json = nlohmann::json;

std::uint64_t mix(std::uint64_t x) { return base::digest_mix(x); }
std::uint64_t tagged(json::value_t type, std::uint64_t h) { return base::digest_tagged(type, h); }
std::uint64_t text_hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

// One open array or object: what its digest holds so far. An object's members are summed, so
// that the same members in another order give the same digest, as they give the same value.
struct Frame {
  bool object = false;
  std::uint64_t acc = 0, key = 0;
  std::size_t count = 0;
};

class Reader : public nlohmann::json_sax<json> {
 public:
  Reader(const std::function<bool(std::string_view)>& keep, const std::function<void(const json&)>& on_item)
      : keep_(keep), on_item_(on_item) {}

  bool null() override { return scalar(json(nullptr), tagged(json::value_t::null, 0)); }
  bool boolean(bool v) override { return scalar(json(v), tagged(json::value_t::boolean, v)); }
  bool number_integer(number_integer_t v) override {
    return scalar(json(v), tagged(json::value_t::number_integer, std::uint64_t(v)));
  }
  bool number_unsigned(number_unsigned_t v) override { return scalar(json(v), tagged(json::value_t::number_unsigned, v)); }
  bool number_float(number_float_t v, const string_t&) override {
    return scalar(json(v), tagged(json::value_t::number_float, std::hash<double>{}(v)));
  }
  bool string(string_t& v) override {
    const std::uint64_t h = tagged(json::value_t::string, text_hash(v));
    return scalar(json(std::move(v)), h);
  }
  bool binary(binary_t&) override { return false; }  // never in JSON text

  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& k) override {
    frames_.back().key = text_hash(k);
    if (frames_.size() == 2 && item_) {  // a member of an item: built only when it is read
      skipping_ = !keep_(k);
      if (!skipping_) member_ = &(*item_)[k];  // the last of a repeated name wins, as when parsing whole
    } else if (!building_.empty() && !skipped_) {
      member_ = &(*building_.back())[k];
    }
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  ItemPage page() const { return page_; }

 private:
  // Where a value read at the current place goes in what is being built, or nothing.
  json* place(json&& v) {
    if (building_.empty()) return nullptr;
    json& parent = *building_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    *member_ = std::move(v);
    return member_;
  }

  bool scalar(json&& v, std::uint64_t h) {
    if (frames_.size() == 2 && item_ && skipping_) skipping_ = false;
    else if (!skipped_) place(std::move(v));
    return done(h);
  }

  bool open(bool object) {
    if (frames_.size() >= base::max_json_depth) return false;
    const std::size_t depth = frames_.size();  // where this container sits: 0 the page, 1 an item
    if (depth == 0) {
      page_.kind = object ? ItemPage::Kind::NotItems : ItemPage::Kind::Items;
    } else if (depth == 1 && page_.kind == ItemPage::Kind::Items && object) {
      item_.emplace(json::object());
      building_.push_back(&*item_);
    } else if (depth == 2 && item_ && skipping_) {
      skipped_ = true;  // this member and all it holds are only digested
    } else if (!building_.empty() && !(depth >= 2 && skipped_)) {
      building_.push_back(place(object ? json::object() : json::array()));
    }
    frames_.push_back({object});
    return true;
  }

  bool close() {
    const Frame f = frames_.back();
    frames_.pop_back();
    const std::size_t depth = frames_.size();
    const std::uint64_t h = tagged(f.object ? json::value_t::object : json::value_t::array, mix(f.acc + f.count));
    if (depth == 2 && skipped_) {
      skipped_ = skipping_ = false;
    } else if (!building_.empty() && !(depth > 2 && skipped_)) {
      building_.pop_back();
    }
    if (depth == 1 && item_) {
      on_item_(*item_);
      item_.reset();
    }
    return done(h);
  }

  // A value is complete: into its container's digest, or the page's.
  bool done(std::uint64_t h) {
    if (frames_.empty()) {
      page_.digest = std::size_t(h);
      if (page_.kind == ItemPage::Kind::Unreadable) page_.kind = ItemPage::Kind::NotItems;  // a lone scalar
      return true;
    }
    Frame& f = frames_.back();
    if (f.object) f.acc += mix(f.key * 0x9e3779b97f4a7c15ull + h);
    else f.acc = mix(f.acc ^ h) + 0x9e3779b97f4a7c15ull;
    ++f.count;
    if (frames_.size() == 1 && page_.kind == ItemPage::Kind::Items) ++page_.count;
    return true;
  }

  const std::function<bool(std::string_view)>& keep_;
  const std::function<void(const json&)>& on_item_;
  std::vector<Frame> frames_;
  std::optional<json> item_;       // the item object being read
  std::vector<json*> building_;    // the containers of the item being built, innermost last
  json* member_ = nullptr;         // where the next value of the innermost object goes
  bool skipping_ = false;          // the current member of the item is not built
  bool skipped_ = false;           // inside a container of such a member
  ItemPage page_;
};

}  // namespace

ItemPage read_item_page(std::string_view text, const std::function<bool(std::string_view)>& keep,
                        const std::function<void(const json&)>& on_item) {
  // The page is laid out by simdjson and only the kept members of its items are built; an
  // integer past 64 bits, which it does not read, is left to the event reader above.
  const base::OutsideArray page = base::read_outside_array(
      text, [&](std::size_t depth, std::string_view key) { return depth != 2 || keep(key); },
      [&](json&& item) { on_item(item); });
  switch (page.kind) {
    case base::OutsideArray::Kind::Array: return {ItemPage::Kind::Items, page.count, std::size_t(page.digest)};
    case base::OutsideArray::Kind::NotArray: return {ItemPage::Kind::NotItems, 0, std::size_t(page.digest)};
    case base::OutsideArray::Kind::Unreadable: return {};
    case base::OutsideArray::Kind::Wide: break;
  }
  Reader reader(keep, on_item);
  if (!json::sax_parse(text, &reader)) return {};
  return reader.page();
}

}  // namespace ruvarivedo::connectors

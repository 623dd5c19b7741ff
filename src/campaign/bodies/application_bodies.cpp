/*
 * Answers the requests about the application itself: version and folders, options, interface
 * language, network test and the syntax of one address. Each body turns what the options, i18n or
 * store code returns into the caller's reply. Reading and saving the options end in the same reply
 * builder, so both answers have the same shape.
 */
#include "campaign/bodies/application_bodies.hpp"

#include <dlfcn.h>
#include <sys/utsname.h>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "i18n/text.hpp"
#include "options/diagnosis.hpp"
#include "options/http_client.hpp"
#include "options/log.hpp"
#include "options/options.hpp"
#include "options/options_records.hpp"

namespace ruvarivedo::bodies {
namespace {

// An unset path and an empty one both come out as none.
std::optional<std::string> path_or_null(const std::optional<std::filesystem::path>& p) {
  if (!p || p->empty()) return std::nullopt;
  return p->string();
}

// The WebKitGTK the shell renders with, asked of the library itself; none when it is not there.
std::optional<std::string> webview_version() {
  using Getter = unsigned (*)();
  // The symbols already loaded in the process are searched first, so a WebKit in use reports its
  // own version.
  void* handle = RTLD_DEFAULT;
  if (!dlsym(handle, "webkit_get_major_version")) {
    // Kept loaded: a GTK library cannot be unloaded safely.
    handle = dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return std::nullopt;
  }
  auto major = reinterpret_cast<Getter>(dlsym(handle, "webkit_get_major_version"));
  auto minor = reinterpret_cast<Getter>(dlsym(handle, "webkit_get_minor_version"));
  auto micro = reinterpret_cast<Getter>(dlsym(handle, "webkit_get_micro_version"));
  if (!major || !minor || !micro) return std::nullopt;
  return std::to_string(major()) + "." + std::to_string(minor()) + "." + std::to_string(micro());
}

std::string os_text() {
  struct utsname u{};
  std::string machine = ::uname(&u) == 0 ? u.machine : "unknown";
  return "Linux (" + machine + ")";
}

records::OptionsReply options_reply(const options::AppOptions& o) {
  return records::OptionsReply{o, options::has_proxy_password(), path_or_null(options::log_folder())};
}

}  // namespace

Result<records::AppInfo> app_info(DocCallContext& ctx) {
  // The data folder is the parent of the working folder; a bare relative name has no parent, and
  // the field then stays unset.
  auto data = ctx.work_dir.parent_path();
  std::optional<std::string> data_dir;
  if (!data.empty()) data_dir = data.string();
  return records::AppInfo{"11.0.1",  i18n::translate_owned("version optimisée"), os_text(), webview_version(),
                          data_dir,  path_or_null(options::log_folder()),         options::user_agent()};
}

Result<records::OptionsReply> options_get(DocCallContext&) { return options_reply(options::current_options()); }

Result<records::OptionsReply> options_set(DocCallContext&, records::OptionsSetArgs&& a) {
  // The reply is built from what save_options returns, not from the options sent; a failed save
  // leaves here with its error.
  auto saved = TRY(options::save_options(std::move(a.options), a.proxyPassword));
  return options_reply(saved);
}

Result<std::string> i18n_set(DocCallContext&, records::I18nSetArgs&& a) {
  // Any locale not recognised as English selects French, so an unknown code is not an error.
  i18n::set_ui_language(i18n::is_english_lang(a.locale) ? i18n::Language::English : i18n::Language::French);
  return std::string(i18n::language_code());
}

Result<std::vector<records::DiagnosticRow>> network_diagnose(DocCallContext&, records::NetworkDiagnoseArgs&& a) {
  std::vector<records::DiagnosticRow> rows;
  for (auto& r : options::run_network_diagnosis(a.proxy, a.targets, a.callbackPort)) {
    std::optional<std::uint64_t> ms;
    // A negative time is raised to 0 before the cast: -1 would otherwise become
    // 18446744073709551615. A missing time stays missing.
    if (r.ms) ms = std::uint64_t(std::max<std::int64_t>(*r.ms, 0));
    rows.push_back({std::move(r.name), std::move(r.url), r.ok, ms, std::move(r.message)});
  }
  return rows;
}

// One address typed by the user: surrounding white space is not a fault here.
Result<bool> email_valid(DocCallContext&, records::Email&& a) {
  // The syntax check answers a problem or nothing, so an empty result means valid.
  return !store::check_email_syntax(base::trim_unicode_space(a.email)).has_value();
}

}  // namespace ruvarivedo::bodies

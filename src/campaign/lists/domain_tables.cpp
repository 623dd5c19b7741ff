/*
 * Holds the fixed domain lists and hands them out as spans over static storage, so callers may
 * keep the views for the life of the program. The webmail and operator tables are walked in order
 * by their readers, while the extensions are written as one string and split into a hash set at
 * the first lookup. Nothing here changes case or trims: entries must be lower case, and so must
 * the text compared with them.
 */
#include "campaign/lists/domain_tables.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

namespace ruvarivedo::lists {
namespace {

// The sizes are written by hand. One too large compiles and leaves empty entries at the end; in an
// operator group, such an entry would match an empty domain.
constexpr std::array<std::string_view, 20> webmail = {
    "gmail.com",  "hotmail.fr", "hotmail.com", "yahoo.fr",    "yahoo.com",  "orange.fr", "wanadoo.fr",
    "free.fr",    "sfr.fr",     "laposte.net", "outlook.fr",  "outlook.com", "live.fr",  "live.com",
    "icloud.com", "neuf.fr",    "msn.com",     "bbox.fr",     "aliceadsl.fr", "gmx.fr"};

// "orange.*" takes "orange.fr" but not "orange-business.com", because the dot is part of the
// match; that one has its own entry.
constexpr std::array<std::string_view, 7> orange = {"orange.*",    "wanadoo.fr",         "voila.fr",   "wanadoo.com",
                                                    "nordnet.fr",  "orange-business.com", "francetelecom.com"};
// The star stands for a single label, so "hotmail.*" does not reach "hotmail.co.uk", which is
// listed whole.
constexpr std::array<std::string_view, 8> microsoft = {"hotmail.*",       "outlook.*",    "live.*",
                                                       "msn.*",           "windowslive.com", "passport.com",
                                                       "hotmail.co.uk",   "live.co.uk"};
constexpr std::array<std::string_view, 6> yahoo = {"yahoo.*",     "ymail.com",   "rocketmail.com",
                                                   "yahoo.co.uk", "yahoo.co.jp", "yahoo.com.br"};
constexpr std::array<std::string_view, 2> google = {"gmail.com", "googlemail.com"};
constexpr std::array<std::string_view, 3> apple = {"icloud.com", "me.com", "mac.com"};
constexpr std::array<std::string_view, 11> sfr = {"sfr.fr",         "neuf.fr",     "cegetel.net", "club-internet.fr",
                                                  "9online.fr",     "noos.fr",     "numericable.fr", "numericable.com",
                                                  "estvideo.fr",    "cario.fr",    "evc.net"};
constexpr std::array<std::string_view, 14> free_group = {
    "free.fr",      "freebox.fr",  "aliceadsl.fr", "alicepro.fr", "libertysurf.fr", "online.fr", "worldonline.fr",
    "tiscali.fr",   "infonie.fr",  "freesurf.fr",  "chez.com",    "club.fr",        "imaginet.fr", "free.net"};
constexpr std::array<std::string_view, 1> la_poste = {"laposte.net"};
constexpr std::array<std::string_view, 1> bouygues = {"bbox.fr"};
constexpr std::array<std::string_view, 3> gmx = {"gmx.fr", "gmx.com", "gmx.de"};

// The first group with a matching pattern wins, so the order counts if two groups ever overlap.
const std::array<MailOperator, 10> operators = {{
    {"Orange", orange},
    {"Microsoft", microsoft},
    {"Yahoo", yahoo},
    {"Google", google},
    {"Apple", apple},
    {"SFR", sfr},
    {"Free", free_group},
    {"La Poste", la_poste},
    {"Bouygues Telecom", bouygues},
    {"GMX", gmx},
}};

// An extension listed here blocks a suggestion that would change only the extension: "co" is
// present, so "gmail.co" is not corrected to "gmail.com", while "con" is absent and "gmail.con"
// is. The space ending each piece matters: without it "by" and "bz" would join into "bybz".
constexpr std::string_view extensions =
    "ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bl bm bn bo bq br bs bt bv bw by "
    "bz ca cc cd cf cg ch ci ck cl cm cn co cr cu cv cw cx cy cz de dj dk dm do dz ec ee eg eh er es et eu fi fj "
    "fk fm fo fr ga gb gd ge gf gg gh gi gl gm gn gp gq gr gs gt gu gw gy hk hm hn hr ht hu id ie il im in io iq "
    "ir is it je jm jo jp ke kg kh ki km kn kp kr kw ky kz la lb lc li lk lr ls lt lu lv ly ma mc md me mf mg mh "
    "mk ml mm mn mo mp mq mr ms mt mu mv mw mx my mz na nc ne nf ng ni nl no np nr nu nz om pa pe pf pg ph pk pl "
    "pm pn pr ps pt pw py qa re ro rs ru rw sa sb sc sd se sg sh si sj sk sl sm sn so sr ss st sv sx sy sz tc td "
    "tf tg th tj tk tl tm tn to tr tt tv tw tz ua ug uk um us uy uz va vc ve vg vi vn vu wf ws ye yt za zm zw "
    "com net org edu gov int mil info biz name pro asia mobi tel travel coop aero museum jobs cat";

const std::unordered_set<std::string_view>& extension_set() {
  // Built once, at the first call. The views point into the string literal, so they stay valid.
  static const std::unordered_set<std::string_view> set = [] {
    std::unordered_set<std::string_view> s;
    std::size_t start = 0;
    while (start < extensions.size()) {
      auto end = extensions.find(' ', start);
      if (end == std::string_view::npos) end = extensions.size();
      // Skips the empty word a doubled space would give, so an empty extension is never known.
      if (end > start) s.insert(extensions.substr(start, end - start));
      start = end + 1;
    }
    return s;
  }();
  return set;
}

}  // namespace

std::span<const std::string_view> webmail_domains() { return webmail; }
std::span<const MailOperator> mail_operators() { return operators; }
bool is_known_extension(std::string_view ext) { return extension_set().contains(ext); }

}  // namespace ruvarivedo::lists

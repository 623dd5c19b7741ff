// Writes a campaign file of N recipients and C user columns with realistic addresses: a few
// domains dominate, about 4% are duplicates (in other letter cases) and 2% are invalid; some rows
// carry colours, consent and marks, and two sendings (one real, one test) have results. Tokens
// are drawn one by one, as rows added one at a time or files of older versions have them, or with
// `imported` as one import hands them out: one sorted run, ascending with the rows' ids.
//   recipients_gen <file> <recipients> [<columns>=20] [random|imported]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/recipients/sending_tables.hpp"

using namespace ruvarivedo;

namespace {

// Cells receive these names with their accents, while ordinary addresses pass them through ascii()
// first.
const std::vector<std::string> first_names = {
    "marie", "jean", "pierre", "michel", "nathalie", "isabelle", "philippe", "sophie", "nicolas", "catherine",
    "françois", "sylvie", "david", "christine", "éric", "julie", "laurent", "céline", "thomas", "camille",
    "hélène", "antoine", "chloé", "lucas", "léa", "hugo", "manon", "louis", "emma", "gabriel"};
const std::vector<std::string> last_names = {
    "martin", "bernard", "dubois", "thomas", "robert", "richard", "petit", "durand", "leroy", "moreau",
    "simon", "laurent", "lefebvre", "michel", "garcia", "david", "bertrand", "roux", "vincent", "fournier",
    "morel", "girard", "andré", "lefèvre", "mercier", "dupont", "lambert", "bonnet", "françois", "martinez"};
const std::vector<std::string> cities = {"Paris", "Lyon", "Marseille", "Toulouse", "Nice", "Nantes", "Strasbourg",
                                         "Montpellier", "Bordeaux", "Lille", "Rennes", "Reims", "Saint-Étienne",
                                         "Le Havre", "Grenoble", "Dijon", "Angers", "Nîmes", "Brest", "Quimper"};
const std::vector<std::string> labels20 = {
    "Nom", "Prénom", "Société", "Ville", "Code postal", "Pays", "Téléphone", "Civilité", "Date de naissance",
    "Fonction", "Service", "Adresse", "Complément", "Région", "Langue", "Source", "Segment", "Client depuis",
    "Panier moyen", "Notes"};

// A weight is a share of the hundred that main draws from. The weights below add up to 83, so
// draws 83 to 99 match no entry and give a company domain.
struct Domain {
  const char* name;
  int weight;
};
const Domain domains[] = {{"gmail.com", 30}, {"orange.fr", 14}, {"hotmail.fr", 9}, {"yahoo.fr", 6},
                          {"free.fr", 6},    {"wanadoo.fr", 5}, {"laposte.net", 4}, {"sfr.fr", 4},
                          {"outlook.fr", 3}, {"icloud.com", 2}};  // the rest: company domains

// Searches again from the start after each replacement. This ends because no replacement holds one
// of the accented letters: "françois" becomes "francois". Accented letters absent from the table
// stay as they are.
std::string ascii(std::string s) {
  static const std::pair<const char*, const char*> map[] = {{"é", "e"}, {"è", "e"}, {"ê", "e"}, {"ë", "e"},
                                                           {"ç", "c"}, {"î", "i"}, {"ï", "i"}, {"ô", "o"}};
  for (auto [from, to] : map)
    for (auto p = s.find(from); p != std::string::npos; p = s.find(from)) s.replace(p, std::string(from).size(), to);
  return s;
}

// Raises about one letter in three. Only a to z are touched, so the bytes of an accented UTF-8
// letter are never altered.
std::string mixed_case(std::string s, std::mt19937_64& rng) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z' && rng() % 3 == 0) c = static_cast<char>(c - 32);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <file> <recipients> [<columns>] [random|imported]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const long n = std::atol(argv[2]);
  const int ncols = argc > 3 ? std::atoi(argv[3]) : 20;
  std::optional<store::TokenRun> run;
  // The word is read only as the fourth argument, so a column count must come before it. The run
  // is sized for exactly one token per row; with any other word it stays empty and tokens are
  // drawn singly.
  if (argc > 4 && std::string_view(argv[4]) == "imported") run.emplace(static_cast<std::size_t>(n));
  std::vector<std::string> labels;
  // Past the twenty known labels the names are numbered from the position: the 21st column is
  // "Colonne 21".
  for (int i = 0; i < ncols; ++i)
    labels.push_back(i < static_cast<int>(labels20.size()) ? labels20[i] : fmt::format("Colonne {}", i + 1));

  // The clock starts before the file is created, so the time printed covers creation, rows,
  // sendings and the final checkpoint.
  auto t0 = std::chrono::steady_clock::now();
  auto made = store::create_campaign_db(path, labels);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().message.c_str());
    return 1;
  }
  auto& doc = *made;
  auto& conn = doc.conn;
  // Bulk writing: no undo log for this connection.
  (void)conn.exec("DROP TRIGGER IF EXISTS temp.undo_ins; DROP TRIGGER IF EXISTS temp.undo_del; DROP TRIGGER IF EXISTS temp.undo_upd;");
  auto columns = store::list_columns(conn).value();

  std::string names, marks;
  // Placeholders ?1 to ?9 belong to the fixed columns, ?9 serving both created_at and updated_at.
  // User columns therefore start at ?10, and the bind of 10 + c in the row loop must keep to the
  // same numbering.
  int p = 9;
  for (const auto& c : columns) {
    names += ", " + store::quoted_column(c.id);
    marks += fmt::format(", ?{}", ++p);
  }
  auto st = conn.prepare(fmt::format(
      "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, highlight, tracking_consent, sent_marked_at, "
      "created_at, updated_at{}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9{})",
      names, marks));
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().message.c_str());
    return 1;
  }

  // The fixed seed makes addresses and cells repeat from run to run with the same arguments.
  // Single tokens come from the store, not from this generator.
  std::mt19937_64 rng(42);
  int total_weight = 100;
  std::vector<std::string> emails;
  std::vector<std::string> tokens;
  emails.reserve(static_cast<std::size_t>(n));
  tokens.reserve(static_cast<std::size_t>(n));
  (void)conn.exec("BEGIN");
  for (long i = 0; i < n; ++i) {
    const auto& fn = first_names[rng() % first_names.size()];
    const auto& ln = last_names[rng() % last_names.size()];
    std::string email;
    // One roll decides both special cases, so they exclude each other: 0 to 3 copies an earlier
    // address, 98 and 99 spoil a new one. The first row has nothing to copy and always gets a new
    // address.
    int roll = static_cast<int>(rng() % 100);
    if (roll < 4 && !emails.empty()) {
      email = mixed_case(emails[rng() % emails.size()], rng);  // a duplicate
    } else {
      int w = static_cast<int>(rng() % total_weight);
      std::string domain;
      // Walks the weights, taking each one off the draw: 35 is past gmail.com's 30, leaves 5, and
      // falls within orange.fr's 14. A draw that outlasts the table leaves the domain empty for
      // the line after the loop.
      for (const auto& d : domains) {
        if (w < d.weight) {
          domain = d.name;
          break;
        }
        w -= d.weight;
      }
      if (domain.empty()) domain = fmt::format("{}-{}.fr", ascii(last_names[rng() % last_names.size()]), rng() % 5000);
      // Three addresses in four get a number from 0 to 999 after the name, which keeps chance
      // repeats rare among few names.
      email = fmt::format("{}.{}{}@{}", ascii(fn), ascii(ln), rng() % 4 ? std::to_string(rng() % 1000) : "", domain);
      if (roll >= 98) {  // invalid addresses of the usual kinds
        // The kinds are a space inside the name, a missing @, two dots in a row, accents left in,
        // and a trailing space.
        switch (rng() % 5) {
          case 0: email = fmt::format("{} {}@{}", fn, ln, domain); break;
          case 1: email = fmt::format("{}.{}{}", ascii(fn), ascii(ln), domain); break;
          case 2: email = fmt::format("{}..{}@{}", ascii(fn), ascii(ln), domain); break;
          case 3: email = fmt::format("{}.{}@{}", fn, ln, domain); break;
          default: email += " "; break;
        }
      }
    }
    std::string token = run ? std::string(run->next()) : store::new_token();
    st->reset();
    // In SQLite a reset keeps the bound values. Without this, a row that skips an optional
    // parameter would inherit the colour, consent, mark or cell of the row before.
    st->clear_bindings();
    st->bind(1, token).bind(2, email).bind(3, store::email_key(email)).bind(4, store::email_domain(email));
    // The check gives a true value when it finds a fault, hence the inversion.
    st->bind(5, store::check_email_syntax(email) ? 0 : 1);
    if (rng() % 10 == 0) st->bind(6, static_cast<std::int64_t>(1 + rng() % 10));
    // Consent is 0, 1 or left NULL, a third of the rows each.
    if (int c = static_cast<int>(rng() % 3); c < 2) st->bind(7, static_cast<std::int64_t>(c));
    // One row in twenty is marked, on a day from the 10th to the 19th of January to June, so that
    // the one-digit pieces always form a full date.
    if (rng() % 20 == 0) st->bind(8, fmt::format("2026-0{}-1{}T10:00:00.000Z", 1 + rng() % 6, rng() % 10));
    st->bind(9, "2026-01-01T00:00:00.000Z");
    // The kinds of content repeat every six columns, the last two kinds leaving about a quarter
    // and a half of their cells empty.
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      std::string v;
      switch (c % 6) {
        // Subtracting 32 from the first byte works because every last name starts with a plain
        // lower-case letter; a first letter such as "é" takes two bytes and would be broken.
        case 0: v = ln; v[0] = static_cast<char>(v[0] - 32); break;
        case 1: v = fn; break;
        case 2: v = cities[rng() % cities.size()]; break;
        case 3: v = fmt::format("{:05}", rng() % 96000); break;
        case 4: if (rng() % 4) v = fmt::format("Valeur {}", rng() % 200); break;
        default: if (rng() % 2) v = "Client fidèle depuis 2019"; break;
      }
      // An empty cell stays unbound and is stored as NULL, not as an empty string.
      if (!v.empty()) st->bind(10 + c, v);
    }
    // Leaving before COMMIT makes SQLite drop all the rows inserted so far.
    if (auto r = st->run(); !r) {
      std::fprintf(stderr, "%s\n", r.error().message.c_str());
      return 1;
    }
    // Both lists grow together, so index i names the same recipient in each; the sending results
    // below rely on it.
    emails.push_back(std::move(email));
    tokens.push_back(std::move(token));
  }
  (void)conn.exec("COMMIT");

  // One real sending that delivered most rows (a few filtered), one test sending.
  auto real = store::insert_sending(conn, {"real", "Printemps", "done", "2026-03-02T09:00:00Z", std::nullopt, n, n});
  auto test = store::insert_sending(conn, {"test", "Printemps", "done", "2026-03-01T09:00:00Z", std::nullopt, 2, 2});
  std::vector<store::SendingRecipient> results;
  // About 60% of the rows get "ok", 0.5% "filtered", and the rest no result: for 10,000
  // recipients, some 6,000 and 50.
  for (long i = 0; i < n; ++i) {
    auto roll = rng() % 1000;
    if (roll < 600) results.push_back({tokens[i], emails[i], "ok"});
    else if (roll < 605) results.push_back({tokens[i], emails[i], "filtered"});
  }
  // The order of the tests matters: the id in `real` is read only once both sendings are known to
  // exist.
  if (!real || !test || !store::insert_sending_recipients(conn, *real, results)) {
    std::fprintf(stderr, "sendings failed\n");
    return 1;
  }
  (void)store::insert_sending_recipients(conn, *test, {{tokens[0], emails[0], "ok"}});
  (void)conn.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "%s: %ld recipients x %d columns in %.0f ms\n", path.c_str(), n, ncols, ms);
  return 0;
}

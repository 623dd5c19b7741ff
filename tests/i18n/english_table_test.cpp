// The English table: well formed, placeholders kept, and an entry for every French template that
// the core passes to the message functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "support/checkout.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

using ruvarivedo::testing::slurp;

const json& table() {
  static const json t = json::parse(slurp(fs::path(ruvarivedo::testing::source_dir()) / "src/i18n/en.json"));
  return t;
}

// Names between single braces: {e}, {n}; in "{{Nom}}" the name is Nom.
std::multiset<std::string> placeholders(const std::string& s) {
  std::multiset<std::string> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '{') continue;
    std::size_t j = i + 1;
    while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
    if (j > i + 1 && j < s.size() && s[j] == '}') out.insert(s.substr(i + 1, j - i - 1));
  }
  return out;
}

TEST(EnglishTable, IsAnObjectOfTextsWithTheSamePlaceholders) {
  ASSERT_TRUE(table().is_object());
  const std::set<std::string> merge_tag_entries = {"Cher Monsieur {{Nom}}", "Chère Madame {{Nom}}",
                                                   "Message repris : les champs [Champ] sont devenus {{Champ}}."};
  for (auto& [fr, en] : table().items()) {
    ASSERT_TRUE(en.is_string()) << fr;
    if (merge_tag_entries.count(fr)) continue;
    EXPECT_EQ(placeholders(fr), placeholders(en.get<std::string>())) << fr;
  }
  // The file's own form: one member per line, two-space indentation, final line feed.
  auto text = slurp(fs::path(ruvarivedo::testing::source_dir()) / "src/i18n/en.json");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(std::size_t(std::count(text.begin(), text.end(), '\n')), table().size() + 2);
}

TEST(EnglishTable, WritesEmailWithoutAHyphen) {
  std::vector<std::string> hyphened;
  for (auto& [fr, en] : table().items()) {
    std::string lower = en.get<std::string>();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.find("e-mail") != std::string::npos) hyphened.push_back(fr);
  }
  EXPECT_TRUE(hyphened.empty()) << hyphened.size() << " entries, the first: " << (hyphened.empty() ? "" : hyphened.front());
}

// English quotes as French ones are: typographic, never the straight mark of a keyboard.
TEST(EnglishTable, QuotesTypographically) {
  std::vector<std::string> straight;
  for (auto& [fr, en] : table().items())
    if (en.get<std::string>().find('"') != std::string::npos) straight.push_back(en.get<std::string>());
  EXPECT_TRUE(straight.empty()) << straight.size() << " entries, the first: " << (straight.empty() ? "" : straight.front());
}

TEST(EnglishTable, HoldsTheFixedRows) {
  struct Row {
    const char* fr;
    const char* en;
  };
  // The rows every build must hold exactly, among them product-neutral words kept as they are.
  const Row rows[] = {
      {"%d/%m/%Y", "%m/%d/%Y"},
      {"%d/%m/%Y %H:%M", "%m/%d/%Y %H:%M"},
      {"%d/%m/%Y à %H:%M", "%m/%d/%Y at %-I:%M %p"},
      {"colonne::Nom", "Last name"},
      {"bouton::Connexion", "Connect"},
      {"écran de connexion::Connexion", "Sign in"},
      {"défaire::Annuler", "Undo"},
      {"liste::NPAI", "bounce"},
      {"liste::désabonnés", "unsubscribe"},
      {"liste::plaintes", "complaint"},
      {"Nom", "Name"},
      {"Prénom", "First name"},
      {"Erreur interne : {e}", "Internal error: {e}"},
      {"Paramètres invalides : {e}", "Invalid parameters: {e}"},
      {"Opération inconnue : {cmd}", "Unknown operation: {cmd}"},
      {"Aucune campagne ouverte.", "No campaign open."},
      {"Le document est inaccessible, relancez l'application.", "The document is inaccessible, restart the application."},
      {"{n} destinataire", "{n} recipient"},
      {"{n} destinataires", "{n} recipients"},
      {"{pct} %", "{pct}%"},
      {"+{note} : {text}", "+{note}: {text}"},
      {"NPAI", "Bounced"},
      {"e-mail", "email"},
      {"Indiquez le serveur et le port du proxy.", "Enter the proxy server and port."},
      {"Serveur de proxy invalide : indiquez seulement son nom ou son adresse (sans http://).", "Invalid proxy server: enter only its name or address (without http://)."},
      {"Trousseau indisponible : {e}", "Keychain unavailable: {e}"},
      {"Mot de passe du proxy non enregistré : {e}", "Proxy password not saved: {e}"},
      {"Options non enregistrées : {e}", "Options not saved: {e}"},
      {"Adresse {what} invalide : {raw}", "Invalid {what} address: {raw}"},
      {"L'adresse {what} doit commencer par https:// (elle reçoit vos identifiants).", "The {what} address must start with https:// (it receives your credentials)."},
      {"de l'API", "API"},
      {"du serveur de connexion", "sign-in server"},
      {"de l'éditeur", "editor"},
      {"du rapport", "report"},
      {"d'accès E-deal", "E-deal access"},
      {"Client HTTP indisponible : {e}", "HTTP client unavailable: {e}"},
      {"Joignable.", "Reachable."},
      {"Joignable (réponse HTTP {status}, normale sans être connecté).", "Reachable (HTTP {status} response, expected when not signed in)."},
      {"Le serveur répond, mais signale une panne (HTTP {status}).", "The server answers, but reports a failure (HTTP {status})."},
      {"Pas de réponse (délai dépassé).", "No answer (timed out)."},
      {"Certificat refusé : un proxy ou un antivirus intercepte peut-être les connexions sécurisées ({detail}).", "Certificate rejected: a proxy or an antivirus may be intercepting secure connections ({detail})."},
      {"Nom introuvable (DNS) : pas d'accès à internet, ou adresse bloquée.", "Name not found (DNS): no internet access, or the address is blocked."},
      {"Le proxy {host}:{port} ne répond pas, ou refuse la connexion.", "The proxy {host}:{port} isn't responding, or refuses the connection."},
      {"Connexion impossible : pare-feu, proxy ou accès à internet en cause.", "Cannot connect: firewall, proxy or internet access."},
      {"Échec : {detail}", "Failed: {detail}"},
      {"Erreur interne pendant le test.", "Internal error during the test."},
      {"Retour de la connexion (port local)", "Sign-in return (local port)"},
      {"Libre : la connexion par le navigateur pourra revenir dans l'application.", "Free: sign-in through the browser will be able to return to the application."},
      {"Déjà pris par un autre programme ({e}) : la connexion par le navigateur ne pourra pas revenir dans l'application.", "Already taken by another program ({e}): sign-in through the browser will not be able to return to the application."},
      {"Document inaccessible.", "Document inaccessible."},
      {"Cher Monsieur {{Nom}}", "Dear Mr. {{LastName}}"},
      {"Chère Madame {{Nom}}", "Dear Ms. {{LastName}}"},
      {"Message repris : les champs [Champ] sont devenus {{Champ}}.",
       "Message carried over: [Field] fields have become {{Field}}."},
  };
  for (auto r : rows) {
    ASSERT_TRUE(table().contains(r.fr)) << r.fr;
    EXPECT_EQ(table()[r.fr], r.en) << r.fr;
  }
}

// ---------------------------------------------------------------- French templates in the sources

// Reads one C++ string literal at s[i] (which is '"'); adjacent literals are joined.
bool read_literal(const std::string& s, std::size_t& i, std::string& out) {
  bool any = false;
  for (;;) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= s.size() || s[i] != '"') return any;
    ++i;
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = s[i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = std::stoul(s.substr(i, 4), nullptr, 16);
          i += 4;
          if (cp < 0x80) {
            out += char(cp);
          } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
          } else {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
          }
          break;
        }
        case 'x': {
          std::size_t n = 0;
          out += char(std::stoul(s.substr(i, 2), &n, 16));
          i += n;
          break;
        }
        default: out += e;
      }
    }
    ++i;
    any = true;
  }
}

TEST(EnglishTable, HasEveryTemplateTheCoreTranslates) {
  static const std::string calls[] = {"cmd_error(", "user_message(", "translate(", "translate_owned(",
                                      "translate_in_context("};
  std::vector<std::string> missing;
  std::size_t found = 0;
  for (auto& entry : fs::recursive_directory_iterator(fs::path(ruvarivedo::testing::source_dir()) / "src")) {
    auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    auto text = slurp(entry.path());
    for (const auto& call : calls) {
      for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        std::size_t i = at + call.size();
        std::string first;
        if (!read_literal(text, i, first)) continue;  // not a literal: nothing to check here
        std::string key = first;
        bool ok = table().contains(first);
        if (call == "translate_in_context(") {
          while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == ',')) ++i;
          std::string second;
          if (!read_literal(text, i, second)) continue;
          key = first + "::" + second;
          ok = table().contains(key) || table().contains(second);
        }
        ++found;
        if (!ok) missing.push_back(entry.path().lexically_relative(ruvarivedo::testing::source_dir()).string() + ": " + key);
      }
    }
  }
  EXPECT_GT(found, 0u);
  for (auto& m : missing) ADD_FAILURE() << "no English entry for " << m;
}

}  // namespace

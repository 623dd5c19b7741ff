#pragma once
// The core writes its texts in French; these helpers give them in the user's language.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruvarivedo::i18n {

enum class Language { French, English };

// Process-wide language, French until the front end says otherwise; read by any thread.
Language ui_language();
void set_ui_language(Language lang);

bool is_english_lang(std::string_view tag);

// The English text when the language is English and the table has that exact text, else the text.
std::string_view translate(std::string_view french);
std::string translate_owned(std::string_view french);
std::string translate_in_context(std::string_view context, std::string_view french);
// The table's English text for `french` whatever the language (the text itself without one): to
// recognise a sentence stored while the other language was on.
std::string_view english_of(std::string_view french);

std::string nobreak_email_hyphen(std::string_view text);

using Placeholders = std::vector<std::pair<std::string_view, std::string>>;
std::string fill_placeholders(std::string_view tmpl, const Placeholders& args);

std::string format_thousands(std::int64_t n);
bool is_singular(std::int64_t n);
std::string_view language_code();

// translate, then nobreak_email_hyphen, then fill_placeholders: how every user message is made.
std::string user_message(std::string_view french, const Placeholders& args = {});

}  // namespace ruvarivedo::i18n

namespace ruvarivedo {
// A failure carrying a user message built from a French template.
struct CmdError;
CmdError cmd_error(std::string_view french, const i18n::Placeholders& args = {});
// "Erreur interne : {e}".
CmdError internal_error(std::string_view e);
}  // namespace ruvarivedo

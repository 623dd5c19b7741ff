/*
 * Feeds chunks to expat and passes on only the elements that belong to the format. expat's
 * callbacks come in through the static functions, which find the object through the user data;
 * enter() decides at each start tag whether an element is delivered, and skipped_ keeps the end
 * tags and texts in step with it. Handlers run inside feed(). stop() and refuse() both abort
 * expat, and feed() tells them apart afterwards: a stop is a success, a refusal a failure with its
 * message in error_.
 */
#include "campaign/lists/xml_stream.hpp"

#include <climits>

#include "i18n/text.hpp"

namespace ruvarivedo::lists {

// Cuts at the last bar, since the separator comes after the whole namespace name. The result
// points into expat's own string and is good only during the callback.
std::string_view local_name(const XML_Char* name) {
  std::string_view n(name);
  auto bar = n.rfind('|');
  return bar == std::string_view::npos ? n : n.substr(bar + 1);
}

const XML_Char* attribute(const XML_Char** attrs, std::string_view local) {
  for (std::size_t i = 0; attrs && attrs[i]; i += 2)
    if (local_name(attrs[i]) == local) return attrs[i + 1];
  return nullptr;
}

// The bar chosen here as separator is the one that local_name and enter split at, so the three
// must change together. expat keeps `this`, so the object has to stay where it is.
XmlStream::XmlStream(XmlHandlers handlers, std::vector<std::string_view> own)
    : parser_(XML_ParserCreateNS(nullptr, '|')), handlers_(std::move(handlers)), own_(std::move(own)) {
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, on_start, on_end);
  XML_SetCharacterDataHandler(parser_, on_text);
  XML_SetStartDoctypeDeclHandler(parser_, on_doctype);
  XML_SetEntityDeclHandler(parser_, on_entity);
  // No external entity is ever fetched.
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() { XML_ParserFree(parser_); }

// The first reason is kept. Aborting makes XML_Parse report an error, and feed then finds error_
// already filled and leaves it alone.
void XmlStream::refuse(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  XML_StopParser(parser_, XML_FALSE);
}

void XmlStream::stop() {
  stopped_ = true;
  XML_StopParser(parser_, XML_FALSE);
}

bool XmlStream::feed(std::string_view chunk, bool last) {
  if (stopped_) return true;
  // expat takes the length as an int, so a larger chunk goes in pieces; `last` is passed only with
  // the final one.
  while (chunk.size() > INT_MAX / 2) {
    if (!feed(chunk.substr(0, INT_MAX / 2), false)) return false;
    chunk.remove_prefix(INT_MAX / 2);
  }
  if (XML_Parse(parser_, chunk.data(), static_cast<int>(chunk.size()), last) == XML_STATUS_ERROR) {
    // A stop also comes back from expat as an error, so it has to be recognised before a message
    // is made up.
    if (stopped_ && error_.empty()) return true;
    if (error_.empty())
      // expat's own text ("not well-formed (invalid token)") says nothing to a user.
      error_ = i18n::fill_placeholders(i18n::translate("XML illisible ligne {line} (fichier endommagé ou incomplet)"),
                                       {{"line", std::to_string(XML_GetCurrentLineNumber(parser_))}});
    return false;
  }
  return true;
}

namespace {
constexpr std::string_view markup_compatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";
}

bool XmlStream::enter(std::string_view name) {
  // Inside a passed-over element each start tag only deepens the count, and on_end undoes it: an
  // element with one child goes 1, 2, 1, 0.
  if (skipped_) return ++skipped_, false;
  if (own_.empty()) return true;
  const auto bar = name.rfind('|');
  if (bar == std::string_view::npos) return true;  // no namespace: as sloppy writers leave them
  const std::string_view uri = name.substr(0, bar), local = name.substr(bar + 1);
  for (std::string_view o : own_)
    if (uri.starts_with(o)) return true;
  // A reader that knows only the format takes an alternative's fallback, never its choices.
  if (uri == markup_compatibility && (local == "AlternateContent" || local == "Fallback")) return true;
  skipped_ = 1;
  return false;
}

void XmlStream::on_start(void* self, const XML_Char* name, const XML_Char** attrs) {
  auto* s = static_cast<XmlStream*>(self);
  if (!s->enter(name)) return;
  if (s->handlers_.start) s->handlers_.start(local_name(name), attrs);
}
void XmlStream::on_end(void* self, const XML_Char* name) {
  auto* s = static_cast<XmlStream*>(self);
  // The end tag that brings the count to 0 is that of the passed-over element itself, so it is not
  // delivered either.
  if (s->skipped_) return void(--s->skipped_);
  if (s->handlers_.end) s->handlers_.end(local_name(name));
}
void XmlStream::on_text(void* self, const XML_Char* text, int len) {
  auto* s = static_cast<XmlStream*>(self);
  if (s->skipped_) return;
  if (s->handlers_.text) s->handlers_.text(std::string_view(text, static_cast<std::size_t>(len)));
}
void XmlStream::on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlStream*>(self)->refuse(i18n::translate_owned("déclaration de type de document refusée"));
}
void XmlStream::on_entity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  static_cast<XmlStream*>(self)->refuse(i18n::translate_owned("déclaration d'entité refusée"));
}

}  // namespace ruvarivedo::lists

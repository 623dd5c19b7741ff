#pragma once
// A streaming XML reader over expat for the parts of office files. Element and attribute names
// arrive as their local names (the namespace is dropped, so "x:row" and "row" are alike). Given
// the format's own namespaces, elements of any other (the extensions later versions of a
// program add, such as Excel's "x15:workbookPr") are passed over with all they hold, so that a
// name they share with an element of the format never reads as it.
// Documents that declare a document type are refused: office files never need one, and entity
// definitions are how a hostile part would make a few bytes expand into gigabytes.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <expat.h>

namespace ruvarivedo::lists {

struct XmlHandlers {
  // Attributes as expat gives them: name, value, name, value ..., null-terminated.
  std::function<void(std::string_view name, const XML_Char** attrs)> start;
  std::function<void(std::string_view name)> end;
  std::function<void(std::string_view text)> text;
};

class XmlStream {
 public:
  // `own`: the beginnings of the namespace names that are the format's; empty, every element.
  explicit XmlStream(XmlHandlers handlers, std::vector<std::string_view> own = {});
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;
  // False on a malformed or refused document; error() tells why.
  bool feed(std::string_view chunk, bool last = false);
  // Ends the reading early from inside a handler (not an error).
  void stop();
  bool stopped() const { return stopped_; }
  const std::string& error() const { return error_; }

 private:
  static void on_start(void* self, const XML_Char* name, const XML_Char** attrs);
  static void on_end(void* self, const XML_Char* name);
  static void on_text(void* self, const XML_Char* s, int len);
  static void on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int);
  static void on_entity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                        const XML_Char*, const XML_Char*);
  void refuse(std::string why);
  // Whether an element (its expat name) is delivered; counts the depth of a passed-over one.
  bool enter(std::string_view name);

  XML_Parser parser_;
  XmlHandlers handlers_;
  std::string error_;
  bool stopped_ = false;
  std::vector<std::string_view> own_;
  int skipped_ = 0;  // depth inside a passed-over element
};

// The local part of an expat name ("uri|local" or "local").
std::string_view local_name(const XML_Char* name);
// The value of the attribute with this local name, or nullptr.
const XML_Char* attribute(const XML_Char** attrs, std::string_view local);

}  // namespace ruvarivedo::lists

// The page's types as the type writer declares them: a key is optional where the page may leave it
// out (arguments) or where the core may leave it out (replies), and a record the page both sends
// and receives has one type for each.
#include <gtest/gtest.h>

#include "campaign/commands/type_script.hpp"

namespace ruvarivedo::commands {
namespace {

struct Inner {
  std::string name;
  std::uint32_t size = 0;
};
constexpr auto describe(args::Of<Inner>) {
  return args::record("Inner", args::req("name", &Inner::name), args::def("size", &Inner::size));
}

struct Outer {
  Inner inner;
  std::optional<std::string> note;
  std::optional<std::string> hint;
  std::vector<std::string> tags;
};
constexpr auto describe(args::Of<Outer>) {
  return args::record("Outer", args::req("inner", &Outer::inner), args::opt("note", &Outer::note),
                      args::omit_when_none(args::def("hint", &Outer::hint)), args::def("tags", &Outer::tags));
}

// Only required keys: one form.
struct Plain {
  std::int64_t id = 0;
  std::optional<std::string> label;
};
constexpr auto describe(args::Of<Plain>) {
  return args::record("Plain", args::req("id", &Plain::id), args::req("label", &Plain::label));
}

// The writer's two runs, as tools/ts-types makes them: `use` reaches its types in both.
template <class Use>
std::string declared(Use use) {
  TypeScriptTypes first;
  use(first);
  TypeScriptTypes types(first.replied());
  use(types);
  return types.declarations();
}

TEST(TypeScriptForms, AKeyIsOptionalWhereItsSideMayLeaveItOut) {
  struct Case {
    const char* name;
    std::string (*use)(TypeScriptTypes&);
    std::string want;
  };
  const std::string reply_outer =
      "export type Outer = {\n  inner: Inner;\n  note: string | null;\n  hint?: string | null;\n  tags: Array<string>;\n};\n\n";
  const std::string args_outer =
      "export type Outer = {\n  inner: Inner;\n  note?: string | null;\n  hint?: string | null;\n  tags?: Array<string>;\n};\n\n";
  const std::string reply_inner = "export type Inner = {\n  name: string;\n  size: number;\n};\n\n";
  const std::string args_inner = "export type Inner = {\n  name: string;\n  size?: number;\n};\n\n";
  auto input = [](std::string text) {
    for (std::string name : {"Outer", "Inner"})
      for (std::size_t at = 0; (at = text.find(" " + name, at)) != std::string::npos; at += name.size() + 6)
        text.replace(at, name.size() + 1, " " + name + "Input");
    return text;
  };
  const Case cases[] = {
      {"only sent", [](TypeScriptTypes& t) { return t.ref<Outer>(); }, args_inner + args_outer},
      {"only received: every written key required, the one left out when empty optional",
       [](TypeScriptTypes& t) { return t.reply_ref<Outer>(); }, reply_inner + reply_outer},
      {"both: the sending form is <name>Input, down to the records it holds",
       [](TypeScriptTypes& t) { return t.ref<Outer>() + t.reply_ref<Outer>(); },
       reply_inner + input(args_inner) + reply_outer + input(args_outer)},
      {"both, with nothing to leave out: one type",
       [](TypeScriptTypes& t) { return t.ref<Plain>() + t.reply_ref<std::vector<Plain>>(); },
       "export type Plain = {\n  id: number;\n  label: string | null;\n};\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(declared(c.use), c.want) << c.name;

  TypeScriptTypes first;
  first.ref<Outer>();
  first.reply_ref<Outer>();
  TypeScriptTypes types(first.replied());
  EXPECT_EQ(types.ref<Outer>(), "OuterInput");
  EXPECT_EQ(types.reply_ref<std::optional<Outer>>(), "Outer | null");
}

}  // namespace
}  // namespace ruvarivedo::commands

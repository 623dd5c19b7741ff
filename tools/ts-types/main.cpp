// ruvarivedo-ts-types: writes the page's TypeScript types of every sub-command's and app command's
// arguments and reply from the catalogue, the app commands' table and the record tables the core
// reads with. Every reply is typed from the record its body answers: a sub-command or an app
// command that answers plain JSON stops the writer (doc_call, which answers its sub-command's, is
// typed by the table of sub-commands).
//   ruvarivedo-ts-types                 the file on standard output
//   ruvarivedo-ts-types --check FILE    exit 1 when FILE differs (the build's test of the committed file)
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_commands.hpp"
#include "base/record_codec.hpp"
#include "campaign/records/view_records.hpp"
#include "campaign/commands/sub_command.hpp"

namespace {

using namespace ruvarivedo::commands;

// Dies on a table that has fallen behind the core: the file must type every reply.
[[noreturn]] void stale(const std::string& what) {
  std::cerr << "ruvarivedo-ts-types: " << what << "\n";
  std::exit(1);
}

struct Tables {
  std::string sub_commands, names, app_commands;
};

// Every command's arguments and reply, declaring on the way what they reach.
Tables walk(TypeScriptTypes& types) {
  std::vector<const SubCommand*> entries;
  for (const auto& [name, entry] : catalogue().entries) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->name < b->name; });

  std::string table = "export interface SubCommands {\n";
  std::string names = "export const subCommandNames = [\n";
  for (const SubCommand* e : entries) {
    CommandTypes t = e->types(types);
    if (t.reply == "Reply") stale(std::string(e->name) + " answers plain JSON: give it a reply record");
    table += "  " + std::string(e->name) + ": { args: " + t.args + "; reply: " + t.reply + " };\n";
    names += "  '" + std::string(e->name) + "',\n";
  }
  table += "}\n";
  names += "] as const;\n";

  // The app commands other than doc_call.
  std::vector<const ruvarivedo::app::AppCommand*> app_entries;
  for (const auto& c : ruvarivedo::app::app_commands())
    if (c.name != "doc_call") app_entries.push_back(&c);
  std::sort(app_entries.begin(), app_entries.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::string app_table = "export interface AppCommands {\n";
  for (const auto* c : app_entries) {
    CommandTypes t = c->types(types);
    if (t.reply == "Reply") stale("the app command " + std::string(c->name) + " answers plain JSON: give it a reply record");
    app_table += "  " + std::string(c->name) + ": { args: " + t.args + "; reply: " + t.reply + " };\n";
  }
  app_table += "}\n";
  return {table, names, app_table};
}

// The values a record takes when the page leaves a key out, as the core reads it: the page fills a
// partial record from these, never from a second list of its own.
template <class Record>
std::string defaults(const std::string& name, const std::string& type) {
  return "export const " + name + ": Required<" + type + "> = " + ruvarivedo::write_value(Record{}).dump() + ";\n";
}

std::string generated() {
  // A first run learns which records the page receives; the second writes them in both forms.
  TypeScriptTypes first;
  walk(first);
  TypeScriptTypes types(first.replied());
  const Tables t = walk(types);

  return "// Written by tools/ts-types from the core's catalogue and record tables: do not edit.\n"
         "// After changing a record or registering a sub-command, run `make ts-types`.\n"
         "\n"
         "\n" +
         types.declarations() + defaults<ruvarivedo::records::Finder>("finderDefaults", "Finder") +
         defaults<ruvarivedo::records::ViewSpec>("viewSpecDefaults", "ViewSpec") + "\n" + t.sub_commands + "\n" +
         t.names + "\n" +
         "export type SubCommandName = (typeof subCommandNames)[number];\n"
         "\n" +
         t.app_commands + "\n" + "export type AppCommandName = keyof AppCommands;\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = generated();
  if (argc == 3 && std::string(argv[1]) == "--check") {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream committed;
    committed << in.rdbuf();
    if (committed.str() == text) return 0;
    std::cerr << argv[2] << " is out of date: run `make ts-types` and commit it.\n";
    return 1;
  }
  if (argc != 1) {
    std::cerr << "usage: ruvarivedo-ts-types [--check FILE]\n";
    return 2;
  }
  std::cout << text;
  return 0;
}

// ruvarivedo-ts-types: writes the page's TypeScript types of every sub-command's arguments and
// reply from the catalogue and the record tables the core reads with.
//   ruvarivedo-ts-types                 the file on standard output
//   ruvarivedo-ts-types --check FILE    exit 1 when FILE differs (the build's test of the committed file)
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "campaign/commands/doc_front.hpp"
#include "campaign/commands/sub_command.hpp"

namespace {

using namespace ruvarivedo::commands;

std::string generated() {
  TypeScriptTypes types;
  std::vector<const SubCommand*> entries;
  for (const auto& [name, entry] : catalogue().entries) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->name < b->name; });

  std::string table = "export interface SubCommands {\n";
  std::string names = "export const subCommandNames = [\n";
  for (const SubCommand* e : entries) {
    CommandTypes t = e->types(types);
    table += "  " + std::string(e->name) + ": { args: " + t.args + "; reply: " + t.reply + " };\n";
    names += "  '" + std::string(e->name) + "',\n";
  }
  // Answered by the front, not by a registered body.
  std::vector<std::pair<std::string_view, std::string>> polls;
  for (auto name : front_answered) {
    std::string reply = "Reply";
    if (name == "send_cancel") reply = "boolean";
    if (name == "send_progress") reply = types.ref<std::optional<ruvarivedo::records::SendProgress>>();
    polls.emplace_back(name, reply);
  }
  for (const auto& [name, reply] : polls) {
    table += "  " + std::string(name) + ": { args: null; reply: " + reply + " };\n";
    names += "  '" + std::string(name) + "',\n";
  }
  table += "}\n";
  names += "] as const;\n";

  return "// Written by tools/ts-types from the core's catalogue and record tables: do not edit.\n"
         "// After changing a record or registering a sub-command, run `make ts-types`.\n"
         "\n"
         "/** A reply the core builds itself rather than from a record. */\n"
         "// eslint-disable-next-line @typescript-eslint/no-explicit-any\n"
         "export type Reply = any;\n"
         "\n" +
         types.declarations() + table + "\n" + names + "\n" +
         "export type SubCommandName = (typeof subCommandNames)[number];\n";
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

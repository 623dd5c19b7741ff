#pragma once
// Editing the recipient rows from the grid, and undoing and redoing those edits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/row_args.hpp"

namespace ruvarivedo::bodies {

// {info, ids, index}
Result<json> row_add(const DocState& state);
Result<json> rows_insert(const DocState& state, const std::vector<records::RowIn>& rows,
                         const std::optional<std::string>& source);
Result<json> rows_duplicate(const DocState& state, const records::Target& target);

// The information alone.
Result<json> row_update(const DocState& state, std::int64_t id, const records::Field& field, const std::string& value);
Result<json> rows_delete(const DocState& state, const records::Target& target);
Result<json> rows_highlight(const DocState& state, const records::Target& target, std::optional<std::int64_t> code);

// {info, removed}
Result<json> rows_purge(const DocState& state, const std::string& state_name);
// {changed, info}
Result<json> rows_set_value(const DocState& state, const records::Target& target, std::int64_t column,
                            const std::optional<std::string>& value);
// A consent given to rows that had none is also recorded as a declaration by `by`.
Result<json> rows_set_consent(const DocState& state, const records::Target& target, std::optional<bool> value,
                              const std::string& by);
Result<json> rows_set_sent(const DocState& state, const records::Target& target, bool sent);
// {info, report}: with `apply` false only counts what would change.
Result<json> rows_replace(const DocState& state, const records::Target& target, const records::Replace& spec,
                          bool apply);
// The addresses (or "*@domain" patterns) of the target's valid rows, each once.
Result<json> rows_emails(const DocState& state, const records::Target& target, bool domains);

// `redo` replays the last undone step; any other name undoes. {info, label}
Result<json> undo_redo(const DocState& state, std::string_view name);

}  // namespace ruvarivedo::bodies

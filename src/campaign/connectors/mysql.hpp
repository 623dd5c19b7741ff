#pragma once
// A MySQL or MariaDB database read for an import: the tables and views of one database, or the
// rows of one table or one reading query, inside a read-only transaction that is always rolled
// back. Each call opens its own connection and closes it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/connectors/staged_table.hpp"
#include "campaign/records/connector_records.hpp"

namespace ruvarivedo::connectors {

// The server, database and account the import form names (no port: 3306).
using records::MysqlConnection;

struct MysqlTableEntry {
  std::string name;
  std::string kind;  // "table" or "vue"
};

std::expected<std::vector<MysqlTableEntry>, std::string> mysql_tables(const MysqlConnection& connection);

// What a stage reads: the statement sent and the table's label. Refuses, before any connection,
// a query that is not one reading statement or that could write or lock (INTO OUTFILE/DUMPFILE,
// FOR UPDATE, LOCK IN SHARE MODE, a comment the server would run).
struct MysqlReading {
  std::string statement;
  std::string label;
};
std::expected<MysqlReading, std::string> mysql_reading(std::optional<std::string_view> table,
                                                       std::optional<std::string_view> query);

// The column names of a result made unique: "!", "$", ".", "[", "]" removed, blanks named
// "Colonne N", clashes (ASCII case ignored) numbered "_2", "_3".
std::vector<std::string> mysql_column_names(const std::vector<std::string>& server_names);

// The {e} of a failed query, from the error's number and text: the server's text as it stands,
// in French where the client library speaks for itself (a file of this computer asked for) or
// where nothing was said (a statement that gives no result set, as SELECT … INTO @v).
std::string mysql_failure_reason(unsigned code, std::string_view text);

inline constexpr std::size_t mysql_max_rows = 1'000'000;

std::expected<StagedTable, std::string> mysql_stage(const MysqlConnection& connection, std::optional<std::string_view> table,
                                                    std::optional<std::string_view> query,
                                                    std::size_t max_rows = mysql_max_rows);

}  // namespace ruvarivedo::connectors

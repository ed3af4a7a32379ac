// Reading fields of a scenario's TOML tables with errors that name the
// field and the reason. Every section parser uses these, so that all
// scenario errors read alike: "save_state.display.width: expected ...".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace tools {

class ScenarioError : public std::runtime_error {
 public:
  ScenarioError(const std::string& field, const std::string& reason)
      : std::runtime_error(field + ": " + reason) {}
};

// "a.b" + "c" -> "a.b.c"
std::string FieldPath(std::string_view parent, std::string_view key);

// Rejects keys the section does not know, so that a typo is an error.
void RejectUnknownKeys(const toml::table& table, std::string_view path,
                       std::initializer_list<std::string_view> known);

const toml::table* OptionalTable(const toml::table& table, std::string_view key,
                                 std::string_view path);
// The array at `key`, or null when absent; anything else is an error.
const toml::array* OptionalArray(const toml::table& table, std::string_view key,
                                 std::string_view path);
std::optional<uint64_t> OptionalUnsigned(const toml::table& table, std::string_view key,
                                         std::string_view path, uint64_t max);
uint64_t Unsigned(const toml::table& table, std::string_view key, std::string_view path,
                  uint64_t max, uint64_t fallback);
bool Boolean(const toml::table& table, std::string_view key, std::string_view path,
             bool fallback);
std::optional<std::string> OptionalString(const toml::table& table, std::string_view key,
                                          std::string_view path);
// The type of a node in words, for error messages.
std::string_view TypeName(const toml::node& node);

}  // namespace tools

/*
 * Looks up a key in a TOML table, checks the type of its node and returns the value, or throws a
 * ScenarioError with the field's full path. An absent key is no error: the Optional functions
 * return null or nullopt, and Unsigned and Boolean return the caller's fallback. A key that is
 * present with the wrong type throws in all of them, so a fallback can't hide a mistake. FieldPath
 * and TypeName supply the wording of the errors.
 */
#include "tools/toml_fields.h"

#include <fmt/format.h>

namespace tools {

std::string FieldPath(std::string_view parent, std::string_view key) {
  // Keys of the top-level table have no parent, and the path must not begin with a dot.
  if (parent.empty()) return std::string(key);
  return fmt::format("{}.{}", parent, key);
}

std::string_view TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
  }
}

// Throws at the first key not in `known`, listing the accepted names. A field added to a section
// must be added to its list too, or scenarios that use it are refused.
void RejectUnknownKeys(const toml::table& table, std::string_view path,
                       std::initializer_list<std::string_view> known) {
  for (const auto& [key, node] : table) {
    bool found = false;
    for (std::string_view k : known) found = found || k == key.str();
    if (!found) {
      std::string names;
      for (std::string_view k : known) names += (names.empty() ? "" : ", ") + std::string(k);
      throw ScenarioError(FieldPath(path, key.str()),
                          fmt::format("unknown field (known here: {})", names));
    }
  }
}

const toml::table* OptionalTable(const toml::table& table, std::string_view key,
                                 std::string_view path) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return nullptr;
  if (!node->is_table()) {
    throw ScenarioError(FieldPath(path, key), fmt::format("expected a table, found {}", TypeName(*node)));
  }
  // The pointer refers into the parsed document, which keeps ownership and must outlive it.
  return node->as_table();
}

const toml::array* OptionalArray(const toml::table& table, std::string_view key,
                                 std::string_view path) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return nullptr;
  if (!node->is_array()) {
    throw ScenarioError(FieldPath(path, key), fmt::format("expected an array, found {}", TypeName(*node)));
  }
  return node->as_array();
}

std::optional<uint64_t> OptionalUnsigned(const toml::table& table, std::string_view key,
                                         std::string_view path, uint64_t max) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  // as_integer gives null for any other type, so 5.0 is refused as a floating-point number and not
  // rounded.
  const auto* integer = node->as_integer();
  if (integer == nullptr) {
    throw ScenarioError(FieldPath(path, key),
                        fmt::format("expected an integer from 0 to {:#x}, found {}", max, TypeName(*node)));
  }
  const int64_t v = integer->get();
  // TOML integers are signed, so the sign is tested before the cast: -1 would become 2^64 - 1 and
  // pass when max is UINT64_MAX.
  if (v < 0 || uint64_t(v) > max) {
    throw ScenarioError(FieldPath(path, key),
                        fmt::format("{} is out of range: expected 0 to {:#x}", v, max));
  }
  return uint64_t(v);
}

uint64_t Unsigned(const toml::table& table, std::string_view key, std::string_view path,
                  uint64_t max, uint64_t fallback) {
  // The fallback is returned as given, without a check against max.
  return OptionalUnsigned(table, key, path, max).value_or(fallback);
}

bool Boolean(const toml::table& table, std::string_view key, std::string_view path,
             bool fallback) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return fallback;
  // There is no conversion: 1 and "true" are errors, not true.
  if (const auto* b = node->as_boolean()) return b->get();
  throw ScenarioError(FieldPath(path, key), fmt::format("expected true or false, found {}", TypeName(*node)));
}

std::optional<std::string> OptionalString(const toml::table& table, std::string_view key,
                                          std::string_view path) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  // An empty string counts as present and is returned as such, distinct from nullopt.
  if (const auto* s = node->as_string()) return s->get();
  throw ScenarioError(FieldPath(path, key), fmt::format("expected a string, found {}", TypeName(*node)));
}

}  // namespace tools

// One parsed JSON value, read and changed by member paths such as "list[0].size", and the
// one routine through which the program reads every service field.
//
// Paths: member names joined by ".", array indices in brackets. A path may begin with "["
// (an index on the root); the empty path is the root itself; a member name may also be
// written in brackets and quotes (a['b c']). No operation throws: a path that does not
// evaluate gives the empty answer ("" / 0 / false / JsonType::Invalid), and a change that
// cannot be made (no parent, a value text that is not JSON) leaves the document unchanged.
//
// Parsing is strict JSON. Text nested deeper than 512 levels, or holding a number beyond the
// double range, is not read (Parse false). Numbers are written as a script engine prints
// them, except that integers keep every digit written (up to 21 digits).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvina {

enum class JsonType : int {
  Null = 0,  // null, or no value at that path
  Boolean = 1,
  Number = 2,
  Object = 4,
  Array = 5,
  String = 6,
  Invalid = -1  // anything else, or a path that cannot be evaluated
};

class JsonDocument {
 public:
  JsonDocument();  // the empty object
  ~JsonDocument();
  JsonDocument(JsonDocument&&) noexcept;
  JsonDocument& operator=(JsonDocument&&) noexcept;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  // True when the text parses to a value that is not null. A failed parse leaves Null.
  bool Parse(std::string_view text);
  std::string ToText() const;  // compact JSON

  // As JSON, an empty value stands for {}; otherwise the value is stored as a string exactly
  // as given (quotes and line breaks included). An index past the end of an array fills the
  // gap with nulls.
  void SetValue(std::string_view path, std::string_view value, bool asJson);
  void SetJson(std::string_view path, std::string_view json);
  void SetNumber(std::string_view path, double number);
  double GetNumber(std::string_view path) const;
  std::string GetJson(std::string_view path) const;
  // Not as JSON: a string without quotes, a number as printed, "true"/"false", an object or
  // array as compact JSON, null or nothing as "".
  std::string GetText(std::string_view path, bool asJson = false) const;
  JsonDocument GetDocument(std::string_view path) const;
  // Members of an object, elements of an array; 0 for anything else.
  int Count(std::string_view path = {}) const;
  void Push(std::string_view value, std::string_view arrayPath = {}, bool asJson = false);
  JsonDocument GetItem(int index, std::string_view arrayPath = {}) const;
  std::string GetItemText(int index, std::string_view arrayPath = {}, bool asJson = false) const;
  void SetRootItem(int index, std::string_view value, bool asJson);
  void RemoveRootItem(int index);
  // Removes the element named by the path's last index: "list[2]", "a[0].b[1]", "[3]".
  void RemoveAt(std::string_view pathWithIndex);
  void Reset(JsonType kind);
  void SetRoot(std::string_view value, bool asJson);
  bool Has(std::string_view path) const;
  // Replaces `out` with the member names in written order (indices "0", "1", ... for an
  // array) and returns how many.
  int Keys(std::vector<std::string>& out, std::string_view path = {}) const;
  JsonType TypeOf(std::string_view path = {}) const;
  void Clear();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads one field of a JSON text: a number as a JavaScript engine prints it (every digit of
// an integer up to 10^21; integers beyond 2^53 keep all their digits), "true"/"false", a
// string without its quotes, "" for null, a missing path, or a text that is not JSON.
std::string ReadJsonField(std::string_view json, std::string_view path);

}  // namespace corvina

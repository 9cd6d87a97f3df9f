#include "text/json_document.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "text/encoding.h"

namespace corvina {
namespace {

// Member order is kept as written, as a script engine enumerates members.
using Json = nlohmann::ordered_json;

// An integer literal too large for 64 bits is kept with all its digits: a binary value with
// this subtype holds the literal's text. Everything that reads numbers knows it.
constexpr std::uint8_t kBigIntegerSubtype = 0x6E;

// Deeper nesting than any service answer has; a deeper text is not read at all (walking it
// would need that much recursion).
constexpr size_t kMaxDepth = 512;

// Writes beyond the end of an array fill the gap with nulls, but not without bound.
constexpr size_t kMaxArrayGrowth = 1 << 16;

bool IsBigInteger(const Json& v) {
  return v.is_binary() && v.get_binary().has_subtype() &&
         v.get_binary().subtype() == kBigIntegerSubtype;
}

std::string BigIntegerText(const Json& v) {
  const auto& bytes = v.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

bool IsNumber(const Json& v) { return v.is_number() || IsBigInteger(v); }

// An integer literal of up to 21 digits (below 10^21), optionally negative.
bool IsPlainIntegerLiteral(const std::string& s) {
  const size_t digitsFrom = (!s.empty() && s[0] == '-') ? 1 : 0;
  const size_t digits = s.size() - digitsFrom;
  if (digits == 0 || digits > 21) return false;
  for (size_t i = digitsFrom; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Builds the document from parser events; refuses nesting deeper than kMaxDepth.
class DomBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit DomBuilder(Json& root) : root_(root) {}

  bool null() { return Place(Json(nullptr)) != nullptr; }
  bool boolean(bool v) { return Place(Json(v)) != nullptr; }
  bool number_integer(number_integer_t v) { return Place(Json(v)) != nullptr; }
  bool number_unsigned(number_unsigned_t v) { return Place(Json(v)) != nullptr; }
  bool number_float(number_float_t v, const string_t& literal) {
    if (IsPlainIntegerLiteral(literal)) {
      return Place(Json::binary(std::vector<std::uint8_t>(literal.begin(), literal.end()),
                                kBigIntegerSubtype)) != nullptr;
    }
    return Place(Json(v)) != nullptr;
  }
  bool string(string_t& v) { return Place(Json(std::move(v))) != nullptr; }
  bool binary(binary_t& v) { return Place(Json::binary(std::move(v))) != nullptr; }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  Json* Place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[key_];  // a repeated member name: the last one counts
    slot = std::move(v);
    return &slot;
  }
  bool Open(Json&& container) {
    if (stack_.size() >= kMaxDepth) return false;
    Json* placed = Place(std::move(container));
    stack_.push_back(placed);
    return true;
  }

  Json& root_;
  std::vector<Json*> stack_;
  std::string key_;
};

std::optional<Json> ParseJson(std::string_view text) {
  try {
    std::string repaired;
    if (!IsValidUtf8(text)) {
      repaired = ToValidUtf8(text);
      text = repaired;
    }
    Json root;
    DomBuilder builder(root);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    return root;
  } catch (...) {
    return std::nullopt;
  }
}

// --- Numbers as a script engine prints them -------------------------------------------------

std::string NumberText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  if (d == 0) return "0";
  std::string out;
  if (d < 0) {
    out = "-";
    d = -d;
  }
  // The shortest digits that read back as the same double, in the form d.ddde[+-]x.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exp10 = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;  // the value is 0.digits * 10^n
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<size_t>(n));
    out += '.';
    out += digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += (n - 1 >= 0) ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::string NumberText(const Json& v) {
  if (IsBigInteger(v)) return BigIntegerText(v);
  if (v.is_number_unsigned()) return std::to_string(v.get<Json::number_unsigned_t>());
  if (v.is_number_integer()) return std::to_string(v.get<Json::number_integer_t>());
  return NumberText(v.get<double>());
}

double NumberValue(const Json& v) {
  if (IsBigInteger(v)) return std::strtod(BigIntegerText(v).c_str(), nullptr);
  return v.get<double>();
}

// --- Serialising as the script library does: compact, numbers in script form ---------------

void AppendString(std::string& out, const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Iterative, so that a document of any depth is written without deep recursion.
std::string Serialize(const Json& root) {
  std::string out;
  struct Frame {
    const Json* container;
    size_t next;
  };
  std::vector<Frame> stack;
  auto writeValue = [&](const Json& v) {
    if (v.is_object()) {
      out += '{';
      stack.push_back({&v, 0});
    } else if (v.is_array()) {
      out += '[';
      stack.push_back({&v, 0});
    } else if (v.is_string()) {
      AppendString(out, v.get_ref<const std::string&>());
    } else if (v.is_boolean()) {
      out += v.get<bool>() ? "true" : "false";
    } else if (IsNumber(v)) {
      if (v.is_number_float() && !std::isfinite(v.get<double>())) {
        out += "null";
      } else {
        out += NumberText(v);
      }
    } else {
      out += "null";
    }
  };
  writeValue(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Json& c = *f.container;
    if (f.next >= c.size()) {
      out += c.is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out += ',';
    if (c.is_object()) {
      auto it = c.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(f.next));
      ++f.next;
      AppendString(out, it.key());
      out += ':';
      writeValue(it.value());  // may grow `stack`: `f` is not used after this
    } else {
      const Json& item = c[f.next];
      ++f.next;
      writeValue(item);
    }
  }
  return out;
}

// --- Paths ---------------------------------------------------------------------------------

struct Step {
  bool isIndex = false;
  std::string name;  // member name (also the text of an index, for objects)
  size_t index = 0;  // array index
  bool indexTooLarge = false;
};

// "list[0].size", "[2].name", "a['b c']"; empty: no steps. False when the text is no path.
bool ParsePath(std::string_view path, std::vector<Step>& steps) {
  steps.clear();
  size_t pos = 0;
  bool expectName = !path.empty() && path[0] != '[';
  while (pos < path.size()) {
    if (expectName) {
      const size_t end = path.find_first_of(".[]", pos);
      const std::string_view name =
          path.substr(pos, end == std::string_view::npos ? end : end - pos);
      if (name.empty()) return false;
      steps.push_back({false, std::string(name), 0, false});
      pos = end == std::string_view::npos ? path.size() : end;
    } else {
      if (path[pos] != '[') return false;
      const size_t close = path.find(']', pos);
      if (close == std::string_view::npos) return false;
      std::string_view inner = path.substr(pos + 1, close - pos - 1);
      Step step;
      if (inner.size() >= 2 && (inner.front() == '\'' || inner.front() == '"') &&
          inner.back() == inner.front()) {
        step.name.assign(inner.substr(1, inner.size() - 2));
      } else {
        if (inner.empty()) return false;
        for (char c : inner) {
          if (c < '0' || c > '9') return false;
        }
        step.isIndex = true;
        step.name.assign(inner);
        if (inner.size() > 15) {
          step.indexTooLarge = true;
        } else {
          step.index = static_cast<size_t>(std::stoull(std::string(inner)));
        }
      }
      steps.push_back(std::move(step));
      pos = close + 1;
    }
    if (pos >= path.size()) break;
    if (path[pos] == '.') {
      ++pos;
      if (pos >= path.size()) return false;
      expectName = true;
    } else if (path[pos] == '[') {
      expectName = false;
    } else {
      return false;
    }
  }
  return true;
}

// The outcome of reading a path: a value, nothing there (a missing member or element of an
// existing container), or a path that cannot be evaluated (its parent is missing or null).
struct Lookup {
  enum Kind { Found, Undefined, Error } kind = Error;
  const Json* value = nullptr;
};

// One step of member access, as the script language does it; nullptr when there is nothing.
template <typename J>
J* Child(J& v, const Step& s) {
  if (v.is_object()) {
    auto it = v.find(s.name);
    return it == v.end() ? nullptr : &*it;
  }
  if (v.is_array() && s.isIndex && !s.indexTooLarge && s.index < v.size()) return &v[s.index];
  return nullptr;
}

Lookup Resolve(const Json& root, std::string_view path) {
  std::vector<Step> steps;
  if (!ParsePath(path, steps)) return {};
  const Json* cur = &root;
  for (const Step& s : steps) {
    if (!cur || cur->is_null()) return {};  // member of undefined or null
    cur = Child(*cur, s);
  }
  if (!cur) return {Lookup::Undefined, nullptr};
  return {Lookup::Found, cur};
}

// Assigns `value` at `path` the way "E = value" does: the parent must exist; an array grows
// to take an index past its end. An empty path assigns the root. False: nothing changed.
bool Assign(Json& root, std::string_view path, Json value) {
  std::vector<Step> steps;
  if (!ParsePath(path, steps)) return false;
  if (steps.empty()) {
    root = std::move(value);
    return true;
  }
  Json* cur = &root;
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    if (cur->is_null()) return false;
    cur = Child(*cur, steps[i]);
    if (!cur) return false;
  }
  if (cur->is_null()) return false;
  const Step& last = steps.back();
  if (cur->is_object()) {
    (*cur)[last.name] = std::move(value);
    return true;
  }
  if (cur->is_array() && last.isIndex && !last.indexTooLarge &&
      last.index < cur->size() + kMaxArrayGrowth) {
    while (cur->size() <= last.index) cur->push_back(nullptr);
    (*cur)[last.index] = std::move(value);
    return true;
  }
  return false;
}

// Plain text of a value: a string as it is, a number in script form, other values as JSON;
// null and nothing give "".
std::string PlainText(const Lookup& l) {
  if (l.kind != Lookup::Found || l.value->is_null()) return {};
  const Json& v = *l.value;
  if (v.is_string()) return v.get<std::string>();
  if (IsNumber(v)) return NumberText(v);
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return Serialize(v);
}

std::string JsonText(const Lookup& l) {
  return l.kind == Lookup::Found ? Serialize(*l.value) : std::string();
}

std::string IndexPath(int index, std::string_view arrayPath) {
  std::string p(arrayPath);
  p += '[';
  p += std::to_string(index);
  p += ']';
  return p;
}

}  // namespace

struct JsonDocument::State {
  Json root = Json::object();

  // The value text of a setter: JSON when asked (an empty text counts as "{}" where the
  // setter says so), otherwise the text itself as a string.
  static std::optional<Json> ValueOf(std::string_view text, bool asJson, bool emptyIsObject) {
    if (!asJson) return Json(std::string(text));
    if (text.empty() && emptyIsObject) return Json::object();
    return ParseJson(text);
  }
};

JsonDocument::JsonDocument() : state_(std::make_unique<State>()) {}
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;

namespace {
// Every operation catches everything: a document never throws to its caller (memory
// exhaustion included), it leaves the document as it was or gives its empty answer.
template <typename F>
void Guarded(F&& change) noexcept {
  try {
    change();
  } catch (...) {
  }
}
}  // namespace

bool JsonDocument::Parse(std::string_view text) {
  if (!state_) state_ = std::make_unique<State>();
  std::optional<Json> parsed = ParseJson(text);
  state_->root = parsed ? std::move(*parsed) : Json(nullptr);
  return !state_->root.is_null();
}

std::string JsonDocument::ToText() const {
  if (!state_) return {};
  try {
    return Serialize(state_->root);
  } catch (...) {
    return {};
  }
}

void JsonDocument::SetValue(std::string_view path, std::string_view value, bool asJson) {
  if (!state_) state_ = std::make_unique<State>();
  Guarded([&] {
    if (auto v = State::ValueOf(value, asJson, true)) Assign(state_->root, path, std::move(*v));
  });
}

void JsonDocument::SetJson(std::string_view path, std::string_view json) {
  if (!state_) state_ = std::make_unique<State>();
  Guarded([&] {
    if (auto v = State::ValueOf(json, true, false)) Assign(state_->root, path, std::move(*v));
  });
}

void JsonDocument::SetNumber(std::string_view path, double number) {
  if (!state_) state_ = std::make_unique<State>();
  Guarded([&] { Assign(state_->root, path, Json(number)); });
}

double JsonDocument::GetNumber(std::string_view path) const {
  if (!state_) return 0;
  try {
    const Lookup l = Resolve(state_->root, path);
    if (l.kind != Lookup::Found) return 0;
    const Json& v = *l.value;
    if (IsNumber(v)) return NumberValue(v);
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
      // A string that is a number in full converts to it, as the script's value would.
      const std::string& s = v.get_ref<const std::string&>();
      char* end = nullptr;
      const double d = std::strtod(s.c_str(), &end);
      return (!s.empty() && end == s.c_str() + s.size() && std::isfinite(d)) ? d : 0;
    }
    return 0;
  } catch (...) {
    return 0;
  }
}

std::string JsonDocument::GetJson(std::string_view path) const {
  if (!state_) return {};
  try {
    return JsonText(Resolve(state_->root, path));
  } catch (...) {
    return {};
  }
}

std::string JsonDocument::GetText(std::string_view path, bool asJson) const {
  if (!state_) return {};
  try {
    const Lookup l = Resolve(state_->root, path);
    return asJson ? JsonText(l) : PlainText(l);
  } catch (...) {
    return {};
  }
}

JsonDocument JsonDocument::GetDocument(std::string_view path) const {
  JsonDocument doc;
  if (!state_) return doc;
  try {
    const Lookup l = Resolve(state_->root, path);
    // A copy, as if the value's JSON text were parsed: null and nothing give the null document.
    doc.state_->root = l.kind == Lookup::Found ? *l.value : Json(nullptr);
  } catch (...) {
    doc.state_->root = nullptr;
  }
  return doc;
}

int JsonDocument::Count(std::string_view path) const {
  if (!state_) return 0;
  try {
    const Lookup l = Resolve(state_->root, path);
    if (l.kind != Lookup::Found) return 0;
    const Json& v = *l.value;
    return v.is_object() || v.is_array() ? static_cast<int>(v.size()) : 0;
  } catch (...) {
    return 0;
  }
}

void JsonDocument::Push(std::string_view value, std::string_view arrayPath, bool asJson) {
  if (!state_) state_ = std::make_unique<State>();
  Guarded([&] {
    std::optional<Json> v = State::ValueOf(value, asJson, false);
    if (!v) return;
    Json& root = state_->root;
    const Lookup l = Resolve(root, arrayPath);
    if (l.kind == Lookup::Error) return;
    if (l.kind != Lookup::Found || !l.value->is_array()) {
      if (!Assign(root, arrayPath, Json::array())) return;
    }
    // The array is there now; find it for writing.
    std::vector<Step> steps;
    ParsePath(arrayPath, steps);
    Json* cur = &root;
    for (const Step& s : steps) {
      cur = Child(*cur, s);
      if (!cur) return;
    }
    if (cur->is_array()) cur->push_back(std::move(*v));
  });
}

JsonDocument JsonDocument::GetItem(int index, std::string_view arrayPath) const {
  if (index < 0) {
    JsonDocument doc;
    doc.state_->root = nullptr;
    return doc;
  }
  return GetDocument(IndexPath(index, arrayPath));
}

std::string JsonDocument::GetItemText(int index, std::string_view arrayPath, bool asJson) const {
  if (index < 0) return {};
  return GetText(IndexPath(index, arrayPath), asJson);
}

void JsonDocument::SetRootItem(int index, std::string_view value, bool asJson) {
  if (!state_) state_ = std::make_unique<State>();
  Guarded([&] {
    if (index < 0) return;
    if (auto v = State::ValueOf(value, asJson, false)) {
      Assign(state_->root, IndexPath(index, {}), std::move(*v));
    }
  });
}

void JsonDocument::RemoveRootItem(int index) {
  if (!state_) state_ = std::make_unique<State>();
  Guarded([&] {
    Json& root = state_->root;
    if (!root.is_array()) return;
    // As splice(index, 1): a negative index counts from the end.
    long long i = index;
    const auto size = static_cast<long long>(root.size());
    if (i < 0) i = std::max(0LL, size + i);
    if (i < size) root.erase(static_cast<size_t>(i));
  });
}

void JsonDocument::RemoveAt(std::string_view pathWithIndex) {
  if (!state_) state_ = std::make_unique<State>();
  Guarded([&] {
    // The last "[n]" names the element; what stands before it is the array.
    if (pathWithIndex.empty() || pathWithIndex.back() != ']') return;
    const size_t open = pathWithIndex.rfind('[');
    if (open == std::string_view::npos) return;
    const std::string_view arrayPath = pathWithIndex.substr(0, open);
    const std::string_view indexText =
        pathWithIndex.substr(open + 1, pathWithIndex.size() - open - 2);
    size_t index = 0;
    const auto res = std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
    if (indexText.empty() || res.ec != std::errc() ||
        res.ptr != indexText.data() + indexText.size()) {
      return;
    }
    std::vector<Step> steps;
    if (!ParsePath(arrayPath, steps)) return;
    Json* cur = &state_->root;
    for (const Step& s : steps) {
      cur = Child(*cur, s);
      if (!cur) return;
    }
    if (cur->is_array() && index < cur->size()) cur->erase(index);
  });
}

void JsonDocument::Reset(JsonType kind) {
  if (!state_) state_ = std::make_unique<State>();
  Guarded([&] {
    if (kind == JsonType::Null || kind == JsonType::Object) {
      state_->root = Json::object();
    } else if (kind == JsonType::Array) {
      state_->root = Json::array();
    }
  });
}

void JsonDocument::SetRoot(std::string_view value, bool asJson) {
  if (!state_) state_ = std::make_unique<State>();
  Guarded([&] {
    if (auto v = State::ValueOf(value, asJson, false)) state_->root = std::move(*v);
  });
}

bool JsonDocument::Has(std::string_view path) const {
  if (!state_) return false;
  try {
    const Lookup l = Resolve(state_->root, path);
    return l.kind == Lookup::Found && !l.value->is_null();
  } catch (...) {
    return false;
  }
}

int JsonDocument::Keys(std::vector<std::string>& out, std::string_view path) const {
  out.clear();
  if (!state_) return 0;
  try {
    const Lookup l = Resolve(state_->root, path);
    if (l.kind != Lookup::Found) return 0;
    const Json& v = *l.value;
    if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) out.push_back(it.key());
    } else if (v.is_array()) {
      for (size_t i = 0; i < v.size(); ++i) out.push_back(std::to_string(i));
    }
    return static_cast<int>(out.size());
  } catch (...) {
    out.clear();
    return 0;
  }
}

JsonType JsonDocument::TypeOf(std::string_view path) const {
  if (!state_) return JsonType::Invalid;
  try {
    const Lookup l = Resolve(state_->root, path);
    if (l.kind == Lookup::Error) return JsonType::Invalid;
    if (l.kind == Lookup::Undefined || l.value->is_null()) return JsonType::Null;
    const Json& v = *l.value;
    if (v.is_boolean()) return JsonType::Boolean;
    if (IsNumber(v)) return JsonType::Number;
    if (v.is_object()) return JsonType::Object;
    if (v.is_array()) return JsonType::Array;
    if (v.is_string()) return JsonType::String;
    return JsonType::Invalid;
  } catch (...) {
    return JsonType::Invalid;
  }
}

void JsonDocument::Clear() {
  if (!state_) state_ = std::make_unique<State>();
  Guarded([&] { state_->root = Json::object(); });
}

std::string ReadJsonField(std::string_view json, std::string_view path) {
  try {
    const std::optional<Json> root = ParseJson(json);
    if (!root || root->is_null()) return {};
    const Lookup l = Resolve(*root, path);
    if (l.kind != Lookup::Found) return {};
    const Json& v = *l.value;
    if (IsNumber(v)) {
      // A number that has no JSON form (it cannot come from a parse) reads as absent.
      if (v.is_number_float() && !std::isfinite(v.get<double>())) return {};
      return NumberText(v);
    }
    return PlainText(l);
  } catch (...) {
    return {};
  }
}

}  // namespace corvina

// libFuzzer entry for the JSON reader. The input's first line is a member path, the rest the
// JSON text: parsed, written back and parsed again, read by that path and by the paths the
// service readers use, and read once more through ReadJsonField.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "text/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corvina::JsonDocument;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = input.find('\n');
  const std::string_view path =
      lineEnd == std::string_view::npos ? std::string_view{} : input.substr(0, lineEnd);
  const std::string_view json =
      lineEnd == std::string_view::npos ? input : input.substr(lineEnd + 1);

  JsonDocument doc;
  const bool parsed = doc.Parse(json);
  const std::string text = doc.ToText();
  if (parsed) {
    // What the document writes it must read again, to the same text.
    JsonDocument again;
    CORVINA_FUZZ_CHECK(again.Parse(text));
    CORVINA_FUZZ_CHECK(again.ToText() == text);
  }
  static const std::vector<std::string_view> kPaths = {
      "",    "errno",    "list",       "list[0].fs_id", "list[0].path", "list[1].server_filename",
      "[0]", "a['b c']", "info.total", "shorturl"};
  for (const std::string_view p : kPaths) {
    doc.GetText(p);
    doc.GetText(p, true);
    doc.TypeOf(p);
    doc.Count(p);
  }
  doc.GetText(path);
  doc.GetNumber(path);
  doc.Has(path);
  std::vector<std::string> keys;
  doc.Keys(keys, path);
  const std::string field = corvina::ReadJsonField(json, path);
  if (!parsed) return 0;
  // The member read on its own and read from the parsed document agree for strings.
  if (doc.TypeOf(path) == corvina::JsonType::String) CORVINA_FUZZ_CHECK(field == doc.GetText(path));
  return 0;
}

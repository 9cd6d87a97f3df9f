// Text from the service as a window may show it: names and paths keep every character, but
// those that would act instead of showing (line breaks and other controls, the marks that
// reverse or isolate the direction of what follows) are replaced by something visible. For
// display only: the data, the cells and every file keep the text as it came.
#pragma once

#include <string>
#include <string_view>

namespace corvina {

// `text` with
//   - the controls U+0000-U+001F and U+007F as their pictures U+2400-U+241F and U+2421
//     ("a\nb" shows as "a␊b");
//   - the controls U+0080-U+009F, the line and paragraph separators U+2028 and U+2029, the
//     direction embeddings and overrides U+202A-U+202E and the isolates U+2066-U+2069 as
//     the six characters "\u" and four hexadecimal digits ("\u202E");
//   - every ill-formed UTF-8 sequence as U+FFFD;
// every other character unchanged. Text without any of these comes back as it is.
std::string VisibleText(std::string_view text);

}  // namespace corvina

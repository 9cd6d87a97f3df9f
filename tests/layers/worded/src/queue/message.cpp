// A core file that says something to the user: the check must refuse it, and let the
// comment above and the value below through.
const char* const kValue = "done";
const char* const kMessage = R"(分享完成)";

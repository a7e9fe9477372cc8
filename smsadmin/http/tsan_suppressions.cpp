// ThreadSanitizer builds only (added by cmake/TgExternal.cmake to every target
// that links cpp-httplib). Debian's cpp-httplib is not instrumented: the
// library's own lazily built tables (function-local statics) are set up
// behind a guard the sanitizer does not see, so its reads of them from
// another thread look like races. Calls made by the library itself are not
// checked; everything of ours it calls still is.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n";
}

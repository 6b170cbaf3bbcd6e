# Turns the process catalogue (INPUT) into a C++ source (OUTPUT) holding its
# exact bytes, so the program never reads it from disk.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Break the initialiser into lines of 16 bytes.
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from process_catalog.json at build time. Do not edit.
namespace lumivane::learning {
extern const char kProcessCatalogData[];
extern const unsigned long kProcessCatalogSize;  // NOLINT(runtime/int)
const char kProcessCatalogData[] = {
${bytes}'\\0'};
const unsigned long kProcessCatalogSize = ${size};  // NOLINT(runtime/int)
}  // namespace lumivane::learning
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)

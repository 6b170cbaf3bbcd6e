# Writes a C++ source holding every file of the built dashboard.
#   cmake -DDIST_DIR=<dashboard/dist> -DOUTPUT=<file.cpp> -P embed_assets.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DIST_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "embed_assets: DIST_DIR and OUTPUT are required")
endif()
if(NOT EXISTS "${DIST_DIR}/index.html")
  message(FATAL_ERROR "embed_assets: ${DIST_DIR}/index.html not found; build the dashboard first (scripts/build-dashboard.sh)")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIST_DIR}" "${DIST_DIR}/*")
list(SORT files)

function(mime_of path out)
  get_filename_component(ext "${path}" LAST_EXT)
  string(TOLOWER "${ext}" ext)
  set(types
    ".html=text/html" ".htm=text/html" ".js=text/javascript" ".mjs=text/javascript"
    ".css=text/css" ".svg=image/svg+xml" ".png=image/png" ".jpg=image/jpeg"
    ".jpeg=image/jpeg" ".gif=image/gif" ".webp=image/webp" ".ico=image/x-icon"
    ".json=application/json" ".map=application/json" ".txt=text/plain"
    ".woff=font/woff" ".woff2=font/woff2" ".ttf=font/ttf" ".wasm=application/wasm")
  set(result "application/octet-stream")
  foreach(entry IN LISTS types)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 e)
    list(GET pair 1 m)
    if(ext STREQUAL e)
      set(result "${m}")
      break()
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# 32 bytes per line of the generated arrays.
set(line_pattern "")
foreach(i RANGE 1 32)
  string(APPEND line_pattern "[0-9a-f][0-9a-f]")
endforeach()

set(arrays "")
set(table "")
set(index 0)
foreach(file IN LISTS files)
  if(NOT file MATCHES "^[A-Za-z0-9._/@+~-]+$")
    message(FATAL_ERROR "embed_assets: unexpected file name in the dashboard build: ${file}")
  endif()
  file(READ "${DIST_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  if(size EQUAL 0)
    set(bytes "'\\0'")
  else()
    string(REGEX REPLACE "(${line_pattern})" "\\1\n    " hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  endif()
  mime_of("${file}" mime)
  string(APPEND arrays "// ${file}\nconstexpr char kData${index}[] = {\n    ${bytes}};\n\n")
  string(APPEND table "    {\"/${file}\", \"${mime}\", std::string_view(kData${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from the built dashboard by embed_assets.cmake. Do not edit.
#include <cstddef>
#include <string_view>

#include \"assets/embedded_assets.h\"

namespace lumivane::assets::internal {

extern const Asset kAssets[];
extern const std::size_t kAssetCount;

namespace {

${arrays}}  // namespace

const Asset kAssets[] = {
${table}};
const std::size_t kAssetCount = sizeof(kAssets) / sizeof(kAssets[0]);

}  // namespace lumivane::assets::internal
")

file(WRITE "${OUTPUT}" "${content}")

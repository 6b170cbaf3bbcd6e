# Writes a C++ source holding the morning prompt's texts, one JSON file per
# language, keyed by the file's name ("en-US.json" → "en-US").
#   cmake -DTEXTS_DIR=<folder> -DOUTPUT=<file.cpp> -P embed_morning_texts.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT TEXTS_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "embed_morning_texts: TEXTS_DIR and OUTPUT are required")
endif()

file(GLOB files LIST_DIRECTORIES false "${TEXTS_DIR}/*.json")
list(SORT files)

set(body "")
set(table "")
set(index 0)
foreach(path IN LISTS files)
  get_filename_component(locale "${path}" NAME_WE)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kText${index}[] = {${bytes}0x00};\n")
  string(APPEND table "      {\"${locale}\", std::string_view(reinterpret_cast<const char*>(kText${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from the morning texts; do not edit.
#include \"engine/morning_content.h\"

namespace lumivane::engine {
namespace {
${body}}  // namespace

const std::map<std::string, std::string_view>& EmbeddedMorningTexts() {
  static const std::map<std::string, std::string_view> texts = {
${table}  };
  return texts;
}

}  // namespace lumivane::engine
")

# Rewrite only on change so dependants do not rebuild needlessly.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")

# Writes a C++ source that embeds every file under ASSET_DIR with the assembler's .incbin, so large
# files cost no conversion. Each file's hash is written beside it: the compiler cache sees only the
# source text, and must notice when a file changes under the same name.
#   cmake -DASSET_DIR=... -DOUTPUT=... [-DFUNCTION=name] -P embed_files.cmake
# FUNCTION names the accessor (default embedded_files), so one program can embed several folders.
if(NOT FUNCTION)
  set(FUNCTION embedded_files)
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${ASSET_DIR}" "${ASSET_DIR}/*")
list(SORT files)

set(asm "")
set(decls "")
set(table "")
set(index 0)
foreach(name IN LISTS files)
  if(name MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "cannot embed a file whose name holds a quote or backslash: ${name}")
  endif()
  file(SHA256 "${ASSET_DIR}/${name}" hash)
  set(symbol "tavrolin_${FUNCTION}_${index}")
  string(APPEND asm "    \".balign 16\\n\"\n    \"${symbol}:\\n\"\n    \".incbin \\\"${ASSET_DIR}/${name}\\\"\\n\"  // sha256 ${hash}\n    \"${symbol}_end:\\n\"\n")
  string(APPEND decls "extern \"C\" const char ${symbol}[];\nextern \"C\" const char ${symbol}_end[];\n")
  string(APPEND table "    {\"${name}\", {${symbol}, static_cast<std::size_t>(${symbol}_end - ${symbol})}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from ${ASSET_DIR}; do not edit.\n#include <array>\n#include <cstddef>\n#include \"faces/assets/embedded_assets.hpp\"\n\n")
string(APPEND content "asm(\".pushsection .rodata\\n\"\n${asm}    \".popsection\\n\");\n\n${decls}\n")
string(APPEND content "namespace tavrolin::app::shell {\nnamespace {\nconst std::array<EmbeddedFile, ${index}> FILES{{\n${table}}};\n}  // namespace\n\n")
string(APPEND content "std::span<const EmbeddedFile> ${FUNCTION}() { return FILES; }\n\n}  // namespace tavrolin::app::shell\n")

if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")

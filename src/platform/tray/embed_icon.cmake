# Turns the tray icon PNG into a C++ source: cmake -DIN=... -DOUT=... -P
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}" "// Generated from lumivane-tray.png.\nnamespace lumivane::platform {\nextern const unsigned char kTrayIconPng[] = {${bytes}};\nextern const unsigned kTrayIconPngSize = ${size};\n}\n")

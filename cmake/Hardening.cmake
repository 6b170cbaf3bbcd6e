# Hardening of everything we compile and link, the way Debian builds its
# packages: position-independent executables, a stack protector, fortified
# libc calls (they need optimisation, so not in Debug builds) and a
# relocation table made read-only once resolved at start-up (full RELRO).
# Left out of the sanitizer and fuzzing builds, whose instrumentation checks
# memory there.
option(LUMIVANE_HARDEN "Build hardened programs (PIE, stack protector, fortify, full RELRO)" ON)
if(LUMIVANE_HARDEN AND NOT LUMIVANE_SANITIZE AND NOT LUMIVANE_FUZZ)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# Our own targets build with these warnings, as errors unless
# -DLUMIVANE_WERROR=OFF (for trying a newer compiler before its new warnings
# are fixed).
option(LUMIVANE_WERROR "Treat warnings on our own targets as errors" ON)

function(lumivane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(LUMIVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

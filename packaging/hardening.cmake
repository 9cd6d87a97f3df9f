# Hardening of everything linked into the program, as Debian builds its own packages:
# fortified libc calls (they need optimisation, and sanitizers bring checks of their own),
# stack protector, relocations read-only and bound at start, position-independent
# executables.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
if(NOT CORVINA_SANITIZE)
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>"
                      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
endif()
add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro LINKER:-z,now)

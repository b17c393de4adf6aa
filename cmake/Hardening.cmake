# The Release program reads untrusted media, JSON and model files: it is built
# with Debian's standard hardening (stack protector, fortified libc calls,
# control-flow protection, PIE, read-only relocations bound at start-up, and
# printf-style calls whose only argument is a format that is no literal refused).
# A sanitizer build leaves it out; fortified calls would hide what ASan finds.
option(MIRVEL_HARDENING "Build Release with Debian's hardening flags" ON)
if(MIRVEL_HARDENING AND NOT MIRVEL_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Release")
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -fcf-protection -Wformat -Werror=format-security)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_link_options(LINKER:-z,relro,-z,now)
endif()

# Every target of ours builds with the same warnings; the test build turns them into errors.
option(MIRVEL_WERROR "Treat warnings as errors" OFF)
add_library(mirvel_warnings INTERFACE)
target_compile_options(mirvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wimplicit-fallthrough -Wformat=2 -Wnull-dereference)
if(MIRVEL_WERROR)
  target_compile_options(mirvel_warnings INTERFACE -Werror)
endif()

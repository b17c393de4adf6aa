# A build for hunting memory and undefined-behaviour faults: every target, ours
# and the tests', is compiled and linked with AddressSanitizer and
# UndefinedBehaviorSanitizer, and any finding stops the program.
option(MIRVEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(MIRVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Run by CPack after it packs. A .deb is an ar archive whose three members
# (debian-binary, control.tar.gz, data.tar.gz) carry the modes their files had
# in the packing folder, which follow the builder's umask: under `umask 077` the
# same commit would give other bytes. Each member gets 0644, as under the usual
# umask. An ar member's header is 60 bytes of text, its mode the 8 at 40 and its
# size the 10 at 48; each member starts at an even offset.
set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
file(WRITE "${mode_file}" "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${package}" end)
  set(member 8)  # past "!<arch>\n"
  while(member LESS end)
    math(EXPR size_at "${member} + 48")
    file(READ "${package}" size OFFSET ${size_at} LIMIT 10)
    string(STRIP "${size}" size)
    math(EXPR mode_at "${member} + 40")
    execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_at} conv=notrunc status=none
      INPUT_FILE "${mode_file}" COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR member "${member} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()

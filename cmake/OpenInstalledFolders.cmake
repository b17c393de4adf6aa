# Run by `cmake --install` after every file is in place. Each folder it made
# follows the installer's umask, so under `umask 077` a `sudo cmake --install`
# would leave e.g. share/applications unreadable to every user but root. Every
# folder on the way to an installed file, below the install's own root (the
# DESTDIR when one is given, else the prefix), gets read and search for group
# and others, as the package has them; no other bit of a folder that was
# already there changes.
set(destdir "$ENV{DESTDIR}")
if(destdir STREQUAL "")
  set(root "${CMAKE_INSTALL_PREFIX}")
else()
  set(root "${destdir}")
endif()
cmake_path(ABSOLUTE_PATH root NORMALIZE)
set(folders "")
# The manifest names the files without the DESTDIR.
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  cmake_path(GET file PARENT_PATH folder)
  set(folder "${destdir}${folder}")
  cmake_path(ABSOLUTE_PATH folder NORMALIZE)
  cmake_path(IS_PREFIX root "${folder}" NORMALIZE inside)
  while(inside AND NOT folder STREQUAL root)
    list(APPEND folders "${folder}")
    cmake_path(GET folder PARENT_PATH folder)
    cmake_path(IS_PREFIX root "${folder}" NORMALIZE inside)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
if(folders)
  execute_process(COMMAND chmod go+rx ${folders} COMMAND_ERROR_IS_FATAL ANY)
endif()

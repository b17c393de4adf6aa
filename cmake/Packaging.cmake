# `cpack -G DEB` in a build folder makes mirvel_<version>_<arch>.deb from the
# install rules. The libraries the program links come from dpkg-shlibdeps; what
# it needs without linking it is named here.
include(GNUInstallDirs)
set(CPACK_PACKAGE_NAME mirvel)
set(CPACK_PACKAGE_VENDOR "${MIRVEL_MAKER_NAME}")
# Every commit builds a newer version, so apt replaces an older build.
set(CPACK_PACKAGE_VERSION "${MIRVEL_PACKAGE_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop meeting recorder with transcripts, notes and chat")
# Wrapped, as Debian's description lines must stay short.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Mirvel records meetings (system sound, microphone and optionally one"
  "display), transcribes them with Whisper models or OpenAI, tells the speakers"
  "apart, writes notes with Anthropic, OpenAI or a local Qwen3 model, answers"
  "questions in a chat and exports TXT, Markdown, RTF or DOCX.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY mirvel)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian wants a maintainer who can be written to. A build without a support
# address says a placeholder that can never receive mail (see the README).
if(MIRVEL_SUPPORT_EMAIL)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MIRVEL_MAKER_NAME} <${MIRVEL_SUPPORT_EMAIL}>")
else()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MIRVEL_MAKER_NAME} <packages@mirvel.invalid>")
endif()
if(MIRVEL_WEBSITE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MIRVEL_WEBSITE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as plugins or reached over the network, so dpkg-shlibdeps cannot see
# them: the SVG icon engine, and the authorities HTTPS to the model hub and the
# cloud services checks against.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, ca-certificates")
# Sound server, secret store, Wayland windows and screen sharing, and the
# desktop's icon and file-manager services; each has a fallback, so they are
# recommended, not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "pipewire-pulse | pulseaudio, gnome-keyring | kwalletmanager | keepassxc, qt6-wayland, xdg-desktop-portal, xdg-utils, hicolor-icon-theme")
# Meeting detection reads the desktop's calendars through it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "evolution-data-server")
# Modes as Debian ships them, whatever the builder's umask: in the package, and
# in the folders `cmake --install` makes (its files get 0644 or 0755 anyway),
# and in the archive's own members, so that its bytes do not depend on it either.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/NormaliseModes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/NormaliseMemberModes.cmake)

# Debian's documents of the package: its copyright, in the machine-readable
# format, and its changelog, compressed as policy wants (gzip -9n: no name, no time).
set(MIRVEL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/mirvel)
string(SUBSTRING "${MIRVEL_BUILD_DATE}" 0 4 MIRVEL_BUILD_YEAR)
if(MIRVEL_LICENSE STREQUAL "GPL-3.0-or-later")
  set(MIRVEL_LICENSE_TEXT [[
 This program is free software: you can redistribute it and/or modify it
 under the terms of the GNU General Public License as published by the Free
 Software Foundation, either version 3 of the License, or (at your option)
 any later version.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in "/usr/share/common-licenses/GPL-3".]])
else()
  set(MIRVEL_LICENSE_TEXT " The licence's text: https://spdx.org/licenses/${MIRVEL_LICENSE}.html")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/debian/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${MIRVEL_DOC_DIR})
# After every other install rule: it opens the folders they made.
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/OpenInstalledFolders.cmake)

include(CPack)

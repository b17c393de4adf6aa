# `cpack -G DEB` in a build folder makes mirvel_<version>_<arch>.deb from the
# install rules. The libraries the program links come from dpkg-shlibdeps; what
# it needs without linking it is recommended by name.
set(CPACK_PACKAGE_NAME mirvel)
set(CPACK_PACKAGE_VENDOR "${MIRVEL_MAKER_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop meeting recorder with transcripts, notes and chat")
set(CPACK_PACKAGE_DESCRIPTION
  "Mirvel records meetings (system sound, microphone and optionally one display), transcribes them with Whisper models or OpenAI, tells the speakers apart, writes notes with Anthropic, OpenAI or a local Qwen3 model, answers questions in a chat and exports TXT, Markdown, RTF or DOCX.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY mirvel)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(MIRVEL_SUPPORT_EMAIL)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MIRVEL_MAKER_NAME} <${MIRVEL_SUPPORT_EMAIL}>")
else()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MIRVEL_MAKER_NAME}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as plugins, so dpkg-shlibdeps cannot see them: the SVG icon engine.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Sound server, secret store, Wayland windows and the desktop's icon and file-manager
# services; each has a fallback, so they are recommended, not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "pipewire-pulse | pulseaudio, gnome-keyring | kwalletmanager | keepassxc, qt6-wayland, xdg-utils, hicolor-icon-theme")
include(CPack)

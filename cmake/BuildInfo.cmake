# Who makes this build: shown in the About dialog. An empty value leaves its line out.
set(MIRVEL_MAKER_NAME "Mirvel" CACHE STRING "Maker's name shown in About")
set(MIRVEL_SUPPORT_EMAIL "" CACHE STRING "Support e-mail address shown in About")
set(MIRVEL_WEBSITE "" CACHE STRING "Website shown in About")
set(MIRVEL_UPDATE_FEED "" CACHE STRING "Default address of the update feed; empty disables update checks")
# Under which licence the maker publishes Mirvel (an SPDX name). The Debian builds
# of FFmpeg, x265 and FFTW that it links are GPL-2+ and that of mpv GPL-3+, so the
# program as built is GPL version 3 or later too.
set(MIRVEL_LICENSE "GPL-3.0-or-later" CACHE STRING "Mirvel's licence, as an SPDX name")

# The build's version and date come from the commit it is built from; a new
# commit configures again, so the program, its metainfo and its package agree.
include(${CMAKE_CURRENT_LIST_DIR}/BuildVersion.cmake)
mirvel_build_version(${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MIRVEL_GIT_FILES})

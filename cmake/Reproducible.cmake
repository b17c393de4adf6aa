# Two builds of one commit give the same bytes, as Debian asks of its packages:
# every time a build embeds is the commit's (MIRVEL_BUILD_EPOCH, from
# BuildVersion.cmake), and a Release build keeps no path of the folder it was
# built in.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
endif()

# Qt's resource compiler stamps each embedded file with its modification time,
# which is when it was checked out, unless SOURCE_DATE_EPOCH names another.
# Called in a folder, it gives the custom commands there and in the folders
# below it (where qt_add_resources puts the resource compiler) the commit's time.
function(mirvel_resources_at_commit_time)
  set_property(DIRECTORY PROPERTY RULE_LAUNCH_CUSTOM "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${MIRVEL_BUILD_EPOCH}")
endfunction()

# cpack's Debian generator stamps the package's members and files with the time
# in SOURCE_DATE_EPOCH, else with the time it runs.
set(CPACK_MIRVEL_BUILD_EPOCH ${MIRVEL_BUILD_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/CommitTime.cmake)

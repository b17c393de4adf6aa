# The build's version: the project version, then "+git", the commit's date and
# time (UTC, to the second) and its short hash, e.g. 1.0.0+git20261217020300.d3ebe8e.
# Every commit gets a version that sorts after its predecessors', so a package of
# a newer build replaces an older one. Without git the date is the build's own
# time (or SOURCE_DATE_EPOCH) and the hash reads "nogit": such builds still sort
# by date among the others.
#
# mirvel_build_version(SOURCE_DIR BASE_VERSION) sets, in the caller's scope:
#   MIRVEL_BUILD_ID         the part after "+" (About's build text)
#   MIRVEL_PACKAGE_VERSION  BASE_VERSION+MIRVEL_BUILD_ID
#   MIRVEL_BUILD_DATE       the date alone, YYYY-MM-DD (metainfo release)
#   MIRVEL_BUILD_DATE_RFC2822  the date and time as the Debian changelog writes it
#   MIRVEL_BUILD_EPOCH      the same time in seconds since 1970 (SOURCE_DATE_EPOCH's form)
#   MIRVEL_GIT_FILES        the git files whose change means a new commit (for reconfiguring)
#
# Run alone it prints the version: cmake -DSOURCE_DIR=… -DBASE_VERSION=… -P BuildVersion.cmake
function(mirvel_build_version source_dir base_version)
  find_program(MIRVEL_GIT git)
  set(hash nogit)
  set(git_files "")
  if(MIRVEL_GIT)
    execute_process(COMMAND ${MIRVEL_GIT} -C ${source_dir} log -1 --format=%ct%n%h
      RESULT_VARIABLE failed OUTPUT_VARIABLE commit ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed AND commit MATCHES "^([0-9]+)\n([0-9a-f]+)$")
      set(epoch ${CMAKE_MATCH_1})
      set(hash ${CMAKE_MATCH_2})
      # HEAD moves on checkout; its reflog grows with every commit, amend and reset.
      foreach(name HEAD logs/HEAD)
        execute_process(COMMAND ${MIRVEL_GIT} -C ${source_dir} rev-parse --path-format=absolute --git-path ${name}
          OUTPUT_VARIABLE path ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(EXISTS "${path}")
          list(APPEND git_files "${path}")
        endif()
      endforeach()
    endif()
  endif()
  # string(TIMESTAMP) reads the time from SOURCE_DATE_EPOCH when it is set.
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(DEFINED epoch)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
  string(TIMESTAMP stamp "%Y%m%d%H%M%S" UTC)
  string(TIMESTAMP day "%Y-%m-%d" UTC)
  string(TIMESTAMP rfc2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
  string(TIMESTAMP seconds "%s" UTC)
  if(saved_epoch STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
  else()
    set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
  endif()

  set(MIRVEL_BUILD_ID "git${stamp}.${hash}" PARENT_SCOPE)
  set(MIRVEL_PACKAGE_VERSION "${base_version}+git${stamp}.${hash}" PARENT_SCOPE)
  set(MIRVEL_BUILD_DATE "${day}" PARENT_SCOPE)
  set(MIRVEL_BUILD_DATE_RFC2822 "${rfc2822}" PARENT_SCOPE)
  set(MIRVEL_BUILD_EPOCH "${seconds}" PARENT_SCOPE)
  set(MIRVEL_GIT_FILES "${git_files}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  mirvel_build_version("${SOURCE_DIR}" "${BASE_VERSION}")
  message("${MIRVEL_PACKAGE_VERSION}")
endif()

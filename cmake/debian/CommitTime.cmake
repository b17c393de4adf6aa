# Read by cpack before it packs: the package's times are the commit's.
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_MIRVEL_BUILD_EPOCH}")

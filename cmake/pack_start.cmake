# CPack's project config, read at each generator's start: the environment
# that the generator and the hooks run in.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_PIDRECORD_EPOCH})
# The ZIP's and the MSI's times are local times: the epoch's in UTC.
set(ENV{TZ} UTC)

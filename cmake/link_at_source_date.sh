#!/bin/sh
# Runs a link command with SOURCE_DATE_EPOCH set from the file that
# cmake/write_build_info.cmake keeps, so that MinGW's ld stamps the .exe
# with the commit's time instead of the moment of linking, however the
# build was started. An empty file leaves the environment as it is.
# usage: link_at_source_date.sh EPOCH-FILE LINK-COMMAND...
epoch=$(cat "$1")
shift
if [ -n "$epoch" ]; then
  SOURCE_DATE_EPOCH=$epoch
  export SOURCE_DATE_EPOCH
fi
exec "$@"

#!/bin/sh
# Stands in for the service manager in tests: records how the helper ran it, in the folder the test
# started the helper in, and exits with the status the test left there (0 when none).
printf '%s\n' "$@" > arguments
env > environment
status=0
[ -f exit-status ] && status=$(cat exit-status)
exit "$status"

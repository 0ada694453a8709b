#!/bin/sh
# Runs a command in the network namespace it was started in (unshare --net), with that namespace's
# loopback up: the test's local service, desktop and program then have 127.0.0.1 to themselves.
set -e
PATH="$PATH:/usr/sbin:/sbin"  # ip, also where the caller's path leaves out the system folders
ip link set lo up
exec "$@"

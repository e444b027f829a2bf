#!/bin/sh
# Runs a command and returns only once it has ended and so has every process
# it left running to carry on for it: a self-update's hand-off script, the
# Installer, the relaunched program. What the caller holds for the command
# (the demo's session bus and keyring, the stand-in service) thereby
# outlives the hand-off. The successors are known by a mark in their
# environment, which every process started from the command inherits.
#   with-successors.sh <program> [arguments...]
set -u

mark="KVL_RUN_MARK=$$-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"

env "$mark" "$@"
status=$?

# grep -z reads each environment entry as a line of its own; environments
# of other users' processes cannot be read and do not matter.
while grep -qszxF "$mark" /proc/[0-9]*/environ; do
    sleep 1
done

exit "$status"

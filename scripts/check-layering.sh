#!/usr/bin/env bash
# The layering check (scripts/check-layering.py): include graph, adapters, system calls.
exec python3 "$(dirname "$0")/check-layering.py" "$@"

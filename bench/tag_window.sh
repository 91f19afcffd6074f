#!/usr/bin/env bash
# How long a run holds the billing database's lock around its tag's reservation (the longest
# another run's check waits for it), against a throwaway PostgreSQL on this machine. Run after
# scripts/build.sh:
#   bench/tag_window.sh [ROUNDS]
set -euo pipefail
rounds="${1:-1000}"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d /tmp/quorvel-bench.XXXXXX)"
chmod 755 "$work"
. "$root/scripts/test-postgres.sh"
trap 'stop_test_postgres "$work/postgres"; rm -rf "$work"' EXIT
start_test_postgres "$work/postgres"
create_billing_databases quorvel quorvel-bench quorvel_template quorvel_billing "$root"
QUORVEL_BENCH_PASSWORD=quorvel-bench "$root/build/bench/bench_tag_window" \
    "postgresql://127.0.0.1:$PG_PORT/quorvel_billing" quorvel "$rounds"

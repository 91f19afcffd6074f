#!/usr/bin/env bash
# The headless import over synthetic bills, against throwaway PostgreSQL servers, in one run:
# every mode in turn within each round, ROUNDS rounds, then the median and range of each.
#
#   conditions  loopback; through bench/delay_proxy at each of DELAYS ms of added round trip;
#               a server with fsync and synchronous_commit on (what production runs)
#   modes       import      the import run (pipelined on PostgreSQL)
#               per-record  the same run sending one statement at a time
#               qpsql       the statements alone through Qt's QPSQL, as the program sent them
#                           before it spoke libpq itself (only the sending is timed)
#               odbc        the import run through psqlODBC: records in batches of 256, each
#                           batch's inserts as one array of parameter sets
#               odbc-single the import run through psqlODBC, one statement at a time (the loop
#                           that ODBC ran before batches)
#               MODE-nN     MODE with registros_por_transacao N (records committed together)
#               limit       mdb-export piped into COPY, then the final rows made in one insert
#               window      the import run through quorvel5's own window on a private Xvfb
#                           server (bench_window_run), against the headless import
#
# The modes that wait for every answer run over SLOW_ROWS records (fewer still through the
# proxy, DELAYED_ROWS): their rate does not depend on the size of the file. Prints records per
# second, each mode's ratio to the limit and to the per-record loop, and the peak memory.
# Run after scripts/build.sh:
#   bench/import_run.sh                      the full matrix (ROWS="200000 1000000", ROUNDS=3)
#   ROWS=200000 ROUNDS=1 bench/import_run.sh a reduced one
#   MODES="odbc import-n1000" ...            only those modes, under every condition
#   ODBC_BATCH_SIZE=256 ...                  psqlODBC's BatchSize for the odbc modes
set -euo pipefail
rows_list=${ROWS:-200000 1000000}
rounds=${ROUNDS:-3}
delays=${DELAYS:-1 5}
slow_rows=${SLOW_ROWS:-20000}
odbc_rows=${ODBC_ROWS:-}
delayed_rows=${DELAYED_ROWS:-2000}
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
work="$(mktemp -d /tmp/quorvel-bench.XXXXXX)"
chmod 755 "$work"
. "$root/scripts/test-postgres.sh"
proxies=()
cleanup() {
    for proxy in "${proxies[@]}"; do kill "$proxy" 2>/dev/null || true; done
    stop_test_postgres "$work/fast"
    stop_test_postgres "$work/durable"
    rm -rf "$work"
}
trap cleanup EXIT

export QUORVEL_BENCH_PASSWORD=quorvel-bench
start_test_postgres "$work/fast"
fast_port=$PG_PORT
create_billing_databases quorvel quorvel-bench quorvel_template quorvel_billing "$root"
start_test_postgres "$work/durable" "-c fsync=on -c synchronous_commit=on -c full_page_writes=on"
durable_port=$PG_PORT
create_billing_databases quorvel quorvel-bench quorvel_template quorvel_billing "$root"

declare -A port=([loopback]=$fast_port [fsync-on]=$durable_port)
conditions=(loopback)
for delay in $delays; do
    proxy_port=$(free_port)
    "$build/bench/delay_proxy" "$proxy_port" "$fast_port" "$delay" >"$work/proxy-$delay.log" &
    proxies+=($!)
    until grep -q ready "$work/proxy-$delay.log" 2>/dev/null; do sleep 0.05; done
    port[${delay}ms]=$proxy_port
    conditions+=("${delay}ms")
done
conditions+=(fsync-on)

# A private ODBC configuration whose one data source is rewritten for every run.
mkdir -p "$work/odbc"
printf '[PostgreSQL Unicode]\nDriver=%s\n' \
    "$(dpkg -L odbc-postgresql | grep '/psqlodbcw.so$' | head -n 1)" >"$work/odbc/odbcinst.ini"
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini

make_file() {
    [ -f "$work/calls-$1.mdb" ] || "$build/tests/jet4_writer/make_test_mdb" --no-nulls \
        --ramais 2200,2202,3000,2201 "$work/calls-$1.mdb" "$1" >/dev/null
}

# Which modes run under a condition (those of MODES alone, when it is set), and over how many
# records.
modes_of() {
    local mode
    for mode in $(all_modes_of "$1"); do
        case " ${MODES:-$mode} " in *" $mode "*) echo "$mode" ;; esac
    done
}
all_modes_of() {
    case $1 in
    loopback) echo "import per-record qpsql odbc odbc-single limit window" ;;
    fsync-on) echo "import import-n100 import-n1000 per-record odbc odbc-n1000 limit" ;;
    *) echo "import per-record odbc odbc-single" ;;
    esac
}
records_for() { # mode condition rows
    case $1 in
    import* | limit | window) echo "$3" ;;
    odbc | odbc-n*) echo "${odbc_rows:-$3}" ;;
    *) if [ "$2" = loopback ] || [ "$2" = fsync-on ]; then echo "$slow_rows"; else echo "$delayed_rows"; fi ;;
    esac
}

# The physical limit: the source exported as text, copied in, and the final rows of cdrs made
# from it by one statement, with the same look-ups as the import's inserts.
limit_run() { # file database server-port
    local start end
    start=$(date +%s.%N)
    PGPORT=$3 PGUSER=quorvel PGPASSWORD=quorvel-bench psql -q -v ON_ERROR_STOP=1 -d "$2" >/dev/null <<SQL
create temporary table origem (numero_b text, ramal text, data timestamp, hora timestamp,
                               duracao numeric, custo numeric);
\copy origem from program 'mdb-export -T "%Y-%m-%d %H:%M:%S" $1 Chamadas' (format csv, header)
insert into cdrs (CODIGO, DATA_INICIO, DATA_FIM, NUMERO_B, TIPO_CDR, TARIFAVEL, RML_NUMERO_A,
    TARIF_CODIGO, VALOR_CDR, OPER_CODIGO, TRUNK, ROUTE, PASSWORD, IS_OK, RML_FISICO, RML_LOGICO,
    GRP_CODIGO, CODIGO_USUARIO, CODIGO_TIPO_LIGACAO, CODIGO_OPERADORA, RML_ULT_COMPARTILHAMENTO)
select nextval('seq_cdrs'), data::date + hora::time,
       data::date + hora::time + (duracao / 3600) / 24 * interval '1 day', numero_b, null, 'S',
       ramal, (select codigo from tarifacao order by codigo limit 1), custo, '31', null, null,
       null, null, ramal, ramal, (select GRP_CODIGO from ramais where numero_a = ramal),
       (select codigo from usuarios where RML_NUMERO_A = ramal),
       (select codigo from tipos_ligacao_teste order by codigo limit 1), '31', null
from origem;
SQL
    end=$(date +%s.%N)
    awk -v r="$(PGPORT=$3 psql -tA -d "$2" -c 'select count(*) from cdrs')" -v s="$start" -v e="$end" \
        'BEGIN {printf "limit: %d records in %.2f s, %.0f records/s, peak 0 MB\n", r, e - s, r / (e - s)}'
}

one_run() { # rows condition mode round
    local rows=$1 condition=$2 mode=$3 round=$4 records database server_port per_transaction=
    case $mode in *-n[0-9]*) per_transaction=${mode##*-n} ;; esac
    records=$(records_for "$mode" "$condition" "$rows")
    make_file "$records"
    database="bench_${condition//-/_}_${mode//-/_}"
    server_port=${port[$condition]}
    [ "$condition" = fsync-on ] || server_port=$fast_port
    PGPORT=$server_port PGOPTIONS="-c client_min_messages=warning" psql -q -v ON_ERROR_STOP=1 \
        -c "drop database if exists $database" \
        -c "create database $database template quorvel_template owner quorvel"
    local banco="postgresql://127.0.0.1:${port[$condition]}/$database" bench_mode=$mode
    case $mode in
    odbc*)
        printf '[bench]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=%s\nDatabase=%s\n' \
            "${port[$condition]}" "$database" >"$work/odbc/odbc.ini"
        # psqlODBC sends an array in chunks of BatchSize parameter sets (100 by default).
        [ -z "${ODBC_BATCH_SIZE:-}" ] || echo "BatchSize=$ODBC_BATCH_SIZE" >>"$work/odbc/odbc.ini"
        banco=bench bench_mode=import
        [ "$mode" = odbc-single ] && bench_mode=per-record ;;
    import-n*) bench_mode=import ;;
    qpsql) bench_mode=baseline ;;
    esac
    if [ "$mode" = limit ]; then
        limit_run "$work/calls-$records.mdb" "$database" "$server_port" >"$work/out.txt"
    elif [ "$mode" = window ]; then
        xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" "$build/bench/bench_window_run" \
            "$work/calls-$records.mdb" "$banco" quorvel 2>/dev/null | grep records/s >"$work/out.txt"
    else
        QUORVEL_BENCH_POR_TRANSACAO=$per_transaction "$build/bench/bench_import_run" "$bench_mode" \
            "$work/calls-$records.mdb" "$banco" quorvel | grep records/s >"$work/out.txt"
    fi
    PGPORT=$server_port psql -q -c "drop database $database"
    sed -nE "s/.* ([0-9]+) records in ([0-9.]+) s, ([0-9]+) records\/s, peak ([0-9]+) MB/$rows\t$condition\t$mode\t$round\t\1\t\3\t\4/p" \
        "$work/out.txt" | tee -a "$work/results.tsv"
}

printf 'rows\tcondition\tmode\tround\trecords\trecords/s\tpeak MB\n'
for rows in $rows_list; do
    for round in $(seq "$rounds"); do
        for condition in "${conditions[@]}"; do
            for mode in $(modes_of "$condition"); do
                one_run "$rows" "$condition" "$mode" "$round"
            done
        done
    done
done

python3 - "$work/results.tsv" <<'PY'
import collections, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    rows, condition, mode, _, records, rate, peak = line.rstrip("\n").split("\t")
    runs[(int(rows), condition, mode)].append((int(rate), int(peak), int(records)))
median = {key: statistics.median(r for r, _, _ in values) for key, values in runs.items()}
print("\nrows      condition  mode        records/s (median, range)   to limit  to per-record  peak MB")
for (rows, condition, mode), values in sorted(runs.items(), key=lambda item: item[0][0]):
    rates = [r for r, _, _ in values]
    limit = median.get((rows, "fsync-on" if condition == "fsync-on" else "loopback", "limit"))
    per_record = median.get((rows, condition, "per-record"))
    m = median[(rows, condition, mode)]
    print(f"{rows:<9} {condition:<10} {mode:<11} {m:>8.0f} ({min(rates)}-{max(rates)}, {values[0][2]} rec)"
          .ljust(64) + f"{m / limit if limit else 0:>6.3f}   {m / per_record if per_record else 0:>8.2f}"
          f"   {max(p for _, p, _ in values):>6}")
for rows in sorted({k[0] for k in runs}):
    base, slow = median.get((rows, "loopback", "import")), median.get((rows, "5ms", "import"))
    if base and slow:
        print(f"{rows}: the import keeps {slow / base:.2f} of its loopback rate at 5 ms")
    for condition in sorted({k[1] for k in runs if k[1].endswith("ms")}):
        odbc_base, odbc_slow = median.get((rows, "loopback", "odbc")), median.get((rows, condition, "odbc"))
        if odbc_base and odbc_slow:
            print(f"{rows}: the ODBC loop keeps {odbc_slow / odbc_base:.2f} of its loopback rate at {condition}")
    for mode in ("import", "import-n100", "import-n1000", "odbc", "odbc-n1000"):
        durable, fast = median.get((rows, "fsync-on", mode)), median.get((rows, "loopback", mode.split("-n")[0]))
        if durable and fast:
            print(f"{rows}: fsync on, {mode}: {durable / fast:.2f} of the fsync-off rate")
    window = median.get((rows, "loopback", "window"))
    if base and window:
        print(f"{rows}: the run through the window keeps {window / base:.2f} of the headless rate")
PY

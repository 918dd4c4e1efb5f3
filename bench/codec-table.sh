#!/usr/bin/env bash
# Prints, for every corpus of many kinds of data (bench/make_kinds.py) and
# every level 1 to 9, the bytes that the program's deflating writes against
# zlib's at the same level, and whether each level packs no larger than the
# level below it (bench/codec_table.py); ends with status 1 when a level is
# more than 0.1 % over zlib's or packs larger than the level below.
#
#   bench/codec-table.sh                  # every corpus, about 10 minutes
#   bench/codec-table.sh wav game-tables  # some of them
#   bench/codec-table.sh --held-out       # the kinds kept apart while the
#                                         # rule was chosen
#   bench/codec-table.sh --tuning         # the generated kinds that the
#                                         # guard's run check was tuned on
#
# Environment: KINDS_DIR, where the corpora are made and kept (default
# /tmp/ondrell-kinds; about 600 MB). The tables of sizes go to
# KINDS_DIR/tables, the table printed to KINDS_DIR/table.md (with
# --held-out, table-held-out.md; with --tuning, table-tuning.md) as well.
#
# Needs the Python of Debian (for python3-pil), and sox with libsox-fmt-all,
# installed when missing and the script runs as root.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kinds="${KINDS_DIR:-/tmp/ondrell-kinds}"
python=/usr/bin/python3
missing=()
[[ -x $python ]] || missing+=(python3)
[[ -x $python ]] && ! $python -c "import PIL" 2>/dev/null && missing+=(python3-pil)
command -v sox >/dev/null || missing+=(sox libsox-fmt-all)
if ((${#missing[@]})) && [[ $(id -u) -eq 0 ]]; then
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi
[[ -x $python ]] || python=python3

list="CORPORA" table="$kinds/table.md"
if [[ ${1:-} == --held-out ]]; then
    list="HELD_OUT" table="$kinds/table-held-out.md"
    shift
elif [[ ${1:-} == --tuning ]]; then
    list="TUNING" table="$kinds/table-tuning.md"
    shift
fi
names=("$@")
if ((${#names[@]} == 0)); then
    mapfile -t names < <($python - "$root/bench/make_kinds.py" "$list" <<'EOF'
import ast, sys
tree = ast.parse(open(sys.argv[1]).read())
for node in ast.walk(tree):
    if isinstance(node, ast.Assign) and getattr(node.targets[0], "id", "") == sys.argv[2]:
        for entry in node.value.elts:
            print(entry.elts[0].value)
EOF
)
fi
$python "$root/bench/make_kinds.py" "$kinds" "${names[@]}"
mkdir -p "$kinds/tables"
tables=()
for name in "${names[@]}"; do
    echo "Measuring $name ..." >&2
    "$root/bench/codec-sizes.sh" --against-zlib "$kinds/$name" > "$kinds/tables/$name.tsv"
    tables+=("$kinds/tables/$name.tsv")
done
status=0
python3 "$root/bench/codec_table.py" "${tables[@]}" | tee "$table" || status=$?
for name in "${names[@]}"; do echo "$name: $(cat "$kinds/$name/.complete")"; done | tee -a "$table"
exit $status

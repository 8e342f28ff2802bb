#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the licence line "SPDX-License-Identifier: GPL-3.0-or-later" into the first comment of
# source files, in the comment syntax of each kind of file:
#   spdx.sh [FILE...]      the files named; without any, every file git tracks that it knows.
# A file that already carries an SPDX line in its first lines is left as it is, so running it
# again changes nothing. Files of other kinds (CSV, PNG, LICENSE, Debian copyright and changelog
# templates) and AppStream metainfo files are skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

tag="SPDX-License-Identifier: GPL-3.0-or-later"

if [ $# -eq 0 ]; then
    mapfile -t files < <(git ls-files)
else
    files=("$@")
fi

changed=0
for file in "${files[@]}"; do
    [ -f "$file" ] || continue
    name="$(basename "$file")"
    case "$name" in
        # AppStream metadata carries its own, permissive licence (metadata_license).
        *.metainfo.xml | *.metainfo.xml.in) continue ;;
        *.cpp | *.h | *.hpp | *.cc | *.h.in) style=slash ;;
        CMakeLists.txt | *.cmake | *.sh | *.py | run | *.desktop.in | .clang-format) style=hash ;;
        *.svg | *.xml | *.xml.in | *.qrc) style=xml ;;
        *) continue ;;
    esac
    # Idempotent: an SPDX line near the top means the file is done.
    head -n 5 "$file" | grep -Eq '^(//|#|<!--) SPDX-License-Identifier:' && continue

    first="$(head -n 1 "$file")"
    tmp="$(mktemp "$file.XXXXXX")"
    case "$style" in
        slash) { printf '// %s\n' "$tag"; cat "$file"; } >"$tmp" ;;
        hash)
            if [[ "$first" == "#!"* ]]; then
                { printf '%s\n# %s\n' "$first" "$tag"; tail -n +2 "$file"; } >"$tmp"
            else
                { printf '# %s\n' "$tag"; cat "$file"; } >"$tmp"
            fi ;;
        xml)
            if [[ "$first" == "<?xml"* ]]; then
                { printf '%s\n<!-- %s -->\n' "$first" "$tag"; tail -n +2 "$file"; } >"$tmp"
            else
                { printf '<!-- %s -->\n' "$tag"; cat "$file"; } >"$tmp"
            fi ;;
    esac
    chmod --reference="$file" "$tmp"
    mv "$tmp" "$file"
    changed=$((changed + 1))
done
echo "spdx.sh: $changed file(s) given the SPDX line"

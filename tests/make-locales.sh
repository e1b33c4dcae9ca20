#!/usr/bin/env bash
# Compiles UTF-8 locales into a folder for LOCPATH: a fresh machine has only C
# and C.UTF-8, and a test started in another locale would run in C.
#
#     make-locales.sh FOLDER LOCALE...      (e.g. zh_CN ja_JP)
#
# Needs localedef and Debian's locale sources (the locales package).
set -uo pipefail

folder=$1
shift
mkdir -p "$folder"
for locale in "$@"; do
    name=$locale.UTF-8
    [ "$(LOCPATH=$folder LC_ALL=$name locale charmap 2>/dev/null)" = UTF-8 ] && continue
    # localedef fails on mere warnings about the sources: the locale it
    # made is what counts.
    localedef -f UTF-8 -i "$locale" "$folder/$name" >"$folder/$name.log" 2>&1
    if [ "$(LOCPATH=$folder LC_ALL=$name locale charmap 2>/dev/null)" != UTF-8 ]; then
        cat "$folder/$name.log" >&2
        echo "could not make the locale $name (scripts/install-deps installs the sources)" >&2
        exit 1
    fi
done

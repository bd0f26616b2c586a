#!/bin/sh
# locales.sh DIR LOCALE...: makes each LOCALE (such as en_US.UTF-8) in DIR with
# localedef, as any user can, for runs with LOCPATH=DIR; one made already is
# kept. It needs only the locale sources of Debian's package `locales`, not a
# locale generated for the whole system.
set -eu
dir=$1
shift
sources=${I18NPATH:-/usr/share/i18n}
mkdir -p "$dir"
for locale in "$@"; do
    [ -d "$dir/$locale" ] && continue
    base=${locale%%.*} charmap=${locale#*.}
    if [ ! -f "$sources/locales/$base" ] || [ ! -f "$sources/charmaps/$charmap.gz" ]; then
        echo "locales: no locale sources for $locale in $sources: install the Debian package locales" >&2
        exit 1
    fi
    # Made beside its place, then moved in: a run cut short leaves no half-made locale.
    tmp=$(mktemp -d "$dir/.making.XXXXXX")
    # localedef warns about things that do not matter here (and exits 1 for them).
    localedef -i "$base" -f "$charmap" "$tmp/$locale" >/dev/null 2>&1 || [ -f "$tmp/$locale/LC_CTYPE" ] || {
        echo "locales: localedef could not make $locale" >&2
        rm -rf "$tmp"
        exit 1
    }
    mv "$tmp/$locale" "$dir/$locale"
    rm -rf "$tmp"
done
echo "locales: $* in $dir"

#!/bin/sh
# artefacts.sh OUT SOURCE VERSION ITEM...: makes the release downloads in OUT,
# byte for byte the same from the same commit, and lists them in OUT/SHA256SUMS.
#   deb=BIN,CHECK       worksheet_VERSION_ARCH.deb: the dynamic builds of the
#                       program BIN and the checker CHECK, as Debian ships them
#   tar-ARCH=BIN,CHECK  worksheet-VERSION-linux-ARCH.tar.gz: their static builds
#   zip-ARCH=BIN,CHECK  worksheet-VERSION-windows-ARCH.zip: them as worksheet.exe and
#                       worksheet-check.exe
# STRIP names the strip of the programs' platform (default: strip). Every
# timestamp is the one that source_date.sh gives: SOURCE_DATE_EPOCH, or the
# release date at the top of NEWS.
set -eu
out=$1 src=$2 version=$3
shift 3
strip=${STRIP:-strip}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C TZ=UTC

SOURCE_DATE_EPOCH=$(sh "$src/packaging/source_date.sh" "$src")
export SOURCE_DATE_EPOCH

# Fixed modes (0755 for folders and programs, 0644 for the rest) and times.
settle() { # FOLDER PROGRAM...
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f -exec chmod 0644 {} +
    folder=$1
    shift
    [ $# = 0 ] || chmod 0755 "$@"
    find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

deb() { # BIN CHECK
    arch=$(dpkg --print-architecture)
    root=$tmp/deb
    doc=$root/usr/share/doc/worksheet
    mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$doc"
    # As dh_strip does it.
    for program in "$1:worksheet" "$2:worksheet-check"; do
        "$strip" --remove-section=.comment --remove-section=.note --strip-unneeded \
            -o "$root/usr/bin/${program##*:}" "${program%:*}"
        gzip -9n <"$src/doc/${program##*:}.1" >"$root/usr/share/man/man1/${program##*:}.1.gz"
    done
    cp "$src/packaging/copyright" "$doc/copyright"
    maintainer=$(sed -n 's/^Maintainer: //p' "$src/packaging/control")
    sh "$src/packaging/changelog.sh" "$src/NEWS" "$maintainer" | gzip -9n >"$doc/changelog.gz"

    # dpkg-shlibdeps wants a source package around the binary it looks at.
    mkdir "$tmp/shlibs" "$tmp/shlibs/debian"
    printf 'Source: worksheet\n\nPackage: worksheet\nArchitecture: any\n' >"$tmp/shlibs/debian/control"
    depends=$(cd "$tmp/shlibs" && dpkg-shlibdeps -O -e"$root/usr/bin/worksheet" \
        -e"$root/usr/bin/worksheet-check" 2>"$tmp/shlibdeps.err" |
        sed -n 's/^shlibs:Depends=//p')
    [ -n "$depends" ] || {
        echo "artefacts: dpkg-shlibdeps found no dependencies: $(cat "$tmp/shlibdeps.err")" >&2
        exit 1
    }
    # Installed-Size as dpkg-gencontrol counts it: KiB of each file, 1 for each folder.
    size=$(find "$root/usr" \( -type f -printf '%s\n' \) -o -printf '0\n' |
        awk '{ k += $1 ? int(($1 + 1023) / 1024) : 1 } END { print k }')
    sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
        -e "s/@DEPENDS@/$depends/" "$src/packaging/control" >"$root/DEBIAN/control"
    (cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
    settle "$root" "$root/usr/bin/worksheet" "$root/usr/bin/worksheet-check"
    name=worksheet_${version}_$arch.deb
    # One thread, for the same bytes on any machine (the variable works with older dpkg too).
    DPKG_DEB_THREADS_MAX=1 dpkg-deb --root-owner-group -Zxz --build "$root" "$out/$name" >/dev/null
    made="$made $name"
}

# The folder that both archives hold: the program and the documents.
folder() { # TOP BIN PROGRAM_PATH
    mkdir -p "$(dirname "$tmp/$1/$3")"
    "$strip" -o "$tmp/$1/$3" "$2"
    cp "$src/README.md" "$src/LICENSE" "$src/NEWS" "$tmp/$1/"
    # The guides, their pictures and the Slurm recipe, where the README's and
    # the guide's links look for them.
    mkdir -p "$tmp/$1/doc"
    cp "$src/doc/architecture.md" "$src/doc/benchmark.md" "$src/doc/building.md" \
        "$src/doc/learners.md" "$src/doc/teachers.md" "$src/doc/class.png" "$src/doc/report.png" \
        "$src/doc/slurm-class.sh" "$tmp/$1/doc/"
}

tarball() { # ARCH BIN CHECK
    top=worksheet-$version-linux-$1
    folder "$top" "$2" bin/worksheet
    "$strip" -o "$tmp/$top/bin/worksheet-check" "$3"
    mkdir -p "$tmp/$top/share/man/man1"
    cp "$src/doc/worksheet.1" "$src/doc/worksheet-check.1" "$tmp/$top/share/man/man1/"
    settle "$tmp/$top" "$tmp/$top/bin/worksheet" "$tmp/$top/bin/worksheet-check"
    (cd "$tmp" && tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" -cf - "$top") | gzip -9n >"$out/$top.tar.gz"
    made="$made $top.tar.gz"
}

zipfile() { # ARCH BIN CHECK
    top=worksheet-$version-windows-$1
    folder "$top" "$2" worksheet.exe
    "$strip" -o "$tmp/$top/worksheet-check.exe" "$3"
    settle "$tmp/$top" "$tmp/$top/worksheet.exe" "$tmp/$top/worksheet-check.exe"
    rm -f "$out/$top.zip"
    (cd "$tmp" && find "$top" | sort | zip -X -9 -q -@ "$out/$top.zip")
    made="$made $top.zip"
}

mkdir -p "$out"
made=
for item in "$@"; do
    bin=${item#*=}
    check=${bin#*,} bin=${bin%%,*}
    case $item in
    deb=*,*) deb "$bin" "$check" ;;
    tar-*=*,*) arch=${item%%=*}; tarball "${arch#tar-}" "$bin" "$check" ;;
    zip-*=*,*) arch=${item%%=*}; zipfile "${arch#zip-}" "$bin" "$check" ;;
    *) echo "artefacts: unknown item $item" >&2; exit 2 ;;
    esac
done
# shellcheck disable=SC2086 # the names hold no spaces
(cd "$out" && sha256sum $made) >"$out/SHA256SUMS"

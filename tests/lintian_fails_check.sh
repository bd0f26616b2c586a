#!/bin/sh
# lintian_fails_check.sh BUILD_DIR VERSION: install_check.sh, given a lintian
# that fails of itself (exit status 1, a message, no tag), must fail and show
# that message, not take the silence for a clean package.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
cat >"$tmp/bin/lintian" <<'END'
#!/bin/sh
echo "lintian: cannot read the package: fake failure" >&2
exit 1
END
chmod +x "$tmp/bin/lintian"
if PATH=$tmp/bin:$PATH INSTALL_DEB=0 sh "$top/tests/install_check.sh" "$1" "$2" >"$tmp/out" 2>"$tmp/err"; then
    echo "lintian check: install_check.sh passed with a lintian that failed:" >&2
    cat "$tmp/out" >&2
    exit 1
fi
grep -q "lintian failed (exit status 1).*fake failure" "$tmp/err" || {
    echo "lintian check: install_check.sh failed without lintian's message:" >&2
    cat "$tmp/err" >&2
    exit 1
}
echo "lintian check: a lintian that fails of itself fails the install check, with its message"

#!/usr/bin/env bash
# Signs a Windows program in place with an Authenticode signature (SHA-256), by osslsigncode.
# The build runs it right after linking (cmake/sign.cmake); a program is replaced only by a
# completely signed copy. When signing fails the unsigned program is deleted as well, so that
# the next build links and signs it again instead of taking the unsigned file for finished.
#
#   authenticode-sign.sh (--certs PEM --key PEM | --pkcs12 FILE)
#                        [--pass-file FILE | --pass-env NAME] [--timestamp URL]
#                        [--description TEXT] [--url URL] PROGRAM
#
# The key's passphrase never appears on a command line: it is read from a file, or from the
# named environment variable through a pipe (printf is a shell builtin, so no process shows it).
set -u

osslsigncode=${QRX2_OSSLSIGNCODE:-osslsigncode}
key_args=()
extra_args=()
pass_file=""
pass_env=""
while [ $# -gt 1 ]; do
  case $1 in
    --certs) key_args+=(-certs "$2") ;;
    --key) key_args+=(-key "$2") ;;
    --pkcs12) key_args+=(-pkcs12 "$2") ;;
    --pass-file) pass_file=$2 ;;
    --pass-env) pass_env=$2 ;;
    --timestamp) extra_args+=(-ts "$2") ;;
    --description) extra_args+=(-n "$2") ;;
    --url) extra_args+=(-i "$2") ;;
    *) echo "authenticode-sign: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
if [ $# -ne 1 ] || [ ${#key_args[@]} -eq 0 ]; then
  echo "usage: authenticode-sign.sh (--certs PEM --key PEM | --pkcs12 FILE) [options] PROGRAM" >&2
  exit 2
fi
program=$1
signed="$program.signing"

fail() {
  echo "authenticode-sign: $program: $1" >&2
  rm -f -- "$signed" "$program"
  exit 1
}
trap 'rm -f -- "$signed"' EXIT
trap 'exit 1' HUP INT TERM
rm -f -- "$signed"
[ -f "$program" ] || { echo "authenticode-sign: $program is missing" >&2; exit 1; }

# setsid: without a controlling terminal OpenSSL cannot stop a build to ask for a passphrase;
# a key that needs one and has none configured fails instead.
sign=(setsid -w "$osslsigncode" sign -h sha256 "${key_args[@]}" "${extra_args[@]}")
if [ -n "$pass_env" ]; then
  [ -n "${!pass_env+set}" ] || fail "the environment variable $pass_env (the key's passphrase) is not set"
  output=$(printf '%s' "${!pass_env}" | "${sign[@]}" -readpass /dev/stdin -in "$program" -out "$signed" 2>&1)
elif [ -n "$pass_file" ]; then
  [ -r "$pass_file" ] || fail "the passphrase file $pass_file cannot be read"
  output=$("${sign[@]}" -readpass "$pass_file" -in "$program" -out "$signed" </dev/null 2>&1)
else
  output=$("${sign[@]}" -in "$program" -out "$signed" </dev/null 2>&1)
fi
status=$?
if [ $status -ne 0 ] || [ ! -s "$signed" ]; then
  printf '%s\n' "$output" >&2
  fail "signing failed (osslsigncode exit status $status)"
fi
chmod --reference="$program" -- "$signed" 2>/dev/null
mv -f -- "$signed" "$program" || fail "the signed program could not replace the unsigned one"

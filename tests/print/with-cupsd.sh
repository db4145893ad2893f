#!/bin/sh
# Runs a command beside a private cupsd: its own config, spool and Unix socket under a
# temporary folder, no network listener. Two CUPS-PDF queues: "Office_PDF" (default) and
# "POS_Receipt". Exports CUPS_SERVER, LAPVANE_CUPS_SPOOL (kept job documents) and
# LAPVANE_CUPS_PDF_OUT (where CUPS-PDF writes for the current user).
set -u
# cupsd with its CUPS-PDF backend needs root; elsewhere the printing cases skip themselves.
if [ "$(id -u)" -ne 0 ] || ! [ -x /usr/sbin/cupsd ]; then
  echo "with-cupsd.sh: not root or no cupsd; running without a print server" >&2
  exec "$@"
fi
base=$(mktemp -d "${TMPDIR:-/tmp}/lapvane-cups.XXXXXX") || exit 1
mkdir -p "$base/spool/tmp" "$base/cache" "$base/state" "$base/log" "$base/ppd"
chmod 0755 "$base"
cat > "$base/cupsd.conf" <<CONF
Listen $base/cups.sock
LogLevel warn
PreserveJobFiles Yes
PreserveJobHistory Yes
MaxJobs 0
Browsing Off
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat > "$base/cups-files.conf" <<CONF
SystemGroup root
ServerRoot $base
RequestRoot $base/spool
TempDir $base/spool/tmp
CacheDir $base/cache
StateDir $base/state
AccessLog $base/log/access_log
ErrorLog $base/log/error_log
PageLog $base/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
CONF
/usr/sbin/cupsd -f -c "$base/cupsd.conf" -s "$base/cups-files.conf" &
cupspid=$!
export CUPS_SERVER="$base/cups.sock"
i=0
until [ -S "$base/cups.sock" ] && lpstat -r 2>/dev/null | grep -q "is running"; do
  i=$((i + 1))
  if [ $i -gt 200 ] || ! kill -0 $cupspid 2>/dev/null; then
    echo "cupsd did not start" >&2; cat "$base/log/error_log" >&2 2>/dev/null
    kill $cupspid 2>/dev/null; rm -rf "$base"; exit 1
  fi
  sleep 0.05
done
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
lpadmin -p Office_PDF -E -v cups-pdf:/ -P "$ppd" && lpadmin -p POS_Receipt -E -v cups-pdf:/ -P "$ppd" \
  && lpadmin -d Office_PDF || { echo "lpadmin failed" >&2; kill $cupspid; rm -rf "$base"; exit 1; }
export LAPVANE_CUPS_SPOOL="$base/spool"
export LAPVANE_CUPS_PDF_OUT="$(getent passwd "$(id -un)" | cut -d: -f6)/PDF"
"$@"
rc=$?
kill $cupspid 2>/dev/null
wait $cupspid 2>/dev/null
rm -rf "$base"
exit $rc

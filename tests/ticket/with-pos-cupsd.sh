#!/bin/sh
# Runs a command beside the print tests' private cupsd, with the receipt queue named as the
# track's receipt printer is: "POS58" (a CUPS-PDF queue) instead of "POS_Receipt".
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../print/with-cupsd.sh" sh -c '
  if [ -n "${CUPS_SERVER:-}" ]; then
    lpadmin -x POS_Receipt && lpadmin -p POS58 -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd || exit 1
  fi
  exec "$@"' sh "$@"

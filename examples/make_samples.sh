#!/bin/sh
# Regenerates the sample record files of this folder. The output is the same on every run
# (a fixed pseudo-random sequence computed exactly in double precision), so the files in the repository can be checked
# against it: sh make_samples.sh && git diff --exit-code .
set -eu
cd "$(dirname "$0")"
LC_ALL=C awk 'BEGIN {
  seed = 20240601
  split("OPEN SHIPPED BILLED HELD", status, " ")
  split("BOLT NUT SCREW WASHER RIVET HINGE", item, " ")
  for (n = 1; n <= 300; n++) {
    seed = (seed * 16807) % 2147483647
    day = 1 + seed % 28; month = 1 + int(seed / 28) % 12
    customer = 10000 + int(seed / 336) % 120
    quantity = 1 + int(seed / 40320) % 500
    cents = quantity * (25 + int(seed / 7) % 975)
    record = sprintf("%08d 2024%02d%02d C%05d %-6s %04d %07d.%02d %-8s", 10000 + n, month, day, customer,
                     item[1 + int(seed / 11) % 6], quantity, int(cents / 100), cents % 100,
                     status[1 + int(seed / 13) % 4])
    printf "%-64s", record
  }
}' > orders.dat
LC_ALL=C awk 'BEGIN {
  seed = 42
  split("Meier Schmidt Fischer Weber Wagner Becker Hoffmann Koch Richter Klein", name, " ")
  split("Hamburg Berlin Bremen Essen Koeln Mainz Kassel Ulm", town, " ")
  for (n = 0; n < 120; n++) {
    seed = (seed * 16807) % 2147483647
    printf "C%05d;%s GmbH;%s;%d\n", 10000 + n, name[1 + seed % 10], town[1 + int(seed / 10) % 8], 1 + int(seed / 80) % 9
  }
}' > customers.txt

#!/bin/sh
# The C++ example of README.md (the block after "<!-- api-example -->") compiled against an
# installation made by `cmake --install` with its header and pkg-config file, and run: it
# compresses a file record by record and reads it back.
#   install_example.sh <cmake> <build dir> <c++ compiler> <README.md>
set -eu
cmake=$1 build=$2 cxx=$3 readme=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" > "$work/install.log"
sed -n '/<!-- api-example -->/,/^```$/p' "$readme" | sed '1,2d;$d' > "$work/example.cpp"
test -s "$work/example.cpp" || { echo "no example found in $readme"; exit 1; }
export PKG_CONFIG_PATH="$(dirname "$(find "$work/prefix" -name vesk.pc)")"
libdir=$(pkg-config --variable=libdir vesk)
# shellcheck disable=SC2046 # the flags are words
"$cxx" -o "$work/example" "$work/example.cpp" $(pkg-config --cflags --libs vesk) -Wl,-rpath,"$libdir"
cd "$work"
printf 'first record\nsecond record\n' > records.txt
./example records.txt records.vsk
# The example writes the records back as records.txt.out, one per line.
cmp records.txt records.txt.out
# The installed program reads what the library wrote.
"$work/prefix/bin/vesk4" decompress,show=error,veskfile=records.vsk,veskout=back.txt
cmp records.txt back.txt
echo "example compiled against the installation and round-tripped a file"

#!/usr/bin/env bash
# Usage: compile_sample_pack.sh <duoptix binary> <source dir>
#
# Converts a temporary copy of samples/shaders with the given binary, then
# compiles every original and every converted shader with glslangValidator
# (.vsh as vertex, .fsh as fragment shader). Prints each file that fails
# with the compiler's messages and exits non-zero if any does.
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 <duoptix binary> <source dir>" >&2
  exit 2
fi
tool=$1
pack=$2/samples/shaders

files=$(cat "$2/tests/shader_files.txt")
marker='//Shaders Converted to 3D Vision by Tavrin & Brenwick'

# A missing compiler must not turn into a pass; scripts/test installs it.
if ! command -v glslangValidator >/dev/null 2>&1; then
  echo "FAIL: glslangValidator not found; install it with: apt-get install glslang-tools"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$tool" "$work/duoptix" || exit 1
mkdir "$work/shaders"
for f in $files; do
  cp "$pack/$f" "$work/shaders/$f" || { echo "FAIL: sample $f missing"; exit 1; }
done

if ! (cd "$work" && printf '2\n3\n' | timeout 60 ./duoptix >console.txt 2>&1); then
  echo "FAIL: duoptix did not finish cleanly; its console output:"
  cat "$work/console.txt"
  exit 1
fi

passed=0
failed=0

stage_of() {
  case $1 in
    *.vsh) echo vert ;;
    *.fsh) echo frag ;;
  esac
}

# compile <label> <file>
compile() {
  local out
  if out=$(glslangValidator -S "$(stage_of "$2")" "$2" 2>&1); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $1 does not compile:"
    echo "$out"
  fi
}

for f in $files; do
  compile "original $f" "$pack/$f"
  # Compiling an untouched copy would prove nothing about the inserted code.
  if [ "$(head -n 1 "$work/shaders/$f")" != "$marker" ]; then
    failed=$((failed + 1))
    echo "FAIL: $f was not converted (no marker on its first line)"
  else
    compile "converted $f" "$work/shaders/$f"
  fi
done

# Saved with a UTF-8 byte-order mark, as some editors do, a shader keeps the
# mark as its first bytes and converts to exactly the mark followed by what
# it converts to without it, which compiles (above). Where glslang takes
# the original with its mark (this one rejects the mark itself), it must
# take the converted file too.
mkdir "$work/bom" "$work/bom/shaders"
bom=$(printf '\357\273\277')
for f in $files; do
  { printf '%s' "$bom"; cat "$pack/$f"; } >"$work/bom/shaders/$f"
  cp "$work/bom/shaders/$f" "$work/bom/$f.original"
done
if ! (cd "$work" && timeout 60 ./duoptix bom >bom.txt 2>&1); then
  failed=$((failed + 1))
  echo "FAIL: the pack with byte-order marks did not convert:"
  cat "$work/bom.txt"
fi
for f in $files; do
  converted=$work/bom/shaders/$f
  if ! cmp -s "$converted" <({ printf '%s' "$bom"; cat "$work/shaders/$f"; }); then
    failed=$((failed + 1))
    echo "FAIL: $f with a byte-order mark is not the mark, then its conversion without it"
    continue
  fi
  passed=$((passed + 1))
  if glslangValidator -S "$(stage_of "$f")" "$work/bom/$f.original" >/dev/null 2>&1; then
    compile "converted $f with a byte-order mark" "$converted"
  fi
done

# The inserted code leans on the uniforms declared after #version; without
# them the converted shader must be rejected, or the compiles above tell
# nothing about the inserted code.
grep -v '^uniform float g_' "$work/shaders/composite1.fsh" >"$work/no_uniforms.fsh"
if glslangValidator -S frag "$work/no_uniforms.fsh" >/dev/null 2>&1; then
  failed=$((failed + 1))
  echo "FAIL: converted composite1.fsh compiles even without the g_ uniforms"
else
  passed=$((passed + 1))
fi

echo "glsl: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

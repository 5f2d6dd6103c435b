#!/usr/bin/env bash
# Fails when any of the given x86-64 programs, libraries or objects holds an instruction beyond the
# x86-64 baseline (x87, MMX, SSE, SSE2 and the general-purpose set): any VEX or EVEX encoding
# (AVX, AVX2, AVX-512, FMA, F16C, BMI, whose mnemonics all start with 'v' or use ymm, zmm or mask
# registers), and the later non-VEX extensions (SSE3 to SSE4.2, CMPXCHG16B, LAHF/SAHF, POPCNT,
# LZCNT, BMI, MOVBE, ADX, AES, PCLMUL, SHA, CRC32). Only the mnemonic and operand fields of the disassembly are read, so
# symbol names in labels, call targets and comments cannot hide or fake a hit.
# Usage: check_baseline_isa.sh <objdump> <file>...
set -euo pipefail
objdump=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# tzcnt is not listed: it is the encoding of "rep bsf", which baseline processors run as bsf.
later='addsubpd|addsubps|haddpd|haddps|hsubpd|hsubps|lddqu|movddup|movshdup|movsldup|fisttp[a-z]*|'\
'monitor|mwait|pabs[bwd]|palignr|phadd(w|d|sw)|phsub(w|d|sw)|pmaddubsw|pmulhrsw|pshufb|psign[bwd]|'\
'blendp[sd]|blendvp[sd]|dpp[sd]|extractps|insertps|movntdqa|mpsadbw|packusdw|pblendvb|pblendw|'\
'pcmpeqq|pextr[bdq]|phminposuw|pinsr[bdq]|pmaxs[bd]|pmaxu[wd]|pmins[bd]|pminu[wd]|pmovsx[bwd][wdq]|'\
'pmovzx[bwd][wdq]|pmuldq|pmulld|ptest|round[ps][sd]|crc32[bwlq]?|pcmpestr[im]|pcmpistr[im]|pcmpgtq|'\
'cmpxchg16b|lahf|sahf|popcnt[wlq]?|lzcnt[wlq]?|andn[lq]?|bextr[lq]?|blsi[lq]?|blsmsk[lq]?|blsr[lq]?|'\
'bzhi[lq]?|mulx[lq]?|pdep[lq]?|pext[lq]?|rorx[lq]?|sarx[lq]?|shlx[lq]?|shrx[lq]?|movbe[wlq]?|'\
'adcx[lq]?|adox[lq]?|aes(enc|enclast|dec|declast|imc|keygenassist)|pclmul[a-z]*|sha1[a-z0-9]*|'\
'sha256[a-z0-9]*|k(mov|and|andn|or|xor|xnor|not|add|shiftl|shiftr|test|ortest|unpck)[bwdq]*'

status=0
for f in "$@"; do
  if ! "$objdump" -d --no-show-raw-insn "$f" > "$work/disassembly.txt" 2> "$work/errors.txt"; then
    echo "$f: objdump failed: $(cat "$work/errors.txt")"
    status=1
    continue
  fi
  # Instruction lines are "<address>:<tab><mnemonic> <operands>", optionally followed by a
  # "<symbol>" target or a "# comment"; prefixes (rep, lock, notrack, data16, ...) come first.
  awk -F'\t' -v file="$f" -v later="^($later)\$" '
    /^ *[0-9a-f]+:\t/ {
      text = $2
      sub(/ *<[^>]*>.*$/, "", text)
      sub(/ *#.*$/, "", text)
      n = split(text, word, /[ ,]+/)
      i = 1
      while (i < n && word[i] ~ /^(rep|repz|repnz|repe|repne|lock|notrack|bnd|data16|addr32|[cdefgs]s|rex(\.[WRXBwrxb]+)?)$/) i++
      op = word[i]
      count++
      bad = (op ~ /^v/ && op !~ /^ver[rw]$/) || op ~ later || text ~ /%(ymm|zmm)[0-9]|%k[0-7]([^0-9]|$)/
      if (bad && hits < 5) { print file ": " $0; hits++ }
      if (bad) total++
    }
    END {
      if (count == 0) { print file ": no instructions disassembled"; exit 1 }
      if (total > 0) { print file ": " total " instructions beyond the x86-64 baseline"; exit 1 }
    }' "$work/disassembly.txt" || status=1
done
[ "$status" -eq 0 ] && echo "only x86-64 baseline instructions in $# files"
exit "$status"

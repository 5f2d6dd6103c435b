#!/bin/bash
# Checks the four delivered object modules in the build folder given as $1: each is a relocatable
# ELF object that defines and refers to the expected symbols.
set -u
build="$1"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

is_relocatable() {
  local object="$build/$1"
  if [ ! -f "$object" ]; then fail "$1 is missing"; return 1; fi
  readelf -h "$object" | grep -q 'Type:[[:space:]]*REL ' || fail "$1 is not a relocatable object"
}

# expect <object> <defined|undefined> <symbol>: exact raw name for C symbols, demangled prefix for
# C++ ones (given with "::").
expect() {
  local object="$build/$1" kind="$2" symbol="$3" names
  [ -f "$object" ] || return
  if [ "$kind" = defined ]; then names=$(nm -C --defined-only "$object" | awk '$2 ~ /^[TDBRW]$/ {sub(/^[^ ]+ [^ ]+ /, ""); print}')
  else names=$(nm -C --undefined-only "$object" | sed 's/^ *U //'); fi
  if [[ "$symbol" == *::* ]]; then
    grep -qF -- "$symbol" <<<"$names" || fail "$1: $kind symbol $symbol not found"
  else
    grep -qxF -- "$symbol" <<<"$names" || fail "$1: $kind symbol $symbol not found"
  fi
}

# unexpected <object> <symbol>: the symbol must not be global in the object.
unexpected() {
  local object="$build/$1"
  [ -f "$object" ] || return
  nm --extern-only "$object" | awk '{print $NF}' | grep -qxF -- "$2" && fail "$1: $2 is global"
}

for object in qp_status_object.o qp_analysis_object.o aux_functions_object.o qp_interface_object.o; do
  is_relocatable "$object"
done

expect qp_status_object.o defined 'SubjectTo::SubjectTo()'
expect qp_status_object.o defined 'SubjectTo::init(int)'
expect qp_status_object.o defined 'SubjectTo::addIndex('

expect qp_analysis_object.o defined 'SolutionAnalysis::getHessianInverse(QProblem*, double*)'
expect qp_analysis_object.o defined 'SolutionAnalysis::getHessianInverse(QProblemB*, double*)'
expect qp_analysis_object.o undefined 'QProblem::hotstart_determineStepDirection('
expect qp_analysis_object.o undefined 'QProblemB::hotstart_determineStepDirection('

for symbol in getTorvoVariablesX getTorvoVariablesU getTorvoVariablesY getTorvoVariablesYN \
              getTorvoVariablesX0 printDifferentialVariables printControlVariables printHeader \
              tic toc; do
  expect aux_functions_object.o defined "$symbol"
done
for symbol in torvoVariables clock_gettime printf puts; do
  expect aux_functions_object.o undefined "$symbol"
done

expect qp_interface_object.o defined solve
expect qp_interface_object.o defined getNWSR
expect qp_interface_object.o undefined torvoWorkspace
expect qp_interface_object.o undefined 'QProblem::QProblem(int, int)'
expect qp_interface_object.o undefined 'QProblem::init('
expect qp_interface_object.o undefined 'QProblemB::getPrimalSolution(double*)'
expect qp_interface_object.o undefined 'QProblem::getDualSolution(double*)'
expect qp_interface_object.o undefined 'QProblem::~QProblem()'
unexpected qp_interface_object.o nWSR

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all object module checks passed"

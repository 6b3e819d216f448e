#!/usr/bin/env bash
# Installs the peers that bench/groebner_bench.py times against: Singular and
# giac (Debian's xcas package ships the giac command). SymPy comes with
# scripts/install-deps.
set -euo pipefail
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends singular xcas

# Top-level entry points: `make demo` runs the sample session, `make test`
# builds and tests every preset, `make bench` and `make fuzz` measure,
# `make dist` writes the players' release zip, `make playground` serves
# the pattern playground on localhost and `make bench-playground` measures it.
PRESETS := native asan windows
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: demo dist test deps bench bench-e2e bench-python bench-jobs fuzz coverage clean $(addprefix test-,$(PRESETS)) \
  test-fuzz test-tidy test-format playground test-playground bench-playground playground-screenshot

deps:
	@scripts/install-deps.sh

# Release build of the benchmarks, one run, then the table and the plot.
# BENCH_QUICK=1: a 20,000-line corpus and one short repetition.
BENCH_DIR := build/bench
BENCH_RUN_FLAGS := $(if $(BENCH_QUICK),--corpus_lines=20000 --benchmark_min_time=0.05,\
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
# The workloads run in processes of their own, the mixes a draw at a time:
# all of them in one process hold more memory than many machines have.
BENCH_PARTS := --workloads=plugin,intake --workloads=scale --workloads=triggers \
  --workloads=families --workloads=sweep \
  $(foreach d,0 1 2 3,--workloads=mixes+--mix_draw=$(d))
bench:
	@scripts/install-deps.sh bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target vesk_bench
	@status=0; results=; \
	  for part in $(BENCH_PARTS); do \
	    out=$(BENCH_DIR)/bench-results-$$(echo $$part | sed 's/--workloads=//; s/+--mix_draw=/-draw/; s/,/-/g').json; \
	    $(BENCH_DIR)/bin/vesk_bench $(BENCH_RUN_FLAGS) $$(echo $$part | tr '+' ' ') \
	      --benchmark_out=$$out --benchmark_out_format=json || status=1; \
	    results="$$results $$out"; \
	  done; \
	  echo; python3 bench/report.py $$results $(BENCH_DIR) || status=1; \
	  exit $$status

# The end-to-end comparison: vizad-match and the regex engines' programs,
# each a whole process over a generated 1,000,000-line log
# (E2E_LINES=N for another length).
E2E_LINES ?= 1000000
bench-e2e:
	@scripts/install-deps.sh bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target vizad-match peer-match bench-logs
	bench/end-to-end.sh $(BENCH_DIR)/bin $(E2E_LINES)

# The Python module's scan against Python's regex engines over the same
# generated log and triggers (bench/python/bench_scan.py; E2E_LINES lines).
bench-python:
	@scripts/install-deps.sh bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target vizad-python bench-logs regex-forms vesk_bench
	/usr/bin/python3 bench/python/bench_scan.py $(BENCH_DIR) --lines $(E2E_LINES) --markdown

# vizad-match over 16 logs of JOBS_LINES lines with -j 1, 2, 4 and one job a
# core: the speed-up and the peak memory (docs/benchmarks.md).
JOBS_LINES ?= 1000000
bench-jobs:
	@scripts/install-deps.sh bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target vizad-match bench-logs
	bench/many-files.sh $(BENCH_DIR)/bin $(JOBS_LINES)

# The sample session, then the plug-in's forest drawn to an SVG file when
# Graphviz's dot is there (scripts/install-deps.sh demo installs it).
FOREST_SVG := build/native/plugin-forest.svg
demo:
	@scripts/install-deps.sh demo
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS) --target plugin-host MQ2Vesk vizad-match
	scripts/run-demo.sh build/native/bin
	@if command -v dot >/dev/null 2>&1; then \
	  build/native/bin/vizad-match --dump --format=dot examples/plugin-patterns.txt \
	    | dot -Tsvg -o $(FOREST_SVG) && echo "== The plug-in's forest: $(CURDIR)/$(FOREST_SVG)"; \
	else echo "== (Graphviz's dot is not installed: no picture of the forest)"; fi

# The players' release: the Windows build's MQ2Vesk.dll and INSTALL.txt in
# dist/MQ2Vesk-VERSION.zip, VERSION being the project's CMake version.
dist: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS) --target MQ2Vesk
	scripts/make-dist.sh build/windows dist

test: deps
	@$(MAKE) --no-print-directory test-native
	@$(MAKE) --no-print-directory test-tidy
	@$(MAKE) --no-print-directory test-format
	@for p in $(filter-out native,$(PRESETS)); do $(MAKE) --no-print-directory test-$$p || exit 1; done
	@$(MAKE) --no-print-directory test-fuzz
	@$(MAKE) --no-print-directory test-playground
	@echo "All presets passed."

# The workflow presets configure, build and test in one go; cmake and ctest
# take the parallelism from the environment.
PARALLEL := CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) CTEST_PARALLEL_LEVEL=$(JOBS)

test-native test-asan:
	$(PARALLEL) cmake --workflow --preset $(@:test-%=%)

# clang-tidy (.clang-tidy: every warning an error) over the product code,
# with the compile commands of the native build less the GCC-only flags
# clang does not know; the precondition checks are compiled in, so that the
# analyzer knows what the code asserts. About a minute on two cores.
TIDY_FOLDERS := matcher|chatlog|plugin|mq2main|winprofile|plugin-host|tools
TIDY_DB := build/native/tidy
test-tidy:
	@mkdir -p $(TIDY_DB)
	sed 's/ -fno-gnu-unique//g' build/native/compile_commands.json > $(TIDY_DB)/compile_commands.json
	run-clang-tidy -p $(TIDY_DB) -j $(JOBS) -quiet -extra-arg=-UNDEBUG \
	  '^$(CURDIR)/($(TIDY_FOLDERS))/([^/]+/)?[^/]*\.cpp$$'

# .clang-format over the C and C++ sources of FORMAT_FOLDERS, every folder
# that holds our own C++: any file that clang-format would change fails the
# check (`clang-format -i` on it mends it), and so does a C or C++ file in a
# folder not on the list (a new folder of C++ joins it).
FORMAT_FOLDERS := matcher plugin mq2main winprofile plugin-host chatlog tools tests bench fuzz \
  python web examples
FORMAT_GLOBS := '*.cpp' '*.h' '*.c'
test-format:
	@outside=$$(git ls-files $(FORMAT_GLOBS) | grep -vE '^($(shell echo $(FORMAT_FOLDERS) | tr ' ' '|'))/'); \
	  if [ -n "$$outside" ]; then echo "C++ outside FORMAT_FOLDERS (Makefile):" $$outside; exit 1; fi
	@files=$$(git ls-files $(foreach f,$(FORMAT_FOLDERS),$(addprefix $(f)/,$(FORMAT_GLOBS)))); \
	  clang-format --dry-run --Werror $$files && echo "clang-format: $$(echo $$files | wc -w) files formatted"

# One wineserver is kept for the whole test run so that each Windows test
# process starts in well under a second. It must serve the Wine prefix the
# windows preset gives its tests, which is set there and only there.
WINDOWS_WINEPREFIX = $(shell cmake --preset windows -N | sed -n 's/^ *WINEPREFIX="\(.*\)"$$/\1/p')
test-windows:
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	WINEPREFIX="$(WINDOWS_WINEPREFIX)" scripts/with-wineserver.sh ctest --preset windows -j $(JOBS)

# Line coverage of the product code: the coverage preset's build, its ctest,
# then gcovr over the product folders (the tests, benchmarks and fuzz
# targets are not counted). The report lands in build/coverage/coverage.html,
# the figures in build/coverage/coverage.txt and docs/coverage.md (written
# from gcovr's summary, with the commit measured: no figure is copied by hand).
COVERAGE_FOLDERS := matcher chatlog plugin mq2main winprofile plugin-host tools
coverage:
	@scripts/install-deps.sh coverage
	cmake --preset coverage >/dev/null
	cmake --build --preset coverage -j $(JOBS)
	find build/coverage -name '*.gcda' -delete
	$(PARALLEL) ctest --preset coverage -j $(JOBS) -E "vizad_package|installed_package"  # outside projects link without --coverage
	gcovr --root . --object-directory build/coverage --exclude-directories 'build/coverage/CMakeFiles' $(addprefix --filter ,$(addsuffix /,$(COVERAGE_FOLDERS))) \
	  --exclude-unreachable-branches --print-summary --html-details build/coverage/coverage.html \
	  --txt build/coverage/coverage.txt --json-summary build/coverage/summary.json -j $(JOBS)
	python3 scripts/coverage-note.py build/coverage/summary.json docs/coverage.md

clean:
	rm -rf build

# Every fuzz target for FUZZ_SECONDS (all at once); `make test` runs each one
# briefly so that they keep building and running.
fuzz: deps
	$(PARALLEL) cmake --workflow --preset fuzz
	scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS)

test-fuzz:
	$(PARALLEL) cmake --workflow --preset fuzz
	scripts/fuzz.sh --smoke build/fuzz

# The pattern playground: the wasm preset builds the matcher into a module and
# gathers the page in PLAYGROUND_DIR, which any static server can serve; this
# one serves it on localhost until Ctrl-C.
PLAYGROUND_DIR := build/wasm/playground
PLAYGROUND_PORT ?= 8018
playground:
	@scripts/install-deps.sh web
	$(PARALLEL) cmake --workflow --preset wasm
	@echo "== The playground: http://127.0.0.1:$(PLAYGROUND_PORT)/ (Ctrl-C stops the server)"
	python3 -m http.server $(PLAYGROUND_PORT) --bind 127.0.0.1 --directory $(PLAYGROUND_DIR)

# The playground in headless Chromium against the native vizad-match.
test-playground:
	@JOBS=$(JOBS) scripts/test-playground.sh $(PLAYGROUND_DIR)

# The playground's figures (bench/web/measure.mjs): gzip
# sizes, the first result on load, 1,000 patterns x 10,000 lines in the page
# against vizad-match, and the forest drawn by the page against Graphviz in
# WebAssembly. The README's screenshot comes from playground-screenshot.
PLAYGROUND_NPM := npm ci --no-audit --no-fund --loglevel=error --prefix
bench-playground playground-screenshot:
	@scripts/install-deps.sh web
	$(PARALLEL) cmake --workflow --preset wasm
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS) --target vizad-match
	$(PLAYGROUND_NPM) tests/web
	@if [ $@ = bench-playground ]; then $(PLAYGROUND_NPM) bench/web && node bench/web/measure.mjs; \
	  else node tests/web/screenshot.mjs; fi
